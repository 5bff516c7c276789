/*
 * Advances one pet's behaviour by a time step. step() has prepare() turn the raw input into a Ctx
 * that lives for that step, then Stepper::run moves the counters on, applies events, lets the den,
 * gap, dock and sleep rules change the mode, runs the current mode's step and clamps the position.
 * PetState is all that carries over between steps. Mode changes go through enter(), which resets
 * the per-mode fields, so values for the new mode are set after it. The position is the pet's foot
 * point, with y growing downwards.
 */
#include "pets/engine/model.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "pets/engine/numbers.hpp"

namespace tumbleden::pets::engine {
namespace {

// Points per second squared: a drop of 50 points takes sqrt(100 / 2500) = 0.2 s.
constexpr double kGravity = 2500;
constexpr double kMostFallSpeed = 2000;
// The share of speed kept after hitting a wall, the ceiling or the dock's side.
constexpr double kWallKeep = 0.35;
// Points per second at landing; a fall from rest needs more than 288 points (1200² / 5000) to
// bounce.
constexpr double kBounceAbove = 1200;
// The fastest a release may throw the pet: the page's own fling limit.
constexpr double kMostThrow = 3000;
// Used by both mode_step and ms_to_next_frame, which must agree on how long the last frame stays.
constexpr double kHoldMs = 280;
constexpr double kWakeFrameMs = 114;
constexpr double kWaveCooldownMs = 15000;
constexpr double kBoredAfterMs = 12000;
// Counted from the last grab or tap.
constexpr double kRestAfterMs = 45000;
constexpr double kFloorJumpAbove = 8;
// The longest step taken: longer ones (a host that slept for days) would only push counters towards
// infinity; every timing of the behaviour is far shorter.
constexpr double kLongestStepMs = 3.6e6;

constexpr int kChoices = 9;
using Weights = std::array<double, kChoices>;
// These index the weight tables, and draw_name casts the index to Choice, so the order must match
// in all three.
enum : int { WALK, IDLE, WAITING, REVIEW, THINK, WAVE, JUMP, REST, HANG };

// Each table sums to 1 before the adjustments. Hang is 0 in all of them: only a den gives it
// weight, in draw_name.
constexpr Weights kWeightsCalm = {0.25, 0.25, 0.15, 0.1, 0.1, 0.04, 0.02, 0.09, 0};
constexpr Weights kWeightsNormal = {0.45, 0.15, 0.12, 0.08, 0.08, 0.05, 0.04, 0.03, 0};
constexpr Weights kWeightsLively = {0.58, 0.08, 0.08, 0.06, 0.06, 0.07, 0.07, 0, 0};

// Each mood's factors on the weights: walk, idle, waiting, review, think, wave, jump, rest, hang.
constexpr Weights mood_factors(Mood mood) {
  switch (mood) {
    case Mood::Happy:
      return {1.2, 1, 1, 1, 1, 2, 2, 1, 1};
    case Mood::Hungry:
      return {0.7, 1, 3, 1, 1, 1, 1, 1, 1};
    case Mood::Tired:
      return {0.35, 1.5, 1, 1, 1, 1, 0.3, 4, 1};
    case Mood::Bored:
      return {0.6, 1, 1, 2.5, 1, 0.5, 1, 1, 1};
    case Mood::Sad:
      return {0.3, 1, 2, 1, 1, 0, 0, 3, 1};
    case Mood::Ok:
      break;
  }
  return {1, 1, 1, 1, 1, 1, 1, 1, 1};
}

bool is_num(double v) { return std::isfinite(v); }

// What the current step sees: the step input made safe to compute with.
struct Ctx {
  const SheetModel& sheet;
  Random& rnd;
  const Tuning& tuning;
  World world;
  std::optional<Dock> dock;
  double k = 1;
  double w = 192;
  // The run row's left and right edges relative to the foot point, at the current scale.
  double ext_l = 0, ext_r = 0;
  std::optional<Point> cursor;
  bool hovering = false;
  std::optional<Drag> drag;
  bool asleep = false;
  // den, gaps and mover point to data held by the step input, so a Ctx must not outlive it.
  const Den* den = nullptr;
  const std::vector<Span>* gaps = nullptr;
  const Mover* mover = nullptr;
};

bool valid_world(const World& w) {
  return is_coordinate(w.left) && is_coordinate(w.right) && is_coordinate(w.top) && is_coordinate(w.floor);
}
bool valid_point(const Point& p) { return is_coordinate(p.x) && is_coordinate(p.y); }

Ctx prepare(const StepInput& in, const SheetModel& sheet, Random& rnd) {
  // One bad edge replaces the whole world by the fallback, since a mix of both could be
  // inconsistent.
  Ctx c{sheet, rnd, in.tuning, in.world && valid_world(*in.world) ? *in.world : kFallbackWorld};
  const auto& dock = c.world.dock;
  // Only a dock with good numbers is copied here, so the steps read C.dock, not C.world.dock.
  if (dock && valid_span({dock->left, dock->right}) && is_coordinate(dock->top)) c.dock = dock;
  // Zero, negative and non-finite scales become 1; others are held within the limits.
  c.k = is_num(in.scale) && in.scale > 0 ? nclamp(in.scale, kLeastScale, kMostScale) : 1;
  c.w = sheet.cell_w * c.k;
  RunExtents run = sheet.run_extents(c.k);
  c.ext_l = run.ext_l;
  c.ext_r = run.ext_r;
  if (in.cursor && valid_point(*in.cursor)) c.cursor = in.cursor;
  c.hovering = in.hovering;
  // Taken unchecked; the Grabbed step tests each of its numbers before use.
  c.drag = in.drag;
  c.asleep = in.asleep;
  if (in.den && valid_den(*in.den)) c.den = &*in.den;
  c.gaps = in.gaps;
  if (in.mover) c.mover = &*in.mover;
  return c;
}

class Stepper {
 public:
  Stepper(Ctx& c, PetState& s) : C(c), s(s) {}

  void run(const StepInput& input, double dt);
  Choice draw_name();

 private:
  Ctx& C;
  PetState& s;

  bool gravity() const { return C.tuning.gravity; }
  bool may_walk() const { return C.tuning.wander && !C.tuning.paused && !C.tuning.stay; }
  double duration_factor() const {
    // An idle of 2 to 6 s becomes 3 to 9 s when calm and 1.2 to 3.6 s when lively.
    switch (C.tuning.activity) {
      case Activity::Calm:
        return 1.5;
      case Activity::Lively:
        return 0.6;
      case Activity::Normal:
        break;
    }
    return 1;
  }
  double idle_time() { return C.rnd.uniform(2000, 6000) * duration_factor(); }
  double pause_time() { return C.rnd.uniform(2000, 5000) * duration_factor(); }
  double rest_time() { return C.rnd.uniform(25000, 60000); }
  double floor_at(double x) const {
    // Both edges count as on the dock, as they do in physics().
    return C.dock && x >= C.dock->left && x <= C.dock->right ? C.dock->top : C.world.floor;
  }
  // The foot point's limits keep the run row's edges inside: with world.left 0 and ext_l -60, ax
  // stops at 60.
  double min_x() const { return C.world.left - C.ext_l; }
  double max_x() const { return C.world.right - C.ext_r; }
  double pet_width() const { return C.ext_r - C.ext_l; }

  Extents row_extents(int row, int dir) const { return C.sheet.extents(row, C.sheet.flipped_for(row, dir), C.k); }
  Extents extents() const { return row_extents(s.row, s.dir); }
  double idle_height() const { return C.sheet.extents(kIdle, false, C.k).height; }

  // ---- entering modes

  void enter(Mode mode, int row, double duration = 0) {
    s.intent = Intent::None;
    s.hop.reset();
    s.lift = 0;
    s.mode = mode;
    s.row = row;
    s.frame = 0;
    s.frame_time = 0;
    s.loops = 0;
    s.mode_time = 0;
    s.tilt = 0;
    s.mode_duration = duration;
  }

  // Enters a mode that goes on showing the current row and frame (an animation's jumps and hops).
  void enter_keeping_frame(Mode mode, double duration = 0) {
    double frame = s.frame;
    double frame_time = s.frame_time;
    enter(mode, s.row, duration);
    s.frame = frame;
    s.frame_time = frame_time;
  }

  void idle_for(double ms) { enter(Mode::Idle, kIdle, ms); }
  void go_idle() { idle_for(idle_time()); }
  void rest(double ms) { enter(Mode::Rest, kRest, ms); }

  void wave() {
    enter(Mode::Wave, kWave);
    // The cooldown runs from the start of the wave, so a cursor resting on the pet does not set
    // off one wave after another.
    s.wave_cooldown = kWaveCooldownMs;
  }

  void enter_fall(double vx, double vy, bool bounced) {
    enter(Mode::Fall, kJump);
    s.vx = vx;
    s.vy = vy;
    s.bounced = bounced;
  }

  void enter_land() {
    enter(Mode::Land, kJump);
    // Shows just the last two frames of the jump row: with 5 frames it starts at frame 3.
    s.frame = nmax(0, C.sheet.frames(kJump) - 2);
  }

  // A jump in place on the grid; an animation hops up with gravity and cannot jump without it.
  bool jump() {
    if (!C.sheet.animated) {
      enter(Mode::Jump, kJump);
      return true;
    }
    // Without gravity nothing has changed at this point, so the caller decides what follows a
    // false.
    if (!gravity()) return false;
    enter_keeping_frame(Mode::Fall);
    s.vx = 0;
    // The speed that rises h points is sqrt(2gh): an idle height of 100 gives h = 50 and 500
    // points per second upwards.
    s.vy = -std::sqrt(2 * kGravity * nmax(12, idle_height() / 2));
    // Marks the bounce as already spent, so the jump ends at its first landing.
    s.bounced = true;
    return true;
  }

  // Where a mode would end in a jump that cannot start, the pet goes idle instead of waiting forever.
  void jump_or_idle() {
    if (!jump()) go_idle();
  }

  void wake() {
    double last = C.sheet.frames(kRest) - 1;
    // Waking plays the rest row backwards from where it got to: the last frame after a full pass,
    // otherwise the current one. This must be read before enter() clears loops and frame.
    double from = s.loops >= 1 ? last : nclamp(s.frame, 0, last);
    enter(Mode::Wake, kRest);
    s.frame = from;
  }

  void start_walk(double target, int dir, Intent intent) {
    enter(Mode::Walk, dir > 0 ? kRunRight : kRunLeft);
    s.dir = dir > 0 ? 1 : -1;
    // walk_step builds the speed up from zero.
    s.speed = 0;
    s.stride = 0;
    s.walk_target = target;
    s.intent = intent;
  }

  // The ground under the pet moved from `from`: a change of more than 8 points is jumped.
  void floor_change(double from) {
    if (!gravity()) return;
    double g = floor_at(s.ax);
    double d = std::abs(g - from);
    if (d <= kFloorJumpAbove) return;
    // The jump peaks as far above the higher ground as the two differ. With ground moving from 800
    // to 750 and the pet at 800, the apex is 700 and the start speed sqrt(5000 * 100), about 707.
    double apex = nmax(C.world.top, nmin(from, g) - d);
    enter_fall(0, -std::sqrt(2 * kGravity * nmax(0, s.ay - apex)), false);
  }

  bool start_falling() {
    // Half a point of slack keeps rounding in ay from starting a fall.
    if (!gravity() || s.ay >= floor_at(s.ax) - 0.5) return false;
    enter_fall(0, 0, false);
    return true;
  }

  // ---- frames

  // Advances the frame by dt; true when a row played once has finished. A hold replaces the last
  // frame's time on sheets without per-frame delays.
  bool advance(double dt, bool loop, double hold = 0) {
    const SheetModel& sheet = C.sheet;
    double frames = sheet.frames(s.row);
    bool hold_last = hold > 0 && !sheet.has_delays;
    s.frame_time += dt;
    // The length of one whole pass, once measured, lets a long dt skip whole passes at once.
    double pass = -1;
    for (;;) {
      bool last = s.frame >= frames - 1;
      double d = last && hold_last ? hold : sheet.frame_ms(s.row, s.frame);
      // A delay that is zero, negative or NaN holds the frame; without this test the loop would
      // not end.
      if (!(d > 0) || s.frame_time < d) return false;
      s.frame_time -= d;
      if (pass >= 0) pass += d;
      if (!last) {
        s.frame += 1;
        continue;
      }
      // Wave, Play and Rest read this count to tell when the row has played through.
      s.loops += 1;
      if (!loop) {
        s.frame = frames - 1;
        s.frame_time = 0;
        return true;
      }
      s.frame = 0;
      // pass is -1 until the first wrap, which may start mid-row and so is not measured; from
      // there it adds up one full pass. With 1000 ms a pass and 3500 ms left, 3 passes are skipped
      // and 500 ms remain. -2 then stops further measuring.
      if (pass > 0) {
        double n = std::floor(s.frame_time / pass);
        s.frame_time = nmax(0, s.frame_time - n * pass);
        s.loops += n;
        pass = -2;
      } else if (pass == -1) {
        pass = 0;
      }
    }
  }

  // ---- physics

  // One step of a fall or throw; true when the pet has landed.
  bool physics(double dt) {
    double sec = dt / 1000;
    const World& world = C.world;
    double old_x = s.ax;
    double old_y = s.ay;
    // Only downward speed is capped; an upward throw keeps its own.
    s.vy = nmin(s.vy + kGravity * sec, kMostFallSpeed);
    // Drag on sideways speed only: about 61% is left after one second. ledge_jump relies on the
    // same 0.5.
    s.vx *= std::exp(-0.5 * sec);
    s.ax += s.vx * sec;
    s.ay += s.vy * sec;
    Extents e = extents();
    if (s.ax + e.left < world.left) {
      s.ax = world.left - e.left;
      // Taking the absolute value first makes the speed point away from the wall, whichever way it
      // pointed before.
      s.vx = std::abs(s.vx) * kWallKeep;
    }
    if (s.ax + e.right > world.right) {
      s.ax = world.right - e.right;
      s.vx = -std::abs(s.vx) * kWallKeep;
    }
    if (s.ay - e.height < world.top) {
      s.ay = world.top + e.height;
      s.vy = std::abs(s.vy) * kWallKeep;
    }
    // With gravity off, a fall still under way ends at home_y, or at the floor if that is higher.
    double landing = gravity() ? world.floor : nmin(s.home_y, world.floor);
    if (C.dock && s.ax >= C.dock->left && s.ax <= C.dock->right) {
      const Dock& dock = *C.dock;
      // The last position decides: coming from beside the dock and below its top is a hit on the
      // side, anything else can land on top.
      if ((old_x < dock.left || old_x > dock.right) && old_y > dock.top + 0.5) {
        // It flew into the dock's side: back out, bouncing off.
        s.ax = old_x < dock.left ? dock.left - 0.5 : dock.right + 0.5;
        s.vx = -s.vx * kWallKeep;
      } else {
        landing = nmin(landing, dock.top);
      }
    }
    // A rising pet cannot land, so a jump that starts on the ground is not ended by its first
    // step.
    if (s.ay < landing || s.vy < 0) return false;
    s.ay = landing;
    // One bounce a fall: hitting at 1500 sends the pet up at 450 with 60% of its sideways speed.
    if (s.vy > kBounceAbove && !s.bounced) {
      s.vy = -s.vy * 0.3;
      s.vx *= 0.6;
      s.bounced = true;
      return false;
    }
    s.vx = 0;
    s.vy = 0;
    return true;
  }

  // ---- choosing what to do next

  bool is_inside() const { return C.den && inside_den(*C.den, s.ax, row_extents(kIdle, s.dir)); }

  void choose_next();
  bool random_walk();
  void carry_out(Intent intent);
  void walk_step(double dt);
  double eye_y() const { return s.ay - 0.75 * idle_height(); }
  bool in_look_range() const;
  // Reads the cursor unchecked: call it only after in_look_range() has returned true.
  bool at_bored_point() const { return s.bored_at && s.bored_at->x == C.cursor->x && s.bored_at->y == C.cursor->y; }
  void look_step();
  bool ledge_jump();
  void start_hop(double x);
  bool hop_across(int dir);
  bool try_hop_to_other_gap();
  void hop_step(double dt);
  void stray_rule();
  bool walk_to_den_spot(std::optional<DenSpot> spot, Intent intent, bool only_there = false);
  void duck_rule();
  void dash();
  void start_hang();
  void hang_step(double dt);
  void apply_event(const Event& ev);
  void command(CommandName name);
  void idle_step(double dt);
  void mode_step(double dt);
  void clamp_into_world();
};

Choice Stepper::draw_name() {
  const Weights& base = C.tuning.activity == Activity::Calm     ? kWeightsCalm
                        : C.tuning.activity == Activity::Lively ? kWeightsLively
                                                                : kWeightsNormal;
  Weights weights = base;
  if (!may_walk()) weights[WALK] = 0;
  double since = s.since_interaction;
  // No rest in the first 45 s; after that the weight grows with time. At 60 s a normal pet has
  // 0.03 + 0.1 = 0.13, and the extra stops at 0.2 after two minutes.
  weights[REST] = since < kRestAfterMs ? 0 : weights[REST] + nmin(0.2, since / 600000);
  Mood mood = C.tuning.mood;
  // Comes after the 45 s gate, so a tired or sad pet may rest sooner.
  if (mood == Mood::Tired || mood == Mood::Sad) weights[REST] = nmax(weights[REST], 0.08);
  Weights factors = mood_factors(mood);
  for (int i = 0; i < kChoices; ++i) weights[i] *= factors[i];
  // Animated sheets do not draw these two; rest and wave use rows of the grid.
  if (C.sheet.animated) {
    weights[REST] = 0;
    weights[WAVE] = 0;
  }
  if (C.den) {
    const Den& den = *C.den;
    if (!den.open) weights[HANG] = den.hot ? 0.5 : 0.07;
    // A pet that may not walk cannot reach the hiding zone, so it hangs only if it is there
    // already.
    if (!may_walk() && !is_inside()) weights[HANG] = 0;
    // Last, so that ducking overrides the weights given above.
    if (den.duck) {
      weights[WALK] = 0;
      weights[HANG] = 0;
    }
  }
  double total = 0;
  for (double w : weights) total += nmax(0, w);
  double r = C.rnd.next() * total;
  int last_drawable = IDLE;
  for (int i = 0; i < kChoices; ++i) {
    if (!(weights[i] > 0)) continue;
    last_drawable = i;
    // Walks down the weights until the draw is used up: with 0.6 and 0.4 and a draw of 0.7, the
    // first leaves 0.1 and the second is chosen.
    r -= weights[i];
    if (r < 0) return static_cast<Choice>(i);
  }
  // Reached when rounding leaves r at zero or above, or when no weight is positive; the latter
  // gives idle.
  return static_cast<Choice>(last_drawable);
}

void Stepper::choose_next() {
  if (C.tuning.paused) {
    go_idle();
    return;
  }
  Choice name = draw_name();
  // Outside the den, rest and hang become a walk inside that carries the intent. A pet that may
  // not walk falls through and rests where it is.
  if (C.den && (name == Choice::Rest || name == Choice::Hang) && !is_inside() && may_walk()) {
    if (!walk_to_den_spot(DenSpot::Inside, name == Choice::Rest ? Intent::Rest : Intent::Hang, true)) go_idle();
    return;
  }
  switch (name) {
    case Choice::Walk: {
      // Without a den, three walks in ten try to change gaps first; if that fails, an ordinary
      // walk follows.
      bool started = !C.den && C.gaps && C.rnd.next() < 0.3 && try_hop_to_other_gap();
      if (!started) started = C.den ? walk_to_den_spot(std::nullopt, Intent::None) : random_walk();
      if (!started) go_idle();
      break;
    }
    case Choice::Hang:
      start_hang();
      break;
    case Choice::Waiting:
      enter(Mode::Pause, kWaiting, pause_time());
      break;
    case Choice::Review:
      enter(Mode::Pause, kReview, pause_time());
      break;
    case Choice::Think:
      enter(Mode::Pause, kThink, pause_time());
      break;
    case Choice::Wave:
      wave();
      break;
    case Choice::Jump:
      jump_or_idle();
      break;
    case Choice::Rest:
      rest(rest_time());
      break;
    case Choice::Idle:
      go_idle();
      break;
  }
}

bool Stepper::random_walk() {
  double w = C.w;
  double lo = min_x();
  double hi = max_x();
  double room_left = nmax(0, s.ax - lo);
  double room_right = nmax(0, hi - s.ax);
  // Less than half a cell of room in total is not worth a walk. The test also keeps the division
  // below from dividing by zero.
  if (room_left + room_right < w / 2) return false;
  double distance = w * C.rnd.uniform(1.5, 6);
  // The odds follow the room: 100 points on the left and 300 on the right give right a 75% chance.
  int dir = C.rnd.next() < room_right / (room_left + room_right) ? 1 : -1;
  double target = nclamp(s.ax + dir * distance, lo, hi);
  // The edge cut the walk short, so it goes the other way instead.
  if (std::abs(target - s.ax) < w / 2) {
    dir = -dir;
    target = nclamp(s.ax + dir * distance, lo, hi);
  }
  Intent intent = Intent::None;
  if (C.dock && gravity()) {
    std::optional<double> ledge = ledge_point(C.dock, s.ax, dir, C.ext_l, C.ext_r, w);
    // The ledge lies between pet and target: walk only as far as the ledge and jump there.
    if (ledge && (target - *ledge) * dir > 0) {
      if (std::abs(s.ax - *ledge) <= 1) {
        // ledge_jump reads the direction from the state, so it is set first.
        s.dir = dir;
        return ledge_jump();
      }
      target = *ledge;
      intent = Intent::Ledge;
    }
  }
  start_walk(target, dir, intent);
  return true;
}

// The intent comes by value because enter() clears s.intent. Actions that can fail fall back to
// idle, or the pet would stay in its finished walk.
void Stepper::carry_out(Intent intent) {
  switch (intent) {
    case Intent::Hang:
      start_hang();
      break;
    case Intent::Jump:
      jump_or_idle();
      break;
    case Intent::Ledge:
      if (!ledge_jump()) go_idle();
      break;
    case Intent::Hop:
      if (!hop_across(s.dir)) go_idle();
      break;
    case Intent::Rest:
      if (C.sheet.animated)
        go_idle();
      else
        rest(rest_time());
      break;
    case Intent::None:
      go_idle();
      break;
  }
}

// ---- walking

void Stepper::walk_step(double dt) {
  // Walking may be switched off mid-walk, so this is checked on each step.
  if (!may_walk()) {
    idle_for(1500);
    return;
  }
  if (C.hovering && s.wave_cooldown == 0) {
    wave();
    return;
  }
  MoverEnd end = MoverEnd::None;
  if (C.mover) {
    // The mover drives this walk: position and frame are left alone here and only its end is read.
    end = C.mover->end;
  } else {
    double remaining = (s.walk_target - s.ax) * s.dir;
    // Also true when the target is now behind the pet, since remaining is then negative.
    if (remaining <= 0.5) {
      end = MoverEnd::Arrived;
      s.speed = 0;
    } else {
      double w = C.w;
      double factor = C.tuning.walk_speed == WalkSpeed::Slow ? 0.6 : C.tuning.walk_speed == WalkSpeed::Fast ? 1.6 : 1;
      // In points per second: a cell 192 wide gives 105.6 at normal speed.
      double top = factor * 0.55 * w;
      if (C.tuning.mood == Mood::Tired) top *= 0.7;
      // Slows over the last 30 points, but not below 0.3; without that limit the pet would creep
      // ever more slowly towards the target.
      double slowing = remaining < 30 ? nmax(0.3, remaining / 30) : 1;
      s.speed = top * nmin(1, s.mode_time / 250) * slowing;
      double moved = nmin(remaining, (s.speed * dt) / 1000);
      s.ax += s.dir * moved;
      if (C.sheet.animated) {
        advance(dt, true);
      } else {
        // One run cycle per 0.55 cell widths.
        double frames = C.sheet.frames(s.row);
        // Ties the legs to the ground covered: at 192 wide with 8 frames, one frame for each 13.2
        // points.
        double per_frame = (0.55 * w) / frames;
        s.stride += moved;
        if (s.stride >= per_frame) {
          double n = std::floor(s.stride / per_frame);
          s.stride -= n * per_frame;
          s.frame = std::fmod(s.frame + n, frames);
        }
      }
      Extents e = extents();
      double ahead = s.dir > 0 ? C.world.right - (s.ax + e.right) : s.ax + e.left - C.world.left;
      if (ahead <= 0.5) end = MoverEnd::Wall;
    }
  }
  if (end == MoverEnd::None) return;
  // A wall cancels most intents because the spot was not reached. Hop is the exception, as it
  // starts from the very edge of the gap.
  if (s.intent != Intent::None && (end == MoverEnd::Arrived || s.intent == Intent::Hop))
    carry_out(s.intent);
  else
    idle_for(end == MoverEnd::Arrived ? 2000 : 900);
}

// ---- looking at the cursor

bool Stepper::in_look_range() const {
  if (!C.tuning.look || !C.cursor) return false;
  // Counted in cell widths, so the range grows with the pet.
  double range = *C.tuning.look == LookRange::Near ? 1 : *C.tuning.look == LookRange::Far ? 6 : 3.5;
  return std::hypot(C.cursor->x - s.ax, C.cursor->y - eye_y()) <= range * C.w;
}

void Stepper::look_step() {
  bool bored = s.mode_time > kBoredAfterMs;
  if (!C.cursor || bored || !in_look_range()) {
    // Remembers where the cursor lay still, so that idle_step does not look at it again until it
    // moves.
    if (bored && C.cursor) s.bored_at = *C.cursor;
    go_idle();
    return;
  }
  if (C.hovering) {
    if (s.wave_cooldown == 0)
      wave();
    else
      go_idle();
    return;
  }
  const Point& c = *C.cursor;
  // Clockwise from straight up, as seen from the eye.
  double theta = (std::atan2(c.x - s.ax, eye_y() - c.y) * 180) / std::numbers::pi;
  if (theta < 0) theta += 360;
  // Sixteen directions of 22.5 degrees: 90 gives 4, while 350 rounds to 16 and wraps to 0.
  int index = static_cast<int>(round_half_up(theta / 22.5)) % 16;
  if (s.look_index < 0) {
    s.look_index = index;
  } else {
    double off = std::fmod(std::abs(theta - s.look_index * 22.5), 360);
    // Each direction reaches 11.25 degrees to either side but is kept up to 18, so a cursor near a
    // border does not make the head flicker. Direction 4 holds from 72 to 108.
    if (nmin(off, 360 - off) > 18) s.look_index = index;
  }
  // Eight directions to a row: direction 10 is frame 2 of the second row.
  s.row = s.look_index < 8 ? kLookA : kLookB;
  s.frame = nmin(s.look_index % 8, C.sheet.frames(s.row) - 1);
}

// ---- lanes: ledges, gaps and the den

// A jump onto the dock from beside it, or off it, landing clear of the edge it crosses.
bool Stepper::ledge_jump() {
  if (!C.dock) return false;
  const Dock& dock = *C.dock;
  const World& world = C.world;
  double w = C.w;
  bool outside = s.ax < dock.left || s.ax > dock.right;
  // Going right, the pet crosses the left edge from outside and the right edge from on top; going
  // left, the reverse.
  double edge = outside == (s.dir > 0) ? dock.left : dock.right;
  // Puts the trailing side of the body 0.2 cell widths past the edge.
  double landing = s.dir > 0 ? edge - C.ext_l + 0.2 * w : edge - C.ext_r - 0.2 * w;
  landing = nclamp(landing, min_x(), max_x());
  // On a narrow dock the foot point must still end above it, or the pet would drop past.
  if (outside) landing = nclamp(landing, dock.left, dock.right);
  double ground = outside ? dock.top : world.floor;
  double height = idle_height();
  double rise = outside ? nmax(16, 0.45 * height) : nmax(8, 0.15 * height);
  double apex = nmax(world.top, nmin(s.ay, ground) - rise);
  auto time = [](double h) { return std::sqrt((2 * nmax(0, h)) / kGravity); };
  double up = time(s.ay - apex);
  double total = up + time(ground - apex);
  // The start speed that, slowed by the fall's drag, covers the distance in the flight time.
  double vx = total > 0 ? ((landing - s.ax) * 0.5) / (1 - std::exp(-0.5 * total)) : 0;
  if (C.sheet.animated)
    enter_keeping_frame(Mode::Fall);
  else
    enter(Mode::Fall, kJump);
  s.vx = vx;
  // The speed that gravity uses up exactly at the apex: a climb of 0.2 s starts at 500 upwards.
  s.vy = -kGravity * up;
  s.bounced = false;
  return true;
}

void Stepper::start_hop(double x) {
  if (C.sheet.animated)
    enter_keeping_frame(Mode::Hop);
  else
    enter(Mode::Hop, kJump);
  if (x != s.ax) s.dir = x > s.ax ? 1 : -1;
  // Paced at 320 points a second within limits: 160 points take 500 ms. The hop is set after
  // enter(), which clears it.
  s.hop = Hop{s.ax, x, nclamp((std::abs(x - s.ax) / 320) * 1000, 380, 1200), nmax(0, C.world.floor - C.world.top - 3)};
}

bool Stepper::hop_across(int dir) {
  const Span* gap = neighbour_gap(C.gaps, C.world, dir, pet_width());
  if (!gap) return false;
  double start = gap->left - C.ext_l;
  double end = gap->right - C.ext_r;
  // Lands 0.2 to 1.2 cell widths in from the near side of the gap, but not beyond its far side.
  double u = C.w * C.rnd.uniform(0.2, 1.2);
  start_hop(dir > 0 ? nmin(end, start + u) : nmax(start, end - u));
  return true;
}

bool Stepper::try_hop_to_other_gap() {
  bool right = neighbour_gap(C.gaps, C.world, 1, pet_width()) != nullptr;
  bool left = neighbour_gap(C.gaps, C.world, -1, pet_width()) != nullptr;
  if (!right && !left) return false;
  int dir = right && left ? (C.rnd.next() < 0.5 ? -1 : 1) : right ? 1 : -1;
  double end = dir > 0 ? max_x() : min_x();
  // Hops start at the end of the current gap; from further away the pet walks there first with the
  // Hop intent.
  if (std::abs(s.ax - end) <= 1) return hop_across(dir);
  start_walk(end, dir, Intent::Hop);
  return true;
}

void Stepper::hop_step(double dt) {
  if (!s.hop) {
    go_idle();
    return;
  }
  const Hop hop = *s.hop;
  double p = nmin(1, s.mode_time / hop.ms);
  // Rise and descent take 170 ms each, at most half the hop: 0.34 of a 500 ms one.
  double e = nmin(0.5, 170 / hop.ms);
  double rise = nmin(1, nmin(p / e, (1 - p) / e));
  s.lift = hop.height * (1 - (1 - rise) * (1 - rise));
  // Sideways motion starts late in the rise and ends early in the descent, from 0.255 to 0.745 of
  // a 500 ms hop. As e is at most 0.5, the divisor stays at 0.25 or more.
  double q = nclamp((p - 0.75 * e) / (1 - 1.5 * e), 0, 1);
  // Eases in and out, so the sideways speed is zero at both ends.
  s.ax = hop.from + (hop.to - hop.from) * q * q * (3 - 2 * q);
  if (C.sheet.animated) {
    advance(dt, true);
  } else {
    double half = std::floor(C.sheet.frames(kJump) / 2);
    s.frame = nmin(half, std::floor((p / e) * (half + 1)));
  }
  if (p < 1) return;
  if (C.sheet.animated)
    go_idle();
  else
    enter_land();
}

// A pet out of its gap of the top bar hops back in.
void Stepper::stray_rule() {
  const World& world = C.world;
  // A gap too narrow for the pet has no valid place to hop to.
  if (world.right - world.left < pet_width()) return;
  double lo = min_x();
  double hi = max_x();
  if (s.ax < lo - 1 || s.ax > hi + 1) start_hop(nclamp(s.ax, lo, hi));
}

// Walks to a den spot to carry out the intent there; false when no walk starts. A spot already at
// hand carries the intent out at once, unless only_there (a rest or hang chosen outside the hiding
// zone happens inside it, or not at all).
bool Stepper::walk_to_den_spot(std::optional<DenSpot> spot, Intent intent, bool only_there) {
  if (!C.den) return false;
  // With no spot named, an intent leads inside and a plain walk draws a spot at random.
  DenSpot name = spot ? *spot : intent != Intent::None ? DenSpot::Inside : draw_den_spot(C.rnd);
  double x = den_spot(name, *C.den, min_x(), max_x(), C.ext_l, C.ext_r, C.rnd);
  if (std::abs(x - s.ax) < C.w / 4) {
    if (intent == Intent::None || only_there) return false;
    carry_out(intent);
    return true;
  }
  start_walk(x, x > s.ax ? 1 : -1, intent);
  return true;
}

void Stepper::duck_rule() {
  if (s.mode == Mode::Hang) {
    s.ay = s.home_y;
    go_idle();
  } else if ((s.mode == Mode::Idle || s.mode == Mode::Pause || s.mode == Mode::Look) && may_walk() && !is_inside()) {
    // A false here means the spot is already at hand, so the pet stays as it is.
    walk_to_den_spot(DenSpot::Inside, Intent::None);
  }
}

void Stepper::dash() {
  if (!C.den || !may_walk() || C.den->duck) {
    jump();
    return;
  }
  double middle = (C.den->hide_left + C.den->hide_right) / 2;
  // Runs to the far side of the hiding zone and jumps there: from left of the middle to the right
  // porch.
  walk_to_den_spot(s.ax < middle ? DenSpot::PorchRight : DenSpot::PorchLeft, Intent::Jump);
}

void Stepper::start_hang() {
  bool hot = C.den && C.den->hot;
  double ms = hot ? C.rnd.uniform(7000, 14000) : C.rnd.uniform(3500, 7000);
  if (C.sheet.animated) {
    enter(Mode::Hang, kIdle, ms);
  } else {
    enter(Mode::Hang, kJump, ms);
    s.frame = std::floor(C.sheet.frames(kJump) / 2);
  }
  // hang_step measures its offset from here and returns here at the end.
  s.home_y = C.world.floor;
}

void Stepper::hang_step(double dt) {
  if (C.sheet.animated) advance(dt, true);
  if (s.mode_time >= s.mode_duration || !C.den || C.den->open) {
    s.ay = s.home_y;
    go_idle();
    return;
  }
  // Eases in over the first 380 ms and out over the last; the shortest hang of 3500 ms leaves room
  // for both.
  double a = nmin(1, nmin(s.mode_time / 380, (s.mode_duration - s.mode_time) / 380));
  double smooth = a * a * (3 - 2 * a);
  // Moves the pet down by up to its full height, below the floor, which is why Hang is not
  // clamped.
  s.ay = s.home_y + extents().height * smooth;
  s.tilt = std::sin(s.mode_time / 420) * 0.12 * smooth;
}

// ---- events

double throw_speed(double v) { return is_num(v) ? nclamp(v, -kMostThrow, kMostThrow) : 0; }

void Stepper::apply_event(const Event& ev) {
  switch (ev.type) {
    case EventType::Grab:
      // A grab works in any mode, even during a rest or a fall.
      enter(Mode::Grabbed, kWave);
      s.vx = 0;
      s.vy = 0;
      s.since_interaction = 0;
      break;
    case EventType::Release: {
      if (s.mode != Mode::Grabbed) break;
      s.tilt = 0;
      double vx = throw_speed(ev.vx);
      double vy = throw_speed(ev.vy);
      if (!gravity()) {
        // Without gravity the pet stays where it was let go, and home_y takes over that height.
        s.home_y = s.ay;
        idle_for(2000);
      } else if (s.ay < floor_at(s.ax) - 1 || vy < -50) {
        enter_fall(vx, vy, false);
      } else {
        enter_land();
      }
      break;
    }
    case EventType::Tap:
      s.since_interaction = 0;
      if (s.mode == Mode::Rest)
        wake();
      else if (is_free(s.mode))
        jump();
      break;
    case EventType::Eat:
      if (is_free(s.mode)) enter(Mode::Eat, C.sheet.animated ? kIdle : kThink, 2600);
      break;
    case EventType::Play:
      if (is_free(s.mode)) enter(Mode::Play, kJump);
      break;
    case EventType::Refuse:
      if (is_free(s.mode)) enter(Mode::Pause, kWaiting, 1200);
      break;
    case EventType::Floor:
      // Only a pet that stood on the old ground, to within a point, reacts to its move.
      if (is_free(s.mode) && is_coordinate(ev.from) && std::abs(s.ay - ev.from) <= 1) floor_change(ev.from);
      break;
    case EventType::Command:
      if (is_free(s.mode) || s.mode == Mode::Rest) command(ev.command);
      break;
  }
}

void Stepper::command(CommandName name) {
  switch (name) {
    case CommandName::Wave:
      wave();
      break;
    case CommandName::Jump:
      jump();
      break;
    case CommandName::Dash:
      dash();
      break;
    case CommandName::Sleep:
      if (!C.sheet.animated) rest(60000);
      break;
    case CommandName::Bedtime:
      // One hour, against one minute for Sleep. Both are finite, so run() does not wake the pet
      // from them for lack of the sleep flag.
      if (!C.sheet.animated) rest(3600000);
      break;
    case CommandName::Wake:
      if (s.mode == Mode::Rest) wake();
      break;
    case CommandName::None:
      break;
  }
}

// ---- the mode steps

void Stepper::idle_step(double dt) {
  if (start_falling()) return;
  advance(dt, true);
  if (C.hovering && s.wave_cooldown == 0) {
    // The order matters: in_look_range() makes sure there is a cursor before at_bored_point()
    // reads it.
    wave();
  } else if (C.sheet.version == 2 && !C.hovering && in_look_range() && !at_bored_point()) {
    enter(Mode::Look, kLookA);
    // Lets look_step take the first direction as it is, with no earlier one to hold on to.
    s.look_index = -1;
    s.bored_at.reset();
    look_step();
  } else if (s.mode_time >= s.mode_duration) {
    choose_next();
  }
}

void Stepper::mode_step(double dt) {
  const SheetModel& sheet = C.sheet;
  switch (s.mode) {
    case Mode::Idle:
      idle_step(dt);
      break;
    case Mode::Walk:
      if (!start_falling()) walk_step(dt);
      break;
    case Mode::Pause:
      if (start_falling()) break;
      advance(dt, true);
      if (C.hovering && s.wave_cooldown == 0)
        wave();
      else if (s.mode_time >= s.mode_duration)
        go_idle();
      break;
    case Mode::Wave:
      advance(dt, true);
      if (s.loops >= 2) go_idle();
      break;
    case Mode::Jump:
    case Mode::Land:
      if (advance(dt, false, kHoldMs)) go_idle();
      break;
    case Mode::Rest:
      if (sheet.animated)
        advance(dt, true);
      else if (s.loops < 1)
        advance(dt, false);
      if (s.mode_time >= s.mode_duration) wake();
      break;
    case Mode::Wake:
      // Counts frames downwards by hand, since advance() only goes forwards.
      s.frame_time += dt;
      while (s.frame_time >= kWakeFrameMs) {
        s.frame_time -= kWakeFrameMs;
        if (s.frame <= 0) {
          go_idle();
          break;
        }
        s.frame -= 1;
      }
      break;
    case Mode::Look:
      look_step();
      break;
    case Mode::Grabbed:
      if (C.drag) {
        if (is_coordinate(C.drag->ax)) s.ax = C.drag->ax;
        if (is_coordinate(C.drag->ay)) s.ay = C.drag->ay;
        // Leans with the sideways drag speed, reaching the limit at 350 points a second.
        s.tilt = is_num(C.drag->vx) ? nclamp(C.drag->vx * 0.0004, -0.14, 0.14) : 0;
      }
      advance(dt, true);
      break;
    case Mode::Fall:
      if (sheet.animated)
        advance(dt, true);
      else
        s.frame = std::floor(sheet.frames(kJump) / 2);
      if (physics(dt)) {
        if (sheet.animated)
          go_idle();
        else
          enter_land();
      }
      break;
    case Mode::Eat:
      advance(dt, true);
      if (s.mode_time >= s.mode_duration) jump_or_idle();
      break;
    case Mode::Play:
      if (sheet.animated) {
        jump_or_idle();
      } else {
        advance(dt, true);
        if (s.loops >= 2) wave();
      }
      break;
    case Mode::Hang:
      hang_step(dt);
      break;
    case Mode::Hop:
      hop_step(dt);
      break;
  }
}

void Stepper::clamp_into_world() {
  const World& world = C.world;
  Extents e = extents();
  // A pet wider than the world cannot satisfy both edges, so it is centred.
  if (world.right - world.left < e.right - e.left) {
    s.ax = (world.left + world.right) / 2 - (e.left + e.right) / 2;
  } else {
    if (s.ax + e.left < world.left) s.ax = world.left - e.left;
    if (s.ax + e.right > world.right) s.ax = world.right - e.right;
  }
  if (s.ay < world.top + e.height) s.ay = world.top + e.height;
  // The ground comes after the ceiling and wins if the world is too low for the pet.
  double floor = floor_at(s.ax);
  if (s.ay > floor) s.ay = floor;
  if (!gravity()) s.home_y = nmin(nmax(s.home_y, world.top + e.height), world.floor);
}

// These modes place the pet themselves: by the drag, by physics(), below the floor, or on the way
// between gaps.
bool unclamped(Mode m) { return m == Mode::Grabbed || m == Mode::Fall || m == Mode::Hang || m == Mode::Hop; }

void Stepper::run(const StepInput& input, double dt) {
  // While a mover drives the walk, the mode's clock stands still.
  if (!(s.mode == Mode::Walk && C.mover)) s.mode_time += dt;
  s.since_interaction += dt;
  s.wave_cooldown = nmax(0, s.wave_cooldown - dt);

  // Events come before the rules and the mode step, so a mode they enter is already run in this
  // step.
  for (const Event& ev : input.events) apply_event(ev);

  if (C.den && C.den->duck) duck_rule();
  if (C.gaps && is_free(s.mode)) stray_rule();
  // The pet is below the ground, as when a dock appears under it. Small differences are left to
  // the clamp at the end.
  if (C.dock && is_free(s.mode) && s.ay > floor_at(s.ax) + 1) floor_change(s.ay);

  if (C.asleep && is_free(s.mode))
    rest(kEndless);
  else if (!C.asleep && s.mode == Mode::Rest && s.mode_duration == kEndless)
    wake();

  mode_step(dt);

  // Tested after the mode step, as that may have changed the mode.
  if (!unclamped(s.mode)) clamp_into_world();
}

}  // namespace

std::string_view mode_name(Mode mode) {
  // Indexed by the enum value, so the order must follow Mode.
  static constexpr std::string_view kNames[] = {"idle",    "walk", "pause", "look", "wave", "jump", "eat", "play",
                                                "grabbed", "fall", "land",  "rest", "wake", "hang", "hop"};
  return kNames[static_cast<int>(mode)];
}

// Modes that events and rules may interrupt. Grabbed, Fall, Land, Rest, Wake, Hang and Hop must
// end in their own way.
bool is_free(Mode m) {
  switch (m) {
    case Mode::Idle:
    case Mode::Walk:
    case Mode::Pause:
    case Mode::Look:
    case Mode::Wave:
    case Mode::Jump:
    case Mode::Eat:
    case Mode::Play:
      return true;
    default:
      return false;
  }
}

std::string_view mood_name(Mood mood) {
  static constexpr std::string_view kNames[] = {"ok", "happy", "hungry", "tired", "bored", "sad"};
  return kNames[static_cast<int>(mood)];
}

Mood mood_of(const std::optional<Needs>& needs) {
  if (!needs) return Mood::Ok;
  return tumbleden::mood_of(needs->food, needs->energy, needs->fun);
}

PetState make_state(double ax, double ay) {
  auto coordinate = [](double v) { return std::isfinite(v) ? nclamp(v, -kFar, kFar) : 0; };
  PetState s;
  s.ax = coordinate(ax);
  s.ay = coordinate(ay);
  s.walk_target = s.ax;
  s.home_y = s.ay;
  return s;
}

bool is_finite(const PetState& s) {
  for (double v : {s.frame, s.frame_time, s.loops, s.mode_time, s.ax, s.ay, s.vx, s.vy, s.walk_target, s.speed,
                   s.stride, s.home_y, s.since_interaction, s.wave_cooldown, s.tilt, s.lift})
    if (!std::isfinite(v)) return false;
  if (s.hop && !(std::isfinite(s.hop->from) && std::isfinite(s.hop->to) && std::isfinite(s.hop->ms) &&
                 std::isfinite(s.hop->height)))
    return false;
  if (s.bored_at && !(std::isfinite(s.bored_at->x) && std::isfinite(s.bored_at->y))) return false;
  // The duration is only barred from being NaN, so an infinite one passes.
  return !std::isnan(s.mode_duration);
}

Choice draw_activity(const PetState& s, const StepInput& input, const SheetModel& sheet, Random& rnd) {
  Ctx c = prepare(input, sheet, rnd);
  // The draw works on a copy, so the pet stays unchanged; rnd still moves on.
  PetState copy = s;
  return Stepper(c, copy).draw_name();
}

void step(PetState& s, const StepInput& input, const SheetModel& sheet, Random& rnd) {
  Ctx c = prepare(input, sheet, rnd);
  // A bad or negative time counts as zero, and the step still handles its events.
  double dt = is_num(input.dt) && input.dt > 0 ? nmin(input.dt, kLongestStepMs) : 0;
  Stepper(c, s).run(input, dt);
}

double ms_to_next_frame(const PetState& s, const SheetModel& sheet) {
  // A finished rest row shows no new frame until the pet wakes.
  if (s.mode == Mode::Rest && !sheet.animated && s.loops >= 1) return nmax(0, s.mode_duration - s.mode_time);
  if (s.mode == Mode::Wake) return nmax(0, kWakeFrameMs - s.frame_time);
  double d = sheet.frame_ms(s.row, s.frame);
  bool last = s.frame >= sheet.frames(s.row) - 1;
  // Must mirror the hold in advance(), or the caller would be told the wrong moment.
  if (last && (s.mode == Mode::Jump || s.mode == Mode::Land) && !sheet.has_delays) d = kHoldMs;
  return nmax(0, d - s.frame_time);
}

}  // namespace tumbleden::pets::engine
