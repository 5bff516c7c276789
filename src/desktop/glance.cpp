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

Weekday first_day_of(WeekStart start, const LocaleFacts& locale) {
  switch (start) {
    case WeekStart::Monday:
      return Weekday::Monday;
    case WeekStart::Sunday:
      return Weekday::Sunday;
    case WeekStart::Saturday:
      return Weekday::Saturday;
    case WeekStart::System:
      break;
  }
  return locale.first_weekday;
}

using buddy::record_flag;
using buddy::record_member;

template <class N>
std::optional<N> whole(const Json& record, std::string_view key, std::size_t index) {
  const Json* v = record_member(record, key, index);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  const std::uint64_t n = v->get<std::uint64_t>();
  if (n > std::numeric_limits<N>::max()) return std::nullopt;
  return static_cast<N>(n);
}

std::optional<std::string> text(const Json& record, std::string_view key, std::size_t index) {
  const Json* v = record_member(record, key, index);
  return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

const Json& list(const Json& book, std::string_view key) {
  static const Json kEmpty = Json::array();
  auto it = book.find(std::string(key));
  return it != book.end() && it->is_array() ? *it : kEmpty;
}

RoutineToday routine_of(const Json& book, std::string_view key, const RoutineConfig& config, bool today) {
  RoutineToday r;
  const Json none = Json::object();
  auto it = book.find(std::string(key));
  const Json& kept = today && it != book.end() && it->is_object() ? *it : none;
  const Json& done = list(kept, "done");
  for (std::size_t i = 0; i < config.steps.size(); ++i) {
    bool ticked = false;
    for (const Json& d : done) ticked = ticked || (d.is_number_unsigned() && d.get<std::uint64_t>() == i);
    if (i < done.size() && done[i].is_boolean()) ticked = done[i].get<bool>();
    r.steps.push_back({config.steps[i], ticked});
  }
  r.finished = record_flag(kept, "finished", 1);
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

TodayView today_from_book(const Json& book, const Settings& settings, std::string_view day) {
  TodayView v;
  if (!book.is_object()) return v;
  const std::optional<std::string> book_day = text(book, "day", 0);
  const bool today = book_day && *book_day == day;
  if (today) {
    for (const Json& d : list(book, "drinks")) {
      auto id = whole<std::uint32_t>(d, "id", 0);
      auto at = whole<std::uint64_t>(d, "at", 1);
      auto ml = whole<std::uint32_t>(d, "ml", 2);
      if (!id || !at || !ml) continue;
      v.water.drinks.push_back({*id, *at, *ml});
      v.water.ml += *ml;
    }
  }
  for (const Json& r : list(book, "reminders")) {
    auto id = whole<std::uint32_t>(r, "id", 0);
    auto words = text(r, "text", 1);
    auto due = whole<std::uint64_t>(r, "dueAt", 2);
    if (id && words && due) v.reminders.push_back({*id, *words, *due});
  }
  for (const Json& t : list(book, "todos")) {
    auto id = whole<std::uint32_t>(t, "id", 0);
    auto words = text(t, "text", 1);
    if (!id || !words) continue;
    v.todos.push_back({*id, *words, record_flag(t, "done", 2), whole<std::uint64_t>(t, "focusSecs", 3).value_or(0),
                       whole<std::uint32_t>(t, "focusRounds", 4).value_or(0),
                       whole<std::uint64_t>(t, "doneAt", 5).value_or(0)});
  }
  v.morning = routine_of(book, "morning", settings.morning, today);
  v.evening = routine_of(book, "evening", settings.evening, today);
  if (today)
    if (auto focus = book.find("focus"); focus != book.end() && focus->is_object()) {
      v.focus.rounds = whole<std::uint32_t>(*focus, "rounds", 0).value_or(0);
      v.focus.minutes = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(whole<std::uint64_t>(*focus, "focusedSecs", 0).value_or(0) / 60, UINT32_MAX));
    }
  for (const Json& t : list(book, "timers")) {
    auto id = whole<std::uint32_t>(t, "id", 0);
    auto secs = whole<std::uint32_t>(t, "secs", 2);
    if (!id || !secs) continue;
    TimerRow row{*id,
                 text(t, "label", 1).value_or(""),
                 *secs,
                 whole<std::uint64_t>(t, "endsAt", 3),
                 whole<std::uint64_t>(t, "left", 4).value_or(*secs),
                 record_flag(t, "done", 5)};
    v.timers.push_back(std::move(row));
  }
  return v;
}

TodayView build_today_view(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  const Settings settings = state->settings.copy();
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  auto book = state->buddy.lock();
  return today_from_book(book->fields, settings, clock.day);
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
  if (settings.time.glance) g.time = first_day_of(settings.time.week_start, g.locale);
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
