#pragma once
// What the pointer does to a pet, as plain numbers: a press that becomes a tap or a drag, the speed a
// drag is thrown with, petting strokes, and resizing by the grip or the wheel. Times are ms,
// positions screen points.
#include <deque>
#include <optional>

#include "pets/engine/model.hpp"

namespace tumbleden::pets::engine {

inline constexpr double kDragAfter = 4;
inline constexpr double kTapWithinMs = 250;
inline constexpr double kFlingLimit = 3000;
inline constexpr double kLeastUserScale = 0.25;
inline constexpr double kMostUserScale = 1.5;

struct Velocity {
  double vx = 0, vy = 0;
};

// The pointer's recent path; the throw speed is taken over its last 80 ms.
class Fling {
 public:
  void add(double t, double x, double y);
  // Points per second, at most 3000 fast; zero with fewer than two recent samples or none of them
  // apart in time.
  Velocity velocity(double now) const;

 private:
  struct Sample {
    double t, x, y;
  };
  std::deque<Sample> samples_;
};

// One press of the primary button: a tap when it lifts soon without moving, else a drag once it
// moves 4 points. Positions are screen points, so a window moving under the pointer changes nothing.
class Press {
 public:
  Press(double t, double x, double y, double ax, double ay);
  // True when this move starts the drag.
  bool move(double t, double x, double y);
  // Where the dragged pet's anchor is, and how fast it goes.
  Drag drag(double t, double x, double y) const;
  // The model event of the release: a release with the throw, a tap, or none for a long hold.
  std::optional<Event> release(double t) const;
  bool dragging() const { return dragging_; }

 private:
  double t_, x_, y_, ax_, ay_;
  bool dragging_ = false;
  Fling fling_;
};

// Stroking the pet: enough travel over it within a short time, now and then.
class Stroke {
 public:
  // Adds a move of `distance` over the pet; true when that counts as petting.
  bool add(double now, double distance);

 private:
  double from_ = -1e300, travel_ = 0, last_petted_ = -1e300;
};

double clamp_scale(double s);
// The scale while the grip is dragged by (dx, dy) from a press on a window start_width wide.
double grip_scale(double start_scale, double dx, double dy, double start_width);
double wheel_scale(double scale, double delta_y);
// Whether the pet came to rest between two ticks, so its place is worth keeping.
bool came_to_rest(Mode before, Mode now);

}  // namespace tumbleden::pets::engine
