#pragma once
// buddy.json: the day companion's whole book, its records, the strict reader and the exact writer.
// Every record is read from an object (keys in any order, unknown keys dropped) or from an array of
// its values by position, and written as an object with every key in declaration order.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::buddy {

struct Drink {
  std::uint32_t id = 0;
  std::uint64_t at = 0;  // Unix seconds
  std::uint32_t ml = 0;
  bool operator==(const Drink&) const = default;
};

struct Reminder {
  std::uint32_t id = 0;
  std::string text;
  std::uint64_t due_at = 0;  // Unix seconds
  bool operator==(const Reminder&) const = default;
};

struct Todo {
  std::uint32_t id = 0;
  std::string text;
  bool done = false;
  std::uint64_t focus_secs = 0;
  std::uint32_t focus_rounds = 0;
  std::uint64_t done_at = 0;  // Unix seconds; 0 while not done
  bool operator==(const Todo&) const = default;
};

struct RoutineDay {
  std::vector<std::string> done;  // texts of the steps ticked off today
  bool finished = false;
  bool greeted = false;
  std::uint64_t snooze_until = 0;
  bool operator==(const RoutineDay&) const = default;
};

enum class FocusPhase : std::uint8_t { Focus, Break, LongBreak };

struct FocusIdle {
  bool operator==(const FocusIdle&) const = default;
};
struct FocusRunning {
  FocusPhase phase = FocusPhase::Focus;
  std::uint64_t ends_at = 0;
  bool operator==(const FocusRunning&) const = default;
};
struct FocusPaused {
  FocusPhase phase = FocusPhase::Focus;
  std::uint64_t left = 0;
  bool operator==(const FocusPaused&) const = default;
};
using FocusState = std::variant<FocusIdle, FocusRunning, FocusPaused>;

struct BreakStarted {
  bool long_break = false;
  bool operator==(const BreakStarted&) const = default;
};
struct BreakOver {
  bool operator==(const BreakOver&) const = default;
};
using Prompt = std::variant<BreakStarted, BreakOver>;

struct PromptAt {
  Prompt prompt = BreakOver{};
  std::uint64_t at = 0;
  bool operator==(const PromptAt&) const = default;
};

struct FocusBook {
  FocusState state = FocusIdle{};
  std::uint32_t rounds = 0;
  std::optional<PromptAt> prompt;
  std::uint64_t focused_secs = 0;
  std::uint64_t counted_to = 0;  // focus time of a running phase is counted up to here
  std::optional<std::uint32_t> todo;
  std::uint64_t todo_secs = 0;
  std::uint32_t todo_rounds = 0;
  bool operator==(const FocusBook&) const = default;
};

struct Timer {
  std::uint32_t id = 0;
  std::string label;
  std::uint32_t secs = 0;
  std::optional<std::uint64_t> ends_at;  // none while paused
  std::uint64_t left = 0;
  bool done = false;
  bool operator==(const Timer&) const = default;
};

struct Stopwatch {
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint64_t> since;  // Unix milliseconds while running
  std::vector<std::uint64_t> laps;
  bool operator==(const Stopwatch&) const = default;
};

struct BreakBook {
  std::uint64_t since = 0;
  std::uint64_t snooze_until = 0;
  bool operator==(const BreakBook&) const = default;
};

struct DayRecord {
  std::string day;
  std::uint32_t focus_rounds = 0;
  std::uint32_t focus_minutes = 0;
  std::uint32_t water_ml = 0;
  std::uint32_t water_goal_ml = 0;
  std::optional<bool> morning;
  std::optional<bool> evening;
  std::uint32_t reminders_done = 0;
  std::uint32_t tasks_done = 0;
  std::vector<Todo> tasks;
  bool operator==(const DayRecord&) const = default;
};

struct BuddyBook {
  std::string day;  // empty in a book that never had a day
  std::vector<Drink> drinks;
  std::uint32_t next_drink = 0;
  std::uint64_t water_base = 0;
  std::uint64_t water_snooze = 0;
  std::vector<Reminder> reminders;
  std::uint32_t next_id = 0;
  std::vector<Todo> todos;
  std::uint32_t next_todo = 0;
  RoutineDay morning;
  RoutineDay evening;
  FocusBook focus;
  std::vector<Timer> timers;
  std::uint32_t next_timer = 0;
  Stopwatch stopwatch;
  std::uint32_t reminders_done = 0;
  std::uint32_t tasks_done = 0;
  std::vector<Todo> finished;
  BreakBook breaks;
  std::map<std::uint32_t, std::uint64_t> habit_snooze;  // habit id → held back until
  std::vector<DayRecord> history;
  bool operator==(const BuddyBook&) const = default;
};

// The whole text of buddy.json (or its backup); the first error fails it, with its place appended.
Result<BuddyBook> parse_buddy_file(std::string_view bytes);
bool is_valid_buddy_json(std::string_view bytes);

// The text of buddy.json: the book in the state-file form (fails only on text that is not UTF-8).
Result<std::string> serialize_buddy_book(const BuddyBook& book);
// The compact array of day records (the history, then today's when given) as buddy_stats answers it:
// each record in its state-file form.
Result<std::string> write_day_records(const std::vector<DayRecord>& history, const DayRecord* today);

std::string_view phase_word(FocusPhase phase);

}  // namespace tumbleden::buddy
