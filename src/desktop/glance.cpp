#include "desktop/glance.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "buddy/clock.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

RoutineToday routine_of(const buddy::RoutineDay& kept, const RoutineConfig& config) {
  RoutineToday r;
  // A step counts as ticked when its text is among the day's ticked texts.
  for (const std::string& step : config.steps)
    r.steps.push_back({step, std::find(kept.done.begin(), kept.done.end(), step) != kept.done.end()});
  r.finished = kept.finished;
  return r;
}

Json routine_json(const RoutineToday& r) {
  Json steps = Json::array();
  for (const buddy::NudgeStep& s : r.steps) steps.push_back(Json{{"label", s.label}, {"done", s.done}});
  return Json{{"steps", std::move(steps)}, {"finished", r.finished}, {"due", r.due}};
}

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

std::string_view phase_name(FocusPhase p) {
  switch (p) {
    case FocusPhase::Break:
      return "break";
    case FocusPhase::LongBreak:
      return "longBreak";
    case FocusPhase::Focus:
      break;
  }
  return "focus";
}

}  // namespace

TodayView today_from_book(const buddy::BuddyBook& book, const Settings& settings, std::string_view day) {
  TodayView v;
  const bool today = book.day == day;
  if (today)
    for (const buddy::Drink& d : book.drinks) {
      v.water.drinks.push_back({d.id, d.at, d.ml});
      v.water.ml += d.ml;
    }
  for (const buddy::Reminder& r : book.reminders) v.reminders.push_back({r.id, r.text, r.due_at});
  for (const buddy::Todo& t : book.todos)
    v.todos.push_back({t.id, t.text, t.done, t.focus_secs, t.focus_rounds, t.done_at});
  const buddy::RoutineDay none;
  v.morning = routine_of(today ? book.morning : none, settings.morning);
  v.evening = routine_of(today ? book.evening : none, settings.evening);
  if (today) {
    v.focus.rounds = book.focus.rounds;
    v.focus.minutes = static_cast<std::uint32_t>(std::min<std::uint64_t>(book.focus.focused_secs / 60, UINT32_MAX));
  }
  for (const buddy::Timer& t : book.timers) v.timers.push_back({t.id, t.label, t.secs, t.ends_at, t.left, t.done});
  return v;
}

TodayView build_today_view(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  const Settings settings = state->settings.copy();
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  auto book = state->buddy.lock();
  return today_from_book(*book, settings, clock.day);
}

Glance finish_today_view(shell::App& app, TodayView view) {
  Glance g;
  g.buddy = view;
  g.locale = locale_facts();
  auto state = app.try_state<AppState>();
  if (!state) return g;
  Settings settings = state->settings.copy();
  g.water = settings.water;
  g.focus_min = settings.focus.work_min;
  if (settings.time.glance) g.time = first_weekday_of(settings.time.week_start, g.locale);
  if (settings.habits.glance)
    g.habits = habits::list_habits_due_today(*state->habits.lock(), first_weekday_of(settings.time.week_start, g.locale),
                                             buddy::read_buddy_clock().day);
  return g;
}

Json write_todos(const std::vector<TodoRow>& todos) {
  Json out = Json::array();
  for (const TodoRow& t : todos)
    out.push_back(Json{{"id", t.id},
                       {"text", t.text},
                       {"done", t.done},
                       {"focusSecs", t.focus_secs},
                       {"focusRounds", t.focus_rounds},
                       {"doneAt", t.done_at}});
  return out;
}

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
  for (const DrinkRow& d : v.water.drinks) drinks.push_back(Json{{"id", d.id}, {"at", d.at}, {"ml", d.ml}});
  Json reminders = Json::array();
  for (const ReminderRow& r : v.reminders)
    reminders.push_back(Json{{"id", r.id}, {"text", r.text}, {"dueAt", r.due_at}});
  Json timers = Json::array();
  for (const TimerRow& t : v.timers)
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
  Json j = Json::object();
  j["water"] = Json{{"ml", v.water.ml},
                    {"drinks", std::move(drinks)},
                    {"next", or_null(v.water.next)},
                    {"paceMl", or_null(v.water.pace_ml)}};
  j["reminders"] = std::move(reminders);
  j["todos"] = write_todos(v.todos);
  j["morning"] = routine_json(v.morning);
  j["evening"] = routine_json(v.evening);
  j["focus"] = Json{{"phase", v.focus.phase ? Json(phase_name(*v.focus.phase)) : Json(nullptr)},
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
  j["time"] = g.time ? Json(static_cast<int>(*g.time)) : Json(nullptr);
  Json habits = Json::array();
  for (const HabitDue& h : g.habits) habits.push_back(write_habit_row(h));
  j["habits"] = std::move(habits);
  return j;
}

std::optional<LiveStatus> pick_notch_panel(const TodayView&) { return std::nullopt; }

}  // namespace tumbleden::desktop
