/*
 * Builds the snapshot of the day, writes it as JSON and passes it to the manager window, the notch
 * and the flyout. build_today_view gathers the buddy part, finish_today_view adds settings, locale
 * and habits, and the write functions turn the result into messages. The sync functions read their
 * target's state under its lock, release it, and only then build and send a glance. Finishing
 * takes the habits lock itself, so it must be called without it.
 */
#include "desktop/glance.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "buddy/clock.hpp"
#include "buddy/day.hpp"
#include "desktop/flyout.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

Json routine_json(const buddy::RoutineToday& r) {
  Json steps = Json::array();
  for (const buddy::NudgeStep& s : r.steps) steps.push_back(Json{{"label", s.label}, {"done", s.done}});
  return Json{{"steps", std::move(steps)}, {"finished", r.finished}, {"due", r.due}};
}

template <class T>
Json or_null(const std::optional<T>& v) {
  // An absent value becomes an explicit null, so its key stays in the message.
  return v ? Json(*v) : Json(nullptr);
}

Json glance_message(shell::App& app, const TodayView& view) {
  return Json{{"type", "glance"}, {"glance", write_glance(finish_today_view(app, view))}};
}

}  // namespace

TodayView build_today_view(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  // One copy serves the whole build, so a settings change meanwhile cannot mix two week starts or
  // goals in one view.
  const Settings settings = state->settings.copy();
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  const LocaleFacts& locale = locale_facts();
  // The habits lock is released before the buddy lock is taken.
  const std::vector<HabitDue> habits =
      habits::list_habits_due_today(*state->habits.lock(), first_weekday_of(settings.time.week_start, locale), clock.day);
  TodayView view;
  {
    // Held until the view is complete, so all of its buddy data comes from one state of the book.
    auto book = state->buddy.lock();
    std::optional<buddy::BuddyBook> moved;
    view = buddy::build_buddy_today(buddy::book_on_day(*book, settings, clock, moved), settings, clock, locale,
                                    state->away.load(), habits);
  }
  // Attached once the buddy lock is released.
  return buddy::attach_delivery_list(state->missed_nudges, std::move(view));
}

Glance finish_today_view(shell::App& app, TodayView view) {
  Glance g;
  // The view and locale go in before the state check, so without a state the caller still gets
  // them, with defaults for the rest, such as 25 focus minutes.
  g.buddy = view;
  g.locale = locale_facts();
  auto state = app.try_state<AppState>();
  if (!state) return g;
  Settings settings = state->settings.copy();
  g.water = settings.water;
  g.focus_min = settings.focus.work_min;
  // Serves as both switch and value: left empty when the setting is off, which write_glance turns
  // into null.
  if (settings.time.glance) g.time = first_weekday_of(settings.time.week_start, g.locale);
  if (settings.habits.glance)
    g.habits = habits::list_habits_due_today(*state->habits.lock(), first_weekday_of(settings.time.week_start, g.locale),
                                             buddy::read_buddy_clock().day);
  return g;
}

Json write_todos(const std::vector<buddy::Todo>& todos) {
  Json out = Json::array();
  for (const buddy::Todo& t : todos)
    out.push_back(Json{{"id", t.id},
                       {"text", t.text},
                       {"done", t.done},
                       {"focusSecs", t.focus_secs},
                       {"focusRounds", t.focus_rounds},
                       {"doneAt", t.done_at}});
  return out;
}

// Presence decides, not the value: a reminder at minute 0, midnight, is written as 0 and not as
// null.
Json write_habit_reminder(const std::optional<std::uint16_t>& minute) { return or_null(minute); }

Json write_habit_row(const HabitDue& h) {
  return Json{{"id", h.id},         {"name", h.name},
              {"icon", h.icon},     {"colour", h.colour},
              {"unit", h.unit},     {"count", h.count},
              {"target", h.target}, {"done", h.done},
              {"due", h.due},       {"reminder", write_habit_reminder(h.reminder)}};
}

Json write_buddy_glance(const TodayView& v) {
  Json drinks = Json::array();
  for (const buddy::Drink& d : v.water.drinks) drinks.push_back(Json{{"id", d.id}, {"at", d.at}, {"ml", d.ml}});
  Json reminders = Json::array();
  for (const buddy::Reminder& r : v.reminders)
    reminders.push_back(Json{{"id", r.id}, {"text", r.text}, {"dueAt", r.due_at}});
  Json timers = Json::array();
  for (const buddy::Timer& t : v.timers)
    timers.push_back(Json{{"id", t.id},
                          {"label", t.label},
                          {"secs", t.secs},
                          {"endsAt", or_null(t.ends_at)},
                          {"left", t.left},
                          {"done", t.done}});
  Json laps = Json::array();
  for (std::uint64_t lap : v.stopwatch.laps) laps.push_back(lap);
  Json missed = Json::array();
  for (const buddy::NudgeKey& k : v.missed) missed.push_back(buddy::write_nudge_key(k));
  // Every key is set whatever the day holds; empty lists are written as [] and absent values as
  // null, so the shape of the message does not vary.
  Json j = Json::object();
  j["water"] = Json{{"ml", v.water.ml},
                    {"drinks", std::move(drinks)},
                    {"next", or_null(v.water.next)},
                    {"paceMl", or_null(v.water.pace_ml)}};
  j["reminders"] = std::move(reminders);
  j["todos"] = write_todos(v.todos);
  j["morning"] = routine_json(v.morning);
  j["evening"] = routine_json(v.evening);
  // Without a phase only this field and other absent values turn null; the rounds and minutes are
  // still written.
  j["focus"] = Json{{"phase", v.focus.phase ? Json(buddy::phase_word(*v.focus.phase)) : Json(nullptr)},
                    {"paused", v.focus.paused},
                    {"endsAt", or_null(v.focus.ends_at)},
                    {"left", v.focus.left},
                    {"rounds", v.focus.rounds},
                    {"minutes", v.focus.minutes},
                    {"todo", or_null(v.focus.todo)}};
  j["timers"] = std::move(timers);
  j["stopwatch"] =
      Json{{"elapsedMs", v.stopwatch.elapsed_ms}, {"since", or_null(v.stopwatch.since)}, {"laps", std::move(laps)}};
  j["atComputer"] = v.at_computer
                        ? Json{{"since", v.at_computer->since}, {"breakAfterMin", v.at_computer->break_after_min}}
                        : Json(nullptr);
  j["waiting"] = v.waiting;
  j["missed"] = std::move(missed);
  return j;
}

Json write_glance(const Glance& g) {
  Json j = Json::object();
  j["buddy"] = write_buddy_glance(g.buddy);
  j["water"] = serialize_water_config(g.water);
  j["focusMin"] = g.focus_min;
  j["locale"] = write_locale(g.locale);
  // Written as the enum's number, so renumbering Weekday would change the message.
  j["time"] = g.time ? Json(static_cast<int>(*g.time)) : Json(nullptr);
  Json habits = Json::array();
  for (const HabitDue& h : g.habits) habits.push_back(write_habit_row(h));
  j["habits"] = std::move(habits);
  return j;
}

std::optional<LiveStatus> pick_notch_panel(const TodayView& v) {
  if (v.focus.phase) {
    const buddy::NudgeIcon badge =
        *v.focus.phase == buddy::FocusPhase::Focus ? buddy::NudgeIcon::Tomato : buddy::NudgeIcon::Coffee;
    // A paused phase has no end time and carries the time left; a running one carries its end time
    // and 0. Paused with 300 left gives {none, 300}. With the fixed 0, whatever left holds during
    // a running phase cannot make two panels differ in sync_notch_with_buddy.
    return Countdown{v.focus.paused ? std::nullopt : v.focus.ends_at, v.focus.paused ? v.focus.left : 0, badge};
  }
  if (std::optional<buddy::Timer> t = buddy::first_running_timer(v.timers))
    return Countdown{t->ends_at, t->left, buddy::NudgeIcon::Hourglass};
  // A stopwatch with elapsed time but no start moment is not running and shows nothing.
  if (v.stopwatch.since) return Stopwatch{v.stopwatch.elapsed_ms, *v.stopwatch.since};
  return std::nullopt;
}

void emit_buddy_changed(shell::App& app, const TodayView& view) {
  Result<std::string> text = json::to_compact(write_buddy_glance(view));
  // If the view cannot be written as text, nothing is emitted.
  if (text) emit_buddy_changed(app, std::move(text).value());
}

void emit_buddy_changed(shell::App& app, std::string compact_view) {
  app.emit_to("manager", "buddy-changed", std::move(compact_view));
}

void sync_notch_with_buddy(shell::App& app, const TodayView& view) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::optional<LiveStatus> panel = pick_notch_panel(view);
  bool changed = false, open = false;
  {
    // The comparison, the store and the read of the open state share one lock, so they see the
    // same moment. The refresh and the send follow after its release, because building the glance
    // takes other locks.
    auto s = state->notch.lock();
    // Without an island the panel is not stored either, and live keeps its earlier value.
    if (!s->island) return;
    // Must come before the move below, which leaves panel without a dependable value.
    changed = panel != s->live;
    s->live = std::move(panel);
    open = s->open_state == OpenState::Panel;
  }
  if (changed) refresh_notch(app);
  if (open) send_to_notch(app, glance_message(app, view));
}

void sync_flyout_with_buddy(shell::App& app, const TodayView& view) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The temporary lock ends with this condition, so the glance is built and sent without it.
  if (!state->flyout.lock()->shown) return;
  send_flyout_update(app, glance_message(app, view));
}

}  // namespace tumbleden::desktop
