#pragma once
// The Today glance: the day companion's snapshot with what the glance panel needs besides it,
// as the notch island and the flyout receive it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buddy/book.hpp"
#include "buddy/nudge.hpp"

#include "base/json.hpp"
#include "base/spans.hpp"
#include "desktop/notch.hpp"
#include "habits/habits.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// The day companion's part of the glance: what its book holds for today.
struct DrinkRow {
  std::uint32_t id = 0;
  std::uint64_t at = 0;  // Unix seconds
  std::uint32_t ml = 0;
};
struct WaterToday {
  std::uint64_t ml = 0;
  std::vector<DrinkRow> drinks;
  std::optional<std::uint64_t> next;     // Unix seconds the next drink is due
  std::optional<std::uint64_t> pace_ml;  // what drinking evenly would have reached by now
};
struct ReminderRow {
  std::uint32_t id = 0;
  std::string text;
  std::uint64_t due_at = 0;
};
struct TodoRow {
  std::uint32_t id = 0;
  std::string text;
  bool done = false;
  std::uint64_t focus_secs = 0;
  std::uint32_t focus_rounds = 0;
  std::uint64_t done_at = 0;
};
struct RoutineToday {
  std::vector<buddy::NudgeStep> steps;
  bool finished = false;
  bool due = false;
};
enum class FocusPhase : std::uint8_t { Focus, Break, LongBreak };
struct FocusToday {
  std::optional<FocusPhase> phase;
  bool paused = false;
  std::optional<std::uint64_t> ends_at;
  std::uint64_t left = 0;
  std::uint32_t rounds = 0;
  std::uint32_t minutes = 0;
  std::optional<std::uint32_t> todo;
};
struct TimerRow {
  std::uint32_t id = 0;
  std::string label;
  std::uint32_t secs = 0;
  std::optional<std::uint64_t> ends_at;  // none while paused
  std::uint64_t left = 0;
  bool done = false;
};
struct StopwatchToday {
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint64_t> since;  // Unix ms while running
  std::vector<std::uint64_t> laps;
};
struct AtComputer {
  std::uint64_t since = 0;
  std::uint32_t break_after_min = 0;
};
struct TodayView {
  WaterToday water;
  std::vector<ReminderRow> reminders;
  std::vector<TodoRow> todos;
  RoutineToday morning, evening;
  FocusToday focus;
  std::vector<TimerRow> timers;
  StopwatchToday stopwatch;
  std::optional<AtComputer> at_computer;
  std::uint32_t waiting = 0;
  std::vector<buddy::NudgeKey> missed;
};

using habits::HabitDue;

struct Glance {
  TodayView buddy;
  WaterConfig water;
  std::uint16_t focus_min = 25;
  LocaleFacts locale;
  std::optional<Weekday> time;  // the first day of the period rings; none: no rings
  std::vector<HabitDue> habits;
};

TodayView build_today_view(shell::App& app);
Glance finish_today_view(shell::App& app, TodayView view);

// What the buddy book holds for today.
TodayView today_from_book(const buddy::BuddyBook& book, const Settings& settings, std::string_view day);

// {"water", "reminders", "todos", "morning", "evening", "focus", "timers", "stopwatch", "atComputer",
// "waiting", "missed"}.
json::Json write_buddy_glance(const TodayView& view);
// [{"id", "text", "done", "focusSecs", "focusRounds", "doneAt"}]
json::Json write_todos(const std::vector<TodoRow>& todos);
// The minute of the day a habit's nudge is due, or null.
json::Json write_habit_reminder(const std::optional<std::uint16_t>& minute);
// {"id", "name", "icon", "colour", "unit", "count", "target", "done", "due", "reminder"}
json::Json write_habit_row(const HabitDue& habit);
// {"buddy", "water", "focusMin", "locale", "time", "habits"}.
json::Json write_glance(const Glance& glance);

// What the notch's ears show for a day: a focus phase, else the timer that ends first, else a
// running stopwatch.
std::optional<LiveStatus> pick_notch_panel(const TodayView& view);

}  // namespace desktop
}  // namespace tumbleden
