#pragma once
// The ground a pet walks on: the lane it walks, the display it is on, its effective scale, the world
// of that lane (work area, top bar with its gaps, or the den under the notch island), and the
// geometry of ledges, gaps and den spots that the behaviour's moves use. A display, pen or den with a
// number missing (NaN) or beyond any screen is treated as absent rather than measured.
#include <optional>
#include <vector>

#include "pets/engine/random.hpp"
#include "pets/engine/sheet_model.hpp"

namespace tumbleden::pets::engine {

// No screen reaches this far (X11 itself stops at 32767); a coordinate beyond it is broken, and
// keeping coordinates this small keeps every speed and distance computed from them finite.
inline constexpr double kFar = 1e6;
// The range of effective scales: a den or bar of no height must not shrink a pet to nothing.
inline constexpr double kLeastScale = 0.01;
inline constexpr double kMostScale = 1000;

inline bool is_coordinate(double v) { return v >= -kFar && v <= kFar; }

struct Span {
  double left = 0, right = 0;
  bool operator==(const Span&) const = default;
};
// A raised stretch of ground.
struct Dock {
  double left = 0, right = 0, top = 0;
};
struct World {
  double left = 0, right = 0, top = 0, floor = 0;
  std::optional<Dock> dock;
};
// Where a pet lives when no display can be read.
inline const World kFallbackWorld{0, 1440, 0, 900, std::nullopt};

struct Display {
  double x = 0, y = 0, w = 0, h = 0;      // the whole display
  double wx = 0, wy = 0, ww = 0, wh = 0;  // its work area
  std::optional<Span> dock;
};
// The top bar's walkable pen and the gaps between its items.
struct Pen {
  double x = 0, y = 0, w = 0, h = 0;
  std::optional<std::vector<Span>> gaps;
};
// The notch island's area: where the pet may be, and the zone it hides in.
struct Den {
  double left = 0, right = 0, top = 0, floor = 0, hide_left = 0, hide_right = 0;
  bool open = false, hot = false, duck = false;
};

enum class Lane { Bottom, Top, Notch };

bool valid_display(const Display& d);
bool valid_den(const Den& den);
bool valid_pen(const Pen& pen);
bool valid_span(const Span& s);

// The lane walked: the notch lane needs a den; without one the pet walks the top bar.
Lane lane_walked(Lane lane, const std::optional<Den>& den);
inline bool is_raised(Lane lane) { return lane != Lane::Bottom; }

// The display whose rectangle is nearest to (x, y); the first of equals wins; null when none is valid.
const Display* display_at(const std::vector<Display>& displays, double x, double y);
double top_bar_height(const Display& display);

struct ScaleInput {
  double scale = 1;
  const SheetModel* sheet = nullptr;
  Lane lane = Lane::Bottom;
  const Den* den = nullptr;
  const Pen* pen = nullptr;
  const Display* display = nullptr;
};
// k: the user's scale times the sheet's unit, shrunk on a raised lane so the first row fits its height.
double effective_scale(const ScaleInput& in);

struct WindowSize {
  int w = 1, h = 1, margin = 0;
};
// The window's size at scale k and the room above the sprite kept for bubbles (bottom lane only).
WindowSize window_size(const SheetModel& sheet, double k, Lane lane);

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
// The window's frame for the row shown: the sprite's cell around the anchor, the margin above it.
Rect window_frame(double ax, double ay, int row, const SheetModel& sheet, double k, Lane lane);

struct Anchor {
  double ax = 0, ay = 0;
};
// The anchor of a pet whose sheet cell's top-left corner is at (x, y).
Anchor start_anchor(double x, double y, const SheetModel& sheet, double k);

// The gap of the pen the pet walks: the nearest one it fits in, else the widest; -1 for none.
int chosen_gap(const std::vector<Span>& gaps, double ax, double ext_l, double ext_r);

struct LaneInput {
  Lane lane = Lane::Bottom;
  const Display* display = nullptr;
  const Den* den = nullptr;
  const Pen* pen = nullptr;
  const SheetModel* sheet = nullptr;
  double k = 1;
  bool dock_edges = true;
  bool gravity = true;
  double ax = 0;
};
// The world of the lane walked (see lane_walked).
World lane_world(const LaneInput& in);

double floor_at(const World& world, double x);

// Where a walk in direction dir stops to jump onto or off the dock; none when it meets no ledge.
std::optional<double> ledge_point(const std::optional<Dock>& dock, double ax, int dir, double ext_l, double ext_r,
                                  double w);

// The nearest gap wholly beyond the world in direction dir that the pet fits in, or null.
const Span* neighbour_gap(const std::vector<Span>* gaps, const World& world, int dir, double pet_w);

// Whether the idle sprite (extents idle) lies within the den's hiding zone.
bool inside_den(const Den& den, double ax, const Extents& idle);

enum class DenSpot { Inside, PeekLeft, PeekRight, PorchLeft, PorchRight };
DenSpot draw_den_spot(Random& rnd);
// The anchor x of a den spot within the anchor range [min_x, max_x].
double den_spot(DenSpot name, const Den& den, double min_x, double max_x, double ext_l, double ext_r, Random& rnd);

}  // namespace tumbleden::pets::engine
