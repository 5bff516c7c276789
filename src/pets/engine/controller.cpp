/*
 * Runs one pet as a machine driven by its host. Messages and pointer calls mostly just store a
 * value or queue an event, then poke() asks for a tick. The tick empties the queues into one
 * behaviour step, then places the window, records what to draw, works out hover and input shape,
 * fires due deadlines and sets the next call time, in that order, since the later parts read what
 * the earlier ones wrote. While hidden or dormant the behaviour stands still, but the deadlines
 * still run.
 */
#include "pets/engine/controller.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pets/engine/numbers.hpp"
#include "pets/engine/schedule.hpp"

namespace tumbleden::pets::engine {
namespace {

constexpr double kHoverCardMs = 450;
constexpr double kGripLingerMs = 1500;
constexpr double kBedtimeMs = 1200;
constexpr double kPersistMs = 800;
constexpr double kSaveScaleMs = 400;
// With the slack on each side, the 12 pixel square takes the pointer over 16 by 16 pixels.
constexpr double kGripSize = 12;
constexpr double kGripSlack = 2;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool is_num(double v) { return std::isfinite(v); }

// A display only counts with a whole area and work area: one of no size would squeeze the pet into
// nothing, so the pet stays where it is.
bool usable(const Display& d) { return valid_display(d) && d.w > 0 && d.h > 0 && d.ww > 0 && d.wh > 0; }

std::vector<Display> usable_only(std::vector<Display> displays) {
  std::erase_if(displays, [](const Display& d) { return !usable(d); });
  return displays;
}

// The grip's y counts from below the margin, while the pointer's y counts from the window's top,
// so the margin is added first. A grip at x 40 takes x from 38 up to, but not including, 54.
bool on_grip(const Rect& grip, double margin, double x, double y) {
  double top = grip.y + margin;
  return x >= grip.x - kGripSlack && x < grip.x + grip.w + kGripSlack && y >= top - kGripSlack &&
         y < top + grip.w + kGripSlack;
}

}  // namespace

// Numbers that are not finite are replaced before use, so a bad start record cannot put NaN into
// the pet's state.
Controller::Controller(const PetStart& start, Host& host, std::uint32_t seed, double now)
    : host_(host), rnd_(seed), entry_(start.entry), sheet_(json::Json::object()) {
  scale_ = clamp_scale(is_num(start.scale) ? start.scale : 0.5);
  lane_ = start.lane;
  pen_ = start.pen;
  den_ = start.den;
  needs_ = start.needs;
  hat_ = start.hat;
  stash_ = is_num(start.stash) ? nclamp(std::floor(start.stash), 0, 3) : 0;
  quiet_ = start.quiet;
  hidden_ = start.hidden;
  dormant_ = start.dormant;
  saver_ = start.saver;
  displays_ = usable_only(start.displays);
  take_settings(start.settings);
  tuning_.paused = start.paused;
  tuning_.stay = start.stay;
  tuning_.mood = mood_of(needs_ ? std::optional(Needs{needs_->food, needs_->energy, needs_->fun}) : std::nullopt);
  overlay_ = make_overlay(now);
  double x = is_num(start.x) ? nclamp(start.x, -kFar, kFar) : 0;
  double y = is_num(start.y) ? nclamp(start.y, -kFar, kFar) : 0;
  if (const Display* d = display_at(displays_, x + 1, y + 1)) display_ = *d;
  // This must follow take_settings(), as flipped_in() reads the list of flipped keys, and come
  // before k(), which measures with the sheet.
  sheet_ = SheetModel(entry_, flipped_in(entry_));
  Anchor anchor = start_anchor(x, y, sheet_, k());
  state_ = make_state(anchor.ax, anchor.ay);
  last_tick_ = now;
  // A frozen pet still gets a place and a picture, without taking a behaviour step.
  if (frozen()) {
    place();
    draw(now);
    schedule(now);
  } else {
    tick(now);
  }
}

// An entry that is not an object, or has no text key, counts as not flipped.
bool Controller::flipped_in(const json::Json& entry) const {
  if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) return false;
  const std::string key = entry["key"].get<std::string>();
  return std::find(settings_.run_flipped.begin(), settings_.run_flipped.end(), key) != settings_.run_flipped.end();
}

void Controller::take_settings(const PetSettings& s) {
  settings_ = s;
  if (!is_num(settings_.quest_volume)) settings_.quest_volume = 70;
  tuning_.wander = s.wander;
  tuning_.activity = s.activity;
  tuning_.walk_speed = s.walk_speed;
  tuning_.gravity = s.gravity;
  tuning_.look = s.look_at_cursor ? std::optional(s.look_range) : std::nullopt;
}

// The scale in use, fitted to the lane, den, pen and display. It can differ from scale_, which
// holds the wanted scale and is the one saved.
double Controller::k() const {
  Lane lane = lane_walked();
  return effective_scale(
      {scale_, &sheet_, lane, den_ ? &*den_ : nullptr, pen_ ? &*pen_ : nullptr, display_ ? &*display_ : nullptr});
}

// Asks for the bottom lane's floor under the pet whichever lane it walks, or nothing when there is
// none.
std::optional<double> Controller::floor_now() const {
  World world = lane_world({Lane::Bottom, display_ ? &*display_ : nullptr, nullptr, nullptr, &sheet_, k(),
                            settings_.dock_edges, tuning_.gravity});
  return floor_at(world, state_.ax);
}

// Call it after a change, with the floor read before it. If the floor goes from 900 to 860, the
// event carries 900, the old height. No event is queued when either floor is missing.
void Controller::floor_changed(std::optional<double> before) {
  std::optional<double> after = floor_now();
  if (before && after && *before != *after) pending_.push_back({EventType::Floor, 0, 0, *before});
}

// Only asks for a tick and never runs one, so several messages in a row share a single step. While
// frozen it does nothing; the stored values wait for the thaw.
void Controller::poke() {
  if (frozen()) return;
  tick_soon_ = true;
  schedule_.frames = true;
}

// ---- messages

void Controller::cursor(double x, double y, double now) {
  if (frozen() || !is_num(x) || !is_num(y)) return;
  // Stroking needs an earlier cursor position to measure from, and does not count during a press
  // or a resize.
  if (cursor_ && !press_ && !resizing_ && over_) {
    double moved = std::hypot(x - cursor_->x, y - cursor_->y);
    cursor_ = Point{x, y};
    if (stroke_.add(now, moved)) {
      add_hearts(overlay_, now, 3);
      if (needs_) host_.care("petted");
    }
  } else {
    cursor_ = Point{x, y};
  }
  poke();
}

void Controller::cursor_leave() {
  cursor_.reset();
  poke();
}

void Controller::near(bool on) {
  near_ = on;
  poke();
}

void Controller::over(bool on) {
  over_ = on;
  poke();
}

void Controller::settings(const PetSettings& s) {
  // The old floor must be read before the new settings go in, as the dock edges and gravity are
  // part of it.
  std::optional<double> before = floor_now();
  bool was_flipped = flipped_in(entry_);
  take_settings(s);
  floor_changed(before);
  if (flipped_in(entry_) != was_flipped) {
    sheet_ = SheetModel(entry_, !was_flipped);
    size_dirty_ = true;
  }
  poke();
}

void Controller::displays(std::vector<Display> displays) {
  std::optional<double> before = floor_now();
  displays = usable_only(std::move(displays));
  // If no display is usable, the known ones are kept, so the pet does not lose its ground.
  if (displays.empty()) {
    poke();
    return;
  }
  displays_ = std::move(displays);
  if (display_) {
    for (const Display& d : displays_) {
      // The same position and size mean the same display, perhaps with a new work area, so the
      // pet's copy is refreshed at once and the floor compared.
      if (d.x == display_->x && d.y == display_->y && d.w == display_->w && d.h == display_->h) {
        display_ = d;
        floor_changed(before);
        break;
      }
    }
  }
  poke();
}

void Controller::set_scale(double scale) {
  // The time is used only to date a save, and a scale set by the program is not saved back, so 0
  // will do.
  if (is_num(scale)) set_scale_to(scale, false, 0);
}

void Controller::set_lane(Lane lane) {
  lane_ = lane;
  size_dirty_ = true;
  poke();
}

void Controller::pen(std::optional<Pen> pen) {
  pen_ = std::move(pen);
  if (lane_walked() == Lane::Top) size_dirty_ = true;
  poke();
}

void Controller::den(std::optional<Den> den) {
  den_ = den;
  // Tests the lane that was set, because lane_walked() also depends on the den just replaced.
  if (lane_ == Lane::Notch) size_dirty_ = true;
  poke();
}

void Controller::stay(bool on) {
  tuning_.stay = on;
  poke();
}

void Controller::paused(bool on) {
  tuning_.paused = on;
  poke();
}

void Controller::command(CommandName command, double now) {
  // Bedtime shows the tired emote first; timers() queues the command 1200 ms later. Other commands
  // go into the next step.
  if (command == CommandName::Bedtime) {
    show_emote(overlay_, EmoteKind::Tired, now);
    bedtime_.at = now + kBedtimeMs;
  } else {
    pending_.push_back({EventType::Command, 0, 0, NAN, command});
  }
  poke();
}

void Controller::needs(std::optional<PetNeeds> needs) {
  needs_ = needs;
  tuning_.mood = mood_of(needs_ ? std::optional(Needs{needs_->food, needs_->energy, needs_->fun}) : std::nullopt);
  poke();
}

void Controller::care(const CareEvent& event, double now) {
  if (event.kind == CareKind::Eat) {
    pending_.push_back({EventType::Eat});
    overlay_.food = FoodShown{event.food, now};
    // The hearts are dated 2.6 s ahead, while the food is shown from now.
    add_hearts(overlay_, now + 2600, 3);
  } else if (event.kind == CareKind::Play) {
    pending_.push_back({EventType::Play});
    add_hearts(overlay_, now, 4);
  } else {
    pending_.push_back({EventType::Refuse});
    show_emote(overlay_, EmoteKind::No, now);
  }
  poke();
}

void Controller::attention(bool on) {
  attention_ = on;
  if (!attention_) card_asked_ = false;
  poke();
}

void Controller::hat(std::optional<std::string> hat) {
  hat_ = std::move(hat);
  poke();
}

void Controller::stash(double step) {
  // Whole steps from 0 to 3: 2.7 becomes 2, 5 becomes 3, and a value that is not finite becomes 0.
  stash_ = is_num(step) ? nclamp(std::floor(step), 0, 3) : 0;
  poke();
}

void Controller::cheer(std::string text, double now) {
  overlay_.cheer = Cheer{std::move(text), now};
  poke();
}

void Controller::nudge(std::optional<std::string> icon) {
  nudge_ = std::move(icon);
  poke();
}

void Controller::quiet(bool on) {
  quiet_ = on;
  poke();
}

void Controller::reload(const json::Json& entry) {
  entry_ = entry;
  sheet_ = SheetModel(entry_, flipped_in(entry_));
  size_dirty_ = true;
  poke();
}

// Works on the two flags together, so ending one cause while the other holds keeps the pet frozen.
// timers_at is left alone on freezing, so a pending save still gets its call.
void Controller::set_frozen(bool hidden, bool dormant, double now) {
  bool was = frozen();
  hidden_ = hidden;
  dormant_ = dormant;
  if (frozen() && !was) {
    cursor_.reset();
    tick_soon_ = false;
    schedule_.frames = false;
    schedule_.tick_at = kInf;
  } else if (!frozen() && was) {
    // Restarts the step clock, or the first step would try to cover the whole time spent frozen.
    last_tick_ = now;
  }
  poke();
}

void Controller::hidden(bool on, double now) { set_frozen(on, dormant_, now); }
void Controller::dormant(bool on, double now) { set_frozen(hidden_, on, now); }

void Controller::saver(bool on) {
  saver_ = on;
  poke();
}

void Controller::collected(double gold, double ore, double now) {
  // Without gold nothing is shown, even if there is ore.
  double g = is_num(gold) ? gold : 0;
  if (g > 0) overlay_.gold = Gold{g, is_num(ore) ? ore : 0, now};
  poke();
}

void Controller::set_scale_to(double value, bool from_user, double now) {
  double next = clamp_scale(value);
  // Written as a negated test so that NaN is refused too. A move from 0.5 to 0.5004 is too small
  // to count.
  if (!(std::abs(next - scale_) >= 0.001)) return;
  scale_ = next;
  size_dirty_ = true;
  // Each further change pushes the save back by 400 ms, so a long drag or wheel turn ends in one
  // save.
  if (from_user) save_scale_.at = now + kSaveScaleMs;
  poke();
}

// ---- pointer

std::optional<Rect> Controller::grip() const {
  if (lane_walked() != Lane::Bottom) return std::nullopt;
  bool mirrored = sheet_.flipped_for(state_.row, state_.dir);
  const RowInfo& r = sheet_.row(state_.row);
  // A mirrored cell swaps its sides: 100 wide with 10 free on the left, its right edge becomes 90.
  double right = mirrored ? sheet_.cell_w - r.left : r.right;
  // Turns cell pixels into window pixels. For a 192 wide cell in a 96 wide window f is 0.5; a
  // right edge of 180 gives 90, which is held back to 84 so the 12 pixel grip still fits.
  double f = size_.w / sheet_.cell_w;
  return Rect{nmin(size_.w - kGripSize, round_half_up(right * f)), nmax(0, round_half_up(r.top * f) - kGripSlack),
              kGripSize, kGripSize};
}

void Controller::pointer_down(double t, double screen_x, double screen_y, double window_x, double window_y) {
  // A pointer on the grip starts a resize and no press, so it cannot end as a tap or a grab. The
  // scale and width at the start are kept, because each move is measured from there and not from
  // the move before.
  std::optional<Rect> g = grip();
  if (g && on_grip(*g, size_.margin, window_x, window_y)) {
    resizing_ = Resizing{screen_x, screen_y, scale_, static_cast<double>(size_.w)};
  } else {
    press_.emplace(t, screen_x, screen_y, state_.ax, state_.ay);
  }
  poke();
}

void Controller::pointer_move(double t, double screen_x, double screen_y) {
  if (resizing_) {
    set_scale_to(grip_scale(resizing_->scale, screen_x - resizing_->x, screen_y - resizing_->y, resizing_->width), true,
                 t);
  } else if (press_) {
    if (press_->move(t, screen_x, screen_y)) pointer_events_.push_back({EventType::Grab});
    pointer_ = Point{screen_x, screen_y};
    pointer_t_ = t;
  } else {
    return;
  }
  poke();
}

void Controller::pointer_up(double t) {
  if (press_) {
    std::optional<Event> ev = press_->release(t);
    if (ev) pointer_events_.push_back(*ev);
    // The sound is chosen here because the tap is handled in the next tick, where stash_ goes back
    // to 0. A waiting nudge takes the tap instead, so no coins sound then.
    if (ev && ev->type == EventType::Tap && coins_shown() && !nudge_ && settings_.quest_sound)
      host_.play_coins(static_cast<int>(stash_), settings_.quest_volume);
  }
  press_.reset();
  pointer_.reset();
  resizing_.reset();
  poke();
}

void Controller::pointer_cancel() {
  // A pet being dragged must be let go, so it gets a release with zeros; a press that never became
  // a drag leaves no tap.
  if (press_ && press_->dragging()) pointer_events_.push_back({EventType::Release, 0, 0});
  press_.reset();
  pointer_.reset();
  resizing_.reset();
  poke();
}

bool Controller::wheel(double delta_y, bool modified, double now) {
  // False leaves the wheel to the host. True is returned even when the scale is already at its
  // limit.
  if (!modified || lane_walked() != Lane::Bottom || !is_num(delta_y)) return false;
  set_scale_to(wheel_scale(scale_, delta_y), true, now);
  return true;
}

void Controller::context_menu() { host_.context_menu(); }

// ---- time

void Controller::timers(double now) {
  // Each deadline is cleared before its call goes out, so it fires once.
  if (persist_.pending() && now >= persist_.at) {
    persist_.at = -1;
    // The window starts above the cell by the margin, and the place kept is the cell's corner: a
    // window at y 300 with a margin of 40 saves 340.
    host_.persist(origin_.x, origin_.y + size_.margin, lane_);
  }
  if (save_scale_.pending() && now >= save_scale_.at) {
    save_scale_.at = -1;
    host_.set_scale(scale_);
  }
  if (bedtime_.pending() && now >= bedtime_.at) {
    bedtime_.at = -1;
    // If the pet is frozen, the command stays queued until it steps again.
    pending_.push_back({EventType::Command, 0, 0, NAN, CommandName::Bedtime});
    poke();
  }
  double at = kInf;
  for (const Deadline* d : {&persist_, &save_scale_, &bedtime_})
    if (d->pending()) at = std::min(at, d->at);
  schedule_.timers_at = at;
}

// One tap answers one thing: the nudge comes before the coins. Waking is separate and can happen
// with either.
void Controller::tap(double now) {
  if (nudge_) {
    nudge_.reset();
    if (overlay_.emote && overlay_.emote->kind == EmoteKind::Nudge) overlay_.emote.reset();
    host_.nudge();
  } else if (coins_shown()) {
    // The burst takes the pile's size before it is set to 0. Emptying it here, without waiting for
    // the host, keeps a second tap from collecting again.
    overlay_.burst = Burst{now, static_cast<int>(stash_)};
    stash_ = 0;
    if (overlay_.emote && overlay_.emote->kind == EmoteKind::Stash) overlay_.emote.reset();
    host_.collect();
  }
  if (needs_ && needs_->asleep) {
    needs_->asleep = false;
    host_.care("wake");
  }
}

// Frozen ticks only serve the deadlines. Otherwise the order matters throughout, as each part
// reads the state left by the one before.
void Controller::tick(double now) {
  tick_soon_ = false;
  if (frozen()) {
    timers(now);
    return;
  }
  double real = now - last_tick_;
  last_tick_ = now;
  double dt = step_time(real, last_wait_);
  PetState& s = state_;

  // Looks one point above the anchor. Between displays nothing is found and the last display stays
  // in use.
  if (const Display* d = display_at(displays_, s.ax, s.ay - 1)) display_ = *d;
  bool hit = over_;

  // Messages go before pointer events. Both queues are emptied before the step, so a bedtime that
  // timers() queues at the end waits for the next tick.
  events_.clear();
  events_.insert(events_.end(), pending_.begin(), pending_.end());
  events_.insert(events_.end(), pointer_events_.begin(), pointer_events_.end());
  pending_.clear();
  pointer_events_.clear();
  auto any = [&](EventType t) {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.type == t; });
  };
  if (card_asked_ && any(EventType::Grab)) {
    card_asked_ = false;
    host_.hover(false);
  }
  // Comes before the step so that a sleeping pet is awake in this same step, and a taken nudge or
  // pile is gone before the bubble is chosen.
  if (any(EventType::Tap)) tap(now);

  Lane lane = lane_walked();
  bool raised = is_raised(lane);
  double kk = k();
  World world = lane_world({lane, display_ ? &*display_ : nullptr, den_ ? &*den_ : nullptr, pen_ ? &*pen_ : nullptr,
                            &sheet_, kk, settings_.dock_edges, raised || tuning_.gravity, s.ax});
  // Changes go into a copy, so attention and quiet hold the pet only while they last and the
  // tuning it was given survives.
  Tuning t = tuning_;
  t.stay = tuning_.stay || attention_;
  // Quiet pauses the pet, except on the notch lane when its den has duck set.
  t.paused = tuning_.paused || (quiet_ && !(lane == Lane::Notch && den_ && den_->duck));
  if (raised) t.gravity = true;
  StepInput input;
  input.dt = dt;
  input.world = world;
  input.scale = kk;
  input.cursor = cursor_;
  input.hovering = hit;
  // The drag needs a pointer position, which is set by the first move after the press.
  if (press_ && press_->dragging() && pointer_) input.drag = press_->drag(now, pointer_->x, pointer_->y);
  input.asleep = needs_ && needs_->asleep;
  input.events = events_;
  input.tuning = t;
  if (lane == Lane::Notch) input.den = den_;
  input.gaps = lane == Lane::Top && pen_ && pen_->gaps ? &*pen_->gaps : nullptr;
  step(s, input, sheet_, rnd_);
  if (lane == Lane::Bottom) {
    choose_bubble(overlay_,
                  {nudge_, s.mode == Mode::Rest || s.mode == Mode::Wake, coins_shown() ? static_cast<int>(stash_) : 0,
                   tuning_.mood, needs_.has_value(), quiet_},
                  now, rnd_);
  }
  place();
  draw(now);
  interact(now, hit);
  // Coming to rest dates the save 800 ms ahead. It stands before timers(), which then counts it in
  // timers_at.
  if (came_to_rest(last_mode_, s.mode)) persist_.at = now + kPersistMs;
  last_mode_ = s.mode;
  timers(now);
  schedule(now);
}

void Controller::place() {
  const PetState& s = state_;
  double kk = k();
  size_ = window_size(sheet_, kk, lane_walked());
  Rect f = window_frame(s.ax, s.ay, s.row, sheet_, kk, lane_walked());
  origin_ = Point{f.x, f.y};
  // A changed size must reach the host even if the corner has not moved. Otherwise a frame is sent
  // only when the corner differs from the last one sent, so a resting pet makes no window calls.
  if (size_dirty_) {
    host_.set_frame(f, true);
    size_dirty_ = false;
    last_frame_ = origin_;
  } else if (!last_frame_ || last_frame_->x != f.x || last_frame_->y != f.y) {
    host_.set_frame(f, false);
    last_frame_ = origin_;
  }
}

void Controller::draw(double now) {
  const PetState& s = state_;
  Shown v;
  v.row = s.row;
  v.frame = s.frame;
  v.cell = sheet_.cell_index(s.row, s.frame);
  v.mirrored = sheet_.flipped_for(s.row, s.dir);
  v.tilt = s.tilt;
  v.lift = s.lift;
  v.dir = s.dir;
  // The height covers the sprite and the margin above it: 96 and 40 give 136.
  v.window = Rect{origin_.x, origin_.y, static_cast<double>(size_.w), static_cast<double>(size_.h + size_.margin)};
  v.margin = size_.margin;
  v.hat = lane_walked() == Lane::Bottom && hat_.has_value();
  v.grip = grip_shows(now);
  v.effects = effects_key(overlay_, now);
  shown_ = std::move(v);
}

void Controller::interact(double now, bool hit) {
  // Renewed on each tick under the cursor, so the grip lingers for 1.5 s after the cursor has
  // left.
  if (hit) hover_until_ = now + kGripLingerMs;
  bool pressed = press_ || resizing_;
  if (hit && !pressed && settings_.hover_card) {
    // Zero means not hovering. A hover that began at 1000 asks for the card from 1450 on, and
    // card_asked_ keeps it to one request.
    if (hover_since_ == 0) hover_since_ = now;
    if (!card_asked_ && now - hover_since_ >= kHoverCardMs) {
      card_asked_ = true;
      host_.hover(true);
    }
  } else if (!hit) {
    hover_since_ = 0;
    // While the pet has attention, leaving does not reset the request; attention(false) does that.
    if (!attention_) card_asked_ = false;
  }
  std::optional<Rect> g = grip_shows(now) ? grip() : std::nullopt;
  // The cursor is in screen points, so the window's corner is taken off to compare it with the
  // grip.
  bool over_grip = g && cursor_ && on_grip(*g, size_.margin, cursor_->x - origin_.x, cursor_->y - origin_.y);
  ShapeKey key;
  key.cell = shown_.cell;
  key.mirrored = shown_.mirrored;
  key.margin = size_.margin;
  key.lift = state_.lift;
  key.grip = g.has_value();
  key.interactive = hit || over_grip || pressed;
  if (lane_walked() == Lane::Notch && den_) key.hide = Span{den_->hide_left, den_->hide_right};
  shape_ = key;
}

void Controller::schedule(double now) {
  const PetState& s = state_;
  bool resizing = resizing_.has_value();
  // Something is moving or waiting, so the next tick comes as soon as possible: with each display
  // frame, or in saver mode by the timer alone.
  if (needs_frames(s.mode, press_.has_value(), resizing, size_dirty_) || tick_soon_) {
    last_wait_ = shortest_ms(saver_);
    schedule_.frames = !saver_;
    schedule_.tick_at = now + last_wait_;
    return;
  }
  double next_frame = ms_to_next_frame(s, sheet_);
  bool hovering = hover_since_ != 0;
  // Nothing moves, so the wait depends on the next picture frame, the end of the grip, the next
  // effect change and the hover card. Those that do not apply are passed as infinity. A hover
  // begun 200 ms ago leaves 250 ms for the card.
  double wait =
      timer_wait(next_frame, grip_shows(now) && !resizing ? hover_until_ - now : kInf,
                 lane_walked() == Lane::Bottom
                     ? next_effect_change(overlay_, now, MoodView{tuning_.mood, needs_.has_value(), quiet_})
                     : kInf,
                 hovering && !card_asked_ && settings_.hover_card ? kHoverCardMs - (now - hover_since_) : kInf, saver_);
  // Kept for the next tick, where step_time() gets it along with the time that really passed.
  last_wait_ = wait;
  schedule_.frames = false;
  schedule_.tick_at = now + wait;
}

}  // namespace tumbleden::pets::engine
