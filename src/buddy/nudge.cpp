/*
 * Works out which prompts to show from the stored book, the settings and a clock snapshot, and
 * turns them into JSON. collect_nudges runs a chain of add_ helpers; each checks its own
 * conditions and appends to one list, so the call order is the order of the result. Nothing is
 * changed in the book: each button carries a BuddyAction that says what should happen when it is
 * pressed. Minutes of the day are compared on a scale that starts at 04:00, so evenings run past
 * midnight without a break.
 */
#include "buddy/nudge.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "buddy/day.hpp"
#include "buddy/water.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

// Entry i names the icon with value i, so the order must follow NudgeIcon; both name lookups index
// by it.
constexpr std::array<std::string_view, 8> kIconNames = {"bell",   "drop",      "sun",    "moon",
                                                        "tomato", "hourglass", "coffee", "bead"};
// Must follow the order of NudgeKind in the same way, as write_nudge_key indexes it by the kind's
// value.
constexpr std::array<std::string_view, 8> kKindNames = {"timer",   "focus", "reminder", "morning",
                                                        "evening", "water", "break",    "habit"};

NudgeButton button(std::string label, BuddyAction action, bool primary = false) {
  return NudgeButton{std::move(label), std::move(action), primary};
}

// "5-minute", "2-hour", "45-second", "1:30" (minutes are not split into hours).
std::string timer_duration(std::uint32_t secs) {
  // The largest unit that divides evenly wins: 7200 gives "2-hour", while 5400 is no whole number
  // of hours and falls through to "90-minute".
  if (secs % 3600 == 0) return fmt::format("{}-hour", secs / 3600);
  if (secs % 60 == 0) return fmt::format("{}-minute", secs / 60);
  if (secs < 60) return fmt::format("{}-second", secs);
  // Seconds are padded to two digits, so 65 gives "1:05".
  return fmt::format("{}:{:02}", secs / 60, secs % 60);
}

void add_finished_timers(std::vector<Nudge>& out, const BuddyBook& book) {
  for (const Timer& t : book.timers) {
    if (!t.done) continue;
    Nudge n;
    n.key = {NudgeKind::Timer, t.id};
    n.icon = NudgeIcon::Hourglass;
    n.title = "Time's up!";
    // The brackets let " is done." follow either form: an unlabelled 300-second timer reads "Your
    // 5-minute timer is done."
    n.text = (t.label.empty() ? "Your " + timer_duration(t.secs) + " timer" : t.label) + " is done.";
    n.since = t.ends_at;
    n.buttons = {button("OK", TimerRemove{t.id}, true), button("1 more minute", TimerAdd{t.id, 60}),
                 button("Again", TimerRestart{t.id})};
    out.push_back(std::move(n));
  }
}

const Todo* linked_open_todo(const BuddyBook& book) {
  if (!book.focus.todo) return nullptr;
  for (const Todo& t : book.todos)
    if (t.id == *book.focus.todo) return t.done ? nullptr : &t;
  return nullptr;
}

void add_focus_prompt(std::vector<Nudge>& out, const BuddyBook& book, const Settings& settings) {
  if (!book.focus.prompt) return;
  Nudge n;
  n.key = {NudgeKind::Focus, 0};
  n.icon = NudgeIcon::Tomato;
  // BreakOver is dealt with first and returns, because the std::get below throws unless the prompt
  // holds BreakStarted.
  if (std::holds_alternative<BreakOver>(book.focus.prompt->prompt)) {
    n.title = "Break's over";
    n.text = "Ready for another round?";
    n.buttons = {button("Start focus", FocusStart{}, true), button("Not now", FocusDismiss{})};
    out.push_back(std::move(n));
    return;
  }
  const bool long_break = std::get<BreakStarted>(book.focus.prompt->prompt).long_break;
  const Todo* todo = linked_open_todo(book);
  // The minutes and round count come from the current settings, not from the stored prompt, so
  // changing a setting changes the wording of an open prompt.
  const FocusConfig& f = settings.focus;
  n.title = "Break time!";
  if (!long_break)
    n.text = todo ? fmt::format("Nice work on \u201c{}\u201d! Take {} minutes to stretch and look away from the screen.",
                                todo->text, f.break_min)
                  : fmt::format("Nice work! Take {} minutes to stretch and look away from the screen.", f.break_min);
  else
    n.text = todo ? fmt::format("That's {} rounds on \u201c{}\u201d! Take a proper {}-minute break.", f.long_every,
                                todo->text, f.long_break_min)
                  : fmt::format("That's {} rounds! Take a proper {}-minute break.", f.long_every, f.long_break_min);
  n.buttons.push_back(button("OK", FocusDismiss{}, true));
  if (todo) n.buttons.push_back(button("Done", FocusDone{todo->id}));
  n.buttons.push_back(button("5 more minutes", FocusExtend{5}));
  out.push_back(std::move(n));
}

void add_due_reminders(std::vector<Nudge>& out, const BuddyBook& book, std::uint64_t now) {
  for (const Reminder& r : book.reminders) {
    // A reminder due exactly now is shown.
    if (r.due_at > now) continue;
    Nudge n;
    n.key = {NudgeKind::Reminder, r.id};
    n.icon = NudgeIcon::Bell;
    n.title = "Reminder";
    n.text = r.text;
    n.since = r.due_at;
    n.buttons = {button("Done", DoneReminder{r.id}, true), button("In 10 minutes", SnoozeReminder{r.id, 10})};
    out.push_back(std::move(n));
  }
}

void add_routine(std::vector<Nudge>& out, Routine which, const RoutineConfig& config, const RoutineDay& day,
                 const ClockSnapshot& clock) {
  // The snooze ends at snooze_until itself, as only earlier times are held back. A finished
  // routine stays hidden even while its window is open.
  if (!config.enabled || !routine_window_open(config.time, clock.minute_of_day) || day.finished ||
      clock.now_secs < day.snooze_until)
    return;
  const bool morning = which == Routine::Morning;
  Nudge n;
  n.key = {morning ? NudgeKind::Morning : NudgeKind::Evening, 0};
  n.icon = morning ? NudgeIcon::Sun : NudgeIcon::Moon;
  n.title = morning ? "Good morning!" : "Good evening";
  n.steps = routine_steps(config, day);
  if (!n.steps.empty())
    n.text = morning ? "Your morning routine:" : "Time to wind down:";
  else
    n.text = morning ? "Rise and shine! Have a good day." : "Time to wind down for the night.";
  // Steps decide the label first: with any steps it is "All done", without them "Thanks!" in the
  // morning and "Good night" in the evening.
  n.buttons = {button(!n.steps.empty() ? "All done" : morning ? "Thanks!" : "Good night", RoutineDone{which}, true),
               button("Later", RoutineLater{which})};
  out.push_back(std::move(n));
}

void add_water(std::vector<Nudge>& out, const BuddyBook& book, const WaterConfig& water, const ClockSnapshot& clock,
               const LocaleFacts& locale) {
  const std::uint32_t drunk = drunk_today(book);
  const std::optional<std::uint64_t> due =
      next_water_due(water, drunk, book.water_base, book.water_snooze, clock.now_secs, clock.minute_of_day);
  // No due time means no nudge; a due time equal to now already counts.
  if (!due || clock.now_secs < *due) return;
  Nudge n;
  n.key = {NudgeKind::Water, 0};
  n.icon = NudgeIcon::Drop;
  n.title = "Water break";
  n.text = "Time for some water. " + format_water_progress(drunk, water, locale) + " so far today.";
  // Label and action take the same size from the settings, so the amount on the button is the
  // amount logged.
  n.buttons = {
      button(water_button_label("Glass", water.glass_ml, water.glass_ml, water.unit, locale), DrinkAction{water.glass_ml},
             true),
      button(water_button_label("Bottle", water.bottle_ml, water.glass_ml, water.unit, locale),
             DrinkAction{water.bottle_ml}),
      button("Later", WaterLater{})};
  out.push_back(std::move(n));
}

// "59 min", "1 h 1 min", "2 h".
std::string at_it_for(std::uint64_t e) {
  if (e < 3600) return fmt::format("{} min", e / 60);
  // Minutes are cut and not rounded: 3660 seconds give "1 h 1 min", and 7259 give "2 h".
  const std::uint64_t h = e / 3600, m = e / 60 % 60;
  return m != 0 ? fmt::format("{} h {} min", h, m) : fmt::format("{} h", h);
}

void add_screen_break(std::vector<Nudge>& out, const BuddyBook& book, const BreakConfig& breaks, std::uint64_t now) {
  const std::uint64_t since = book.breaks.since;
  // A since of 0 counts as no running stretch. The now < since test must precede the subtraction,
  // which is unsigned and would wrap to a huge span. With after_min 50 and since 1000, the nudge
  // can first appear at 4000.
  if (!std::holds_alternative<FocusIdle>(book.focus.state) || !breaks.enabled || since == 0 || now < since ||
      now - since < breaks.after_min * 60ull || now < book.breaks.snooze_until)
    return;
  Nudge n;
  n.key = {NudgeKind::Break, 0};
  n.icon = NudgeIcon::Coffee;
  n.title = "Time for a break";
  n.text = "You've been at it for " + at_it_for(now - since) + ". Stand up, stretch, rest your eyes.";
  n.buttons = {button("Take 5 min", BreakTake{}, true), button("Later", BreakLater{})};
  out.push_back(std::move(n));
}

void add_habits(std::vector<Nudge>& out, const BuddyBook& book, const std::vector<habits::HabitDue>& habits,
                const ClockSnapshot& clock) {
  // Both sides use the 04:00 scale, so a 23:30 reminder (1170) still counts as passed at 00:30
  // (1230).
  const std::uint16_t minute = buddy_day_minute(clock.minute_of_day);
  for (const habits::HabitDue& h : habits) {
    // The check that a reminder exists comes before it is dereferenced; a habit without one is
    // never prompted.
    if (!h.due || h.done || !h.reminder || minute < buddy_day_minute(*h.reminder)) continue;
    if (auto snooze = book.habit_snooze.find(h.id); snooze != book.habit_snooze.end() && clock.now_secs < snooze->second)
      continue;
    Nudge n;
    n.key = {NudgeKind::Habit, h.id};
    n.icon = NudgeIcon::Bead;
    n.title = "A bead for today";
    if (h.target <= 1) {
      n.text = "Time for " + h.name + ".";
      n.buttons = {button("Done", HabitSet{h.id, h.target}, true), button("Later", HabitLater{h.id}),
                   button("Not today", HabitSkip{h.id})};
    } else {
      n.text = fmt::format("{}: {} of {} {} today.", h.name, h.count, h.target, h.unit.empty() ? "so far" : h.unit);
      // Stops at 65535, where adding one would wrap the count to 0.
      const std::uint16_t more = h.count == std::numeric_limits<std::uint16_t>::max() ? h.count : h.count + 1;
      n.buttons = {button("+1", HabitSet{h.id, more}, true), button("All done", HabitSet{h.id, h.target}),
                   button("Later", HabitLater{h.id}), button("Not today", HabitSkip{h.id})};
    }
    out.push_back(std::move(n));
  }
}

}  // namespace

// Shifts the clock so that the day starts at 04:00: 240 becomes 0, 239 becomes 1439 and midnight
// becomes 1200. The remainder folds inputs of 1440 and above back into one day.
std::uint16_t buddy_day_minute(std::uint16_t minute_of_day) {
  const unsigned m = minute_of_day % 1440u;
  return static_cast<std::uint16_t>(m >= 240 ? m - 240 : m + 1200);
}

// The window lasts 180 minutes but ends by 04:00. A 22:00 routine maps to 1080 and closes at 1260,
// which is 01:00; a 02:00 one maps to 1320, its end is capped at 1440, and it stays open for two
// hours.
bool routine_window_open(std::uint16_t time, std::uint16_t minute_of_day) {
  const unsigned m = buddy_day_minute(minute_of_day), t = buddy_day_minute(time);
  return m >= t && m < std::min(t, 1260u) + 180;
}

// Steps are matched by their text, in the order of the settings. Two steps with the same text are
// ticked together, and a ticked text no longer in the settings is left out.
std::vector<NudgeStep> routine_steps(const RoutineConfig& config, const RoutineDay& day) {
  std::vector<NudgeStep> steps;
  steps.reserve(config.steps.size());
  for (const std::string& step : config.steps)
    steps.push_back({step, std::find(day.done.begin(), day.done.end(), step) != day.done.end()});
  return steps;
}

// Sums in 64 bits and caps the result at the 32-bit maximum, so a large total cannot wrap to a
// small one.
std::uint32_t drunk_today(const BuddyBook& book) {
  std::uint64_t sum = 0;
  for (const Drink& d : book.drinks) sum += d.ml;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<Nudge> collect_nudges(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                                  const LocaleFacts& locale, bool away, const std::vector<habits::HabitDue>& habits) {
  std::vector<Nudge> out;
  add_finished_timers(out, book);
  add_focus_prompt(out, book, settings);
  add_due_reminders(out, book, clock.now_secs);
  // Timers, focus prompts and reminders come through even when the user is away or focusing; the
  // routines, water, breaks and habits below wait.
  if (away || is_focusing(book.focus)) return out;
  add_routine(out, Routine::Morning, settings.morning, book.morning, clock);
  add_routine(out, Routine::Evening, settings.evening, book.evening, clock);
  add_water(out, book, settings.water, clock, locale);
  add_screen_break(out, book, settings.breaks, clock.now_secs);
  add_habits(out, book, habits, clock);
  return out;
}

// True for the kinds that can have several nudges at once. Equality, hashing and the JSON key all
// ask this, so they agree on when the id matters.
bool has_id(NudgeKind kind) {
  return kind == NudgeKind::Timer || kind == NudgeKind::Reminder || kind == NudgeKind::Habit;
}

std::string_view nudge_icon_name(NudgeIcon icon) { return kIconNames[static_cast<std::size_t>(icon)]; }

// Needs an exact match; an unknown name gives nullopt instead of a default icon.
std::optional<NudgeIcon> nudge_icon_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kIconNames.size(); ++i)
    if (kIconNames[i] == name) return static_cast<NudgeIcon>(i);
  return std::nullopt;
}

// For kinds without an id the number is ignored, so two Water keys are equal whatever their ids
// hold.
bool NudgeKey::operator==(const NudgeKey& other) const {
  return kind == other.kind && (!has_id(kind) || id == other.id);
}

Json write_nudge_key(const NudgeKey& key) {
  Json j = Json::object();
  j["kind"] = std::string(kKindNames[static_cast<std::size_t>(key.kind)]);
  if (has_id(key.kind)) j["id"] = key.id;
  return j;
}

Json write_nudge(const Nudge& n) {
  Json steps = Json::array();
  // A braced list of pairs that start with a string becomes a JSON object, not an array.
  for (const NudgeStep& s : n.steps) steps.push_back(Json{{"label", s.label}, {"done", s.done}});
  Json buttons = Json::array();
  for (const NudgeButton& b : n.buttons)
    buttons.push_back(Json{{"label", b.label}, {"action", write_buddy_action(b.action)}, {"primary", b.primary}});
  Json j = Json::object();
  j["key"] = write_nudge_key(n.key);
  j["icon"] = std::string(nudge_icon_name(n.icon));
  j["title"] = n.title;
  j["text"] = n.text;
  // since is written as null when absent, so the key is always there.
  j["since"] = n.since ? Json(*n.since) : Json(nullptr);
  j["steps"] = std::move(steps);
  j["buttons"] = std::move(buttons);
  return j;
}

}  // namespace tumbleden::buddy

std::size_t std::hash<tumbleden::buddy::NudgeKey>::operator()(const tumbleden::buddy::NudgeKey& key) const noexcept {
  // Equal keys hash alike: the id only counts for the kinds that carry one.
  const std::uint64_t id = tumbleden::buddy::has_id(key.kind) ? key.id : 0;
  // The kind sits above the low 32 bits, so ids that fit in 32 bits cannot run into it, and timer
  // 7 and reminder 7 give different inputs to the hash.
  return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.kind) << 32 | id);
}
