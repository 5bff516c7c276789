#pragma once
// One pet's life: its behaviour state, the messages the program sends it, the pointer, the tick that
// steps the behaviour and places the window, the effects above it, and what it asks of the program.
// It has no clock, thread or window of its own: the host hands it the time with every call, ticks
// it when next() says, and reads shown() to draw.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "pets/engine/effects.hpp"
#include "pets/engine/gestures.hpp"
#include "pets/engine/lanes.hpp"
#include "pets/engine/model.hpp"
#include "pets/engine/random.hpp"
#include "pets/engine/sheet_model.hpp"

namespace tumbleden::pets::engine {

// What the pet asks of the program: the pet-window commands as calls.
class Host {
 public:
  virtual ~Host() = default;
  // Moves the window; a sized frame also sizes it.
  virtual void set_frame(const Rect& frame, bool sized) = 0;
  // The user sized the pet: keep the scale.
  virtual void set_scale(double scale) = 0;
  // The pet came to rest: keep its place (the cell's top-left corner) and lane.
  virtual void persist(double x, double y, Lane lane) = 0;
  virtual void hover(bool on) = 0;
  // "petted" or "wake".
  virtual void care(std::string_view action) = 0;
  // The coin pile was tapped: take it; the answer comes back through Controller::collected.
  virtual void collect() = 0;
  // The nudge was tapped.
  virtual void nudge() = 0;
  virtual void context_menu() = 0;
  virtual void play_coins(int step, double volume) = 0;
  virtual void log(std::string_view level, std::string_view message) = 0;
};

// The settings as the pet reads them.
struct PetSettings {
  bool wander = true;
  Activity activity = Activity::Normal;
  WalkSpeed walk_speed = WalkSpeed::Normal;
  bool gravity = true;
  bool look_at_cursor = true;
  LookRange look_range = LookRange::Normal;
  bool dock_edges = true;
  bool hover_card = true;
  bool quest_sound = true;
  double quest_volume = 70;
  std::vector<std::string> run_flipped;
};

struct PetNeeds {
  double food = 0, energy = 0, fun = 0;
  bool asleep = false;
};

enum class CareKind { Eat, Play, Refuse };
struct CareEvent {
  CareKind kind = CareKind::Refuse;
  std::string food;
};

// What the pet starts from: the program's answer to a pet that starts.
struct PetStart {
  json::Json entry;  // the pet's library entry
  double scale = 0.5;
  Lane lane = Lane::Bottom;
  bool stay = false;
  double x = 0, y = 0;  // the cell's top-left corner
  std::optional<Pen> pen;
  std::optional<Den> den;
  std::optional<PetNeeds> needs;
  std::optional<std::string> hat;
  double stash = 0;
  bool quiet = false, hidden = false, dormant = false, saver = false, paused = false;
  std::vector<Display> displays;
  PetSettings settings;
};

// What to draw and where the window is; equal records draw the same.
struct Shown {
  int row = 0;
  double frame = 0;
  double cell = 0;
  bool mirrored = false;
  double tilt = 0, lift = 0;
  int dir = 1;
  Rect window;
  int margin = 0;
  bool hat = false;  // the hat shows (bottom lane)
  bool grip = false;
  EffectsKey effects;
  bool operator==(const Shown&) const = default;
};

// Which part of the window takes clicks: the host's hit masks for the cell shown, the grip, all of
// it while pressed. Equal keys give the same input shape.
struct ShapeKey {
  double cell = 0;
  bool mirrored = false;
  int margin = 0;
  double lift = 0;
  bool grip = false;
  bool interactive = false;
  std::optional<Span> hide;  // the den's hiding zone, notch lane
  bool operator==(const ShapeKey&) const = default;
};

// When the host calls next: tick with each display frame, or at tick_at; timers(now) at timers_at.
struct Schedule {
  bool frames = false;
  double tick_at = 0;    // infinity while frozen
  double timers_at = 0;  // infinity for none
};

class Controller {
 public:
  Controller(const PetStart& start, Host& host, std::uint32_t seed, double now);

  // ---- messages from the program
  void cursor(double x, double y, double now);
  void cursor_leave();
  void near(bool on);
  void over(bool on);
  void settings(const PetSettings& settings);
  void displays(std::vector<Display> displays);
  void set_scale(double scale);
  void set_lane(Lane lane);
  void pen(std::optional<Pen> pen);
  void den(std::optional<Den> den);
  void stay(bool on);
  void paused(bool on);
  void command(CommandName command, double now);
  void needs(std::optional<PetNeeds> needs);
  void care(const CareEvent& event, double now);
  void attention(bool on);
  void hat(std::optional<std::string> hat);
  void stash(double step);
  void cheer(std::string text, double now);
  void nudge(std::optional<std::string> icon);
  void quiet(bool on);
  void reload(const json::Json& entry);
  void hidden(bool on, double now);
  void dormant(bool on, double now);
  void saver(bool on);
  // The program's answer to collect().
  void collected(double gold, double ore, double now);

  // ---- the pointer (screen points; window points for the grip)
  void pointer_down(double t, double screen_x, double screen_y, double window_x, double window_y);
  void pointer_move(double t, double screen_x, double screen_y);
  void pointer_up(double t);
  void pointer_cancel();
  // Alt or Ctrl with the wheel sizes the pet on the bottom lane; true when the pet took the wheel.
  bool wheel(double delta_y, bool modified, double now);
  void context_menu();

  // ---- time
  void tick(double now);
  void timers(double now);
  Schedule next() const { return schedule_; }

  const Shown& shown() const { return shown_; }
  const ShapeKey& shape() const { return shape_; }
  const PetState& state() const { return state_; }
  const SheetModel& sheet() const { return sheet_; }
  const Overlay& overlay() const { return overlay_; }
  const std::optional<std::string>& hat_shown() const { return hat_; }
  Lane lane_walked() const { return engine::lane_walked(lane_, den_); }
  double scale() const { return scale_; }
  bool frozen() const { return hidden_ || dormant_; }
  // The resize grip's square in the sprite area (window pixels below the margin), while it shows.
  std::optional<Rect> grip() const;

 private:
  struct Deadline {
    double at = -1;  // < 0: not set
    bool pending() const { return at >= 0; }
  };

  void take_settings(const PetSettings& s);
  double k() const;
  std::optional<double> floor_now() const;
  void floor_changed(std::optional<double> before);
  void set_scale_to(double value, bool from_user, double now);
  void poke();
  void set_frozen(bool hidden, bool dormant, double now);
  void tap(double now);
  void place();
  void draw(double now);
  void interact(double now, bool hit);
  void schedule(double now);
  bool coins_shown() const { return stash_ > 0 && !quiet_ && lane_walked() == Lane::Bottom; }
  bool grip_shows(double now) const { return lane_walked() == Lane::Bottom && (now < hover_until_ || resizing_); }
  bool flipped_in(const json::Json& entry) const;

  Host& host_;
  Random rnd_;
  json::Json entry_;
  SheetModel sheet_;
  PetState state_;
  Overlay overlay_;
  double scale_ = 0.5;
  Lane lane_ = Lane::Bottom;
  std::vector<Display> displays_;
  std::optional<Display> display_;
  std::optional<Pen> pen_;
  std::optional<Den> den_;
  PetSettings settings_;
  Tuning tuning_;
  std::optional<Point> cursor_;
  bool hidden_ = false, dormant_ = false;
  bool over_ = false, near_ = false;
  std::vector<Event> pending_, pointer_events_, events_;
  std::optional<PetNeeds> needs_;
  bool attention_ = false;
  double hover_since_ = 0;
  bool card_asked_ = false;
  Stroke stroke_;
  std::optional<std::string> hat_;
  double stash_ = 0;
  std::optional<std::string> nudge_;
  bool quiet_ = false;
  bool saver_ = false;
  Point origin_;
  WindowSize size_;
  bool size_dirty_ = true;
  std::optional<Point> last_frame_;
  double hover_until_ = 0;
  Mode last_mode_ = Mode::Idle;
  std::optional<Press> press_;
  std::optional<Point> pointer_;
  double pointer_t_ = 0;
  struct Resizing {
    double x, y, scale, width;
  };
  std::optional<Resizing> resizing_;
  double last_tick_ = 0;
  double last_wait_ = 16;
  bool tick_soon_ = false;
  Deadline persist_, save_scale_, bedtime_;
  Shown shown_;
  ShapeKey shape_;
  Schedule schedule_;
};

}  // namespace tumbleden::pets::engine
