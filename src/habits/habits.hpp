#pragma once
// Habits (habits.json): the habits with their dated plans, rest days and counts, and the portrait craft.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/spans.hpp"

namespace tumbleden {
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::habits {

using Date = std::chrono::sys_days;

// Days after Monday: 0 Monday .. 6 Sunday.
unsigned weekday_of(Date d);

enum class ScheduleKind : std::uint8_t { Daily = 0, Days = 1, Weekly = 2 };

// Which days a plan asks for. `mask` (bit 0 Monday .. bit 6 Sunday) counts only for Days, `times`
// only for Weekly; the other stays 0.
struct Schedule {
  ScheduleKind kind = ScheduleKind::Daily;
  std::uint8_t mask = 0;
  std::uint8_t times = 0;
  bool operator==(const Schedule&) const = default;
};

struct Plan {
  std::string from;  // day key of its first day
  Schedule schedule;
  std::uint16_t target = 1;  // a stored 0 counts as 1 wherever a plan is used
  bool operator==(const Plan&) const = default;
};

// One day's count in a habit's log.
struct DayCount {
  Date day;
  std::uint16_t count = 0;
  bool operator==(const DayCount&) const = default;
};

struct Habit {
  std::uint32_t id = 0;
  std::string name, icon, colour, unit;
  std::vector<Plan> plans;                // oldest first
  std::optional<std::uint16_t> reminder;  // minute of the day
  std::string created;                    // day key
  std::optional<std::string> archived;    // day key
  // Both in day order, each day once, held as dates in one block: judging reads every day of five
  // years for each habit, and neither a tree walk nor a key parse per day fits its budget.
  std::vector<DayCount> log;
  std::vector<Date> rests;
  bool operator==(const Habit&) const = default;
};

struct BeadPattern {
  std::vector<std::string> rows;     // "." empty, "a".."z" a palette entry
  std::vector<std::string> palette;  // "#rrggbb"
  bool operator==(const BeadPattern&) const = default;
};

struct Portrait {
  std::uint32_t id = 0;
  std::string pet_key, pet_name;
  BeadPattern pattern;
  std::uint16_t per = 0;  // beads for every habit day done
  std::string started;
  bool operator==(const Portrait&) const = default;
};

struct FinishedPortrait {
  std::uint32_t id = 0;
  std::string pet_name;
  BeadPattern pattern;
  std::string started, finished;
  bool operator==(const FinishedPortrait&) const = default;
};

struct Craft {
  std::optional<Portrait> portrait;
  std::vector<FinishedPortrait> shelf;  // most recently framed first
  std::uint32_t next_id = 0;
  bool operator==(const Craft&) const = default;
};

struct HabitBook {
  std::vector<Habit> habits;
  std::uint32_t next_id = 0;
  std::string seen;  // the habits' today at the last change
  Craft craft;
  bool operator==(const HabitBook&) const = default;
};

inline constexpr std::string_view kTarget = "tumbleden_lib::habits";

// habits.json: one object; unknown keys skipped, a known key given twice, a wrong type or a number
// out of range fails the whole file. A day given twice in a log keeps the later count. Log and rest
// keys that are no day keys are checked like the others and then dropped, as the load tidy would.
Result<HabitBook> parse_habits_file(std::string_view bytes);
// A schedule as habits.json and the editor give it: "kind" exactly "daily", "days" with `mask` or
// "weekly" with `times`; other keys skipped.
Result<Schedule> read_schedule(const json::Json& value);
// The saver's read-back check.
bool is_valid_habits_json(std::string_view bytes);
// The pretty text of habits.json, keys in write order; fails only on text that is not UTF-8.
Result<std::string> write_habit_book_pretty(const HabitBook& book);
// Hands the book to the state-file writer; call with the habits lock held.
void save_habits_file(const std::filesystem::path& path, const HabitBook& book);

// The habits' today: the later of `seen` and the clock's day. A `seen` more than 2 days ahead of the
// clock is a clock that once ran ahead; it is logged once and the clock's day taken, or every
// check-in of the real day would be refused for a year.
std::chrono::year_month_day habits_today(std::string_view seen, std::string_view clock_day);

// The load tidy, once at start-up: drops zero counts, undated and too-old (over 1830 days) log days
// and rests, dates undated habits, keeps dated plans sorted (one daily plan when none is left) and
// lifts nextId above every id. Writes nothing.
void tidy_habit_book(HabitBook& book, std::chrono::year_month_day today);

// Start-up: habits.json read with the state files' recovery (a damaged file set aside, its backup or
// the empty book used), then tidied for the habits' today of the clock's day.
HabitBook load_habits_file(const std::filesystem::path& path, std::string_view clock_day);

// The count logged for a day, 0 when none.
std::uint16_t logged_count(const Habit& habit, Date day);
// Sets a day's count; 0 removes the day from the log.
void set_logged_count(Habit& habit, Date day, std::uint16_t count);
bool is_rest(const Habit& habit, Date day);
void set_rest(Habit& habit, Date day, bool rest);

// The first habit with that id, or "That habit isn't there any more."
Result<Habit*> find_habit(std::vector<Habit>& habits, std::uint32_t id);

// A day the set and rest actions may touch: not after today, at most 370 days back.
Result<Date> check_change_day(std::string_view key, std::chrono::year_month_day today);

// One active habit as today sees it.
struct HabitDue {
  std::uint32_t id = 0;
  std::string name, icon, colour, unit;
  std::optional<std::uint16_t> reminder;  // minute of the day
  std::uint16_t count = 0;
  std::uint16_t target = 1;
  bool done = false;  // count reached target
  bool due = false;   // scheduled today and not rested
  bool operator==(const HabitDue&) const = default;
};

// The rows of the habits not archived, in the book's order, for the habits' today of the clock day.
// Cheap enough for every round of the buddy thread: today and the current week only.
std::vector<HabitDue> list_habits_due_today(const HabitBook& book, Weekday week_start, std::string_view clock_day);

// The tray's check-in: toggles a yes/no habit or counts one more. Fails "That habit isn't there any
// more." for an id that names no habit. The check-in itself judges and tells every window, which the
// assembly knows: it sets the hook at start.
Result<void> check_in_habit_from_tray(shell::App& app, std::uint32_t id);
void set_tray_check_in_hook(std::function<Result<void>(shell::App&, std::uint32_t)> hook);

}  // namespace tumbleden::habits
