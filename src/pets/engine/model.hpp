#pragma once
// The pet's behaviour: one step function that advances a pet's mode, frame, position and speed by the
// time elapsed and what happened since the last step. Positions are logical screen points, y grows
// downwards; the anchor (ax, ay) is the pet's horizontal centre and the y of its feet. The step runs
// every display frame for every pet out, so it allocates nothing.
#include <cfloat>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pets/engine/lanes.hpp"
#include "pets/engine/random.hpp"
#include "pets/engine/sheet_model.hpp"
#include "quest/mood.hpp"

namespace tumbleden::pets::engine {

enum class Mode { Idle, Walk, Pause, Look, Wave, Jump, Eat, Play, Grabbed, Fall, Land, Rest, Wake, Hang, Hop };
std::string_view mode_name(Mode mode);
// The modes in which the pet reacts to events, walks and may be interrupted.
bool is_free(Mode mode);

enum class Intent { None, Ledge, Hop, Hang, Jump, Rest };
enum class Activity { Calm, Normal, Lively };
enum class WalkSpeed { Slow, Normal, Fast };
enum class LookRange { Near, Normal, Far };
using Mood = tumbleden::Mood;
std::string_view mood_name(Mood mood);

// The duration of a rest that lasts until the pet is woken.
inline constexpr double kEndless = DBL_MAX;

struct Tuning {
  bool wander = true;
  Activity activity = Activity::Normal;
  WalkSpeed walk_speed = WalkSpeed::Normal;
  bool gravity = true;
  std::optional<LookRange> look = LookRange::Normal;  // none: the pet does not look at the cursor
  bool paused = false;
  bool stay = false;
  Mood mood = Mood::Ok;
};

struct Needs {
  double food = 0, energy = 0, fun = 0;
};
Mood mood_of(const std::optional<Needs>& needs);

struct Point {
  double x = 0, y = 0;
};
struct Hop {
  double from = 0, to = 0, ms = 0, height = 0;
};

struct PetState {
  Mode mode = Mode::Idle;
  int row = kIdle;
  double frame = 0, frame_time = 0;
  double loops = 0;
  double mode_time = 0, mode_duration = 1500;
  double ax = 0, ay = 0;
  double vx = 0, vy = 0;
  int dir = 1;
  double walk_target = 0;
  double speed = 0, stride = 0;
  double home_y = 0;
  double since_interaction = 0;
  double wave_cooldown = 0;
  bool bounced = false;
  int look_index = -1;
  std::optional<Point> bored_at;
  double tilt = 0, lift = 0;
  std::optional<Hop> hop;
  Intent intent = Intent::None;
};
PetState make_state(double ax, double ay);
// Whether every number of the state is finite (an endless rest aside): what the step keeps true.
bool is_finite(const PetState& s);

enum class EventType { Grab, Release, Tap, Eat, Play, Refuse, Floor, Command };
enum class CommandName { None, Wave, Jump, Dash, Sleep, Wake, Bedtime };
struct Event {
  EventType type = EventType::Tap;
  double vx = 0, vy = 0;  // release
  double from = NAN;      // floor: the old floor height
  CommandName command = CommandName::None;
};

struct Drag {
  double ax = NAN, ay = NAN, vx = NAN;
};
// The backend walks the pet: how its leg ended, if it has.
enum class MoverEnd { None, Arrived, Wall };
struct Mover {
  MoverEnd end = MoverEnd::None;
};

struct StepInput {
  double dt = 0;
  std::optional<World> world;
  double scale = 1;
  std::optional<Point> cursor;
  bool hovering = false;
  std::optional<Drag> drag;
  bool asleep = false;
  std::span<const Event> events;
  Tuning tuning;
  std::optional<Mover> mover;
  std::optional<Den> den;
  const std::vector<Span>* gaps = nullptr;
};

// Advances the pet by input.dt milliseconds; rnd is the pet's one random source.
void step(PetState& s, const StepInput& input, const SheetModel& sheet, Random& rnd);
// How long until the shown frame changes, for an owner that sleeps between steps.
double ms_to_next_frame(const PetState& s, const SheetModel& sheet);

// The activity names a choice draws from, in the order of their weights.
enum class Choice { Walk, Idle, Waiting, Review, Think, Wave, Jump, Rest, Hang };
// The activity the next choice would draw for this state and input (the draw takes one number).
Choice draw_activity(const PetState& s, const StepInput& input, const SheetModel& sheet, Random& rnd);

}  // namespace tumbleden::pets::engine
