#pragma once
// The changes a user makes to the habit book: the action message (log, rests, archive, order and the
// portrait craft) and its executor, and the editor's draft of one habit. Pure: the caller holds the
// habits lock, saves, judges and tells the windows.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/spans.hpp"
#include "habits/habits.hpp"

namespace tumbleden::habits {

inline constexpr std::size_t kMaxHabits = 48;
inline constexpr std::size_t kMaxActiveHabits = 12;
inline constexpr std::uint16_t kMaxDayCount = 999;

struct SetDay {
  std::uint32_t id = 0;
  std::string day;
  std::uint16_t count = 0;
  bool operator==(const SetDay&) const = default;
};
struct RestDay {
  std::uint32_t id = 0;
  std::string day;
  bool on = false;
  bool operator==(const RestDay&) const = default;
};
struct ArchiveHabit {
  std::uint32_t id = 0;
  bool on = false;
  bool operator==(const ArchiveHabit&) const = default;
};
struct DeleteHabit {
  std::uint32_t id = 0;
  bool operator==(const DeleteHabit&) const = default;
};
struct MoveHabit {
  std::uint32_t id = 0;
  bool up = false;
  bool operator==(const MoveHabit&) const = default;
};
struct StartPortrait {
  std::string pet_key, pet_name;
  BeadPattern pattern;
  bool operator==(const StartPortrait&) const = default;
};
struct FramePortrait {
  bool operator==(const FramePortrait&) const = default;
};
struct DropPortrait {
  bool operator==(const DropPortrait&) const = default;
};
struct Unshelve {
  std::uint32_t id = 0;  // a framed portrait's
  bool operator==(const Unshelve&) const = default;
};

using HabitAction = std::variant<SetDay, RestDay, ArchiveHabit, DeleteHabit, MoveHabit, StartPortrait, FramePortrait,
                                 DropPortrait, Unshelve>;

// {"type", fields...}: every field required (inside "pattern" a missing list is empty), unknown keys
// ignored, integers whole and within their width; or the array [type, fields in order].
Result<HabitAction> read_habit_action(const json::Json& value);
Result<HabitAction> read_arg(const json::Json& value, ArgTag<HabitAction>);

// What the pets do after an action: every pet jumps, then shows the text when there is one.
struct Cheers {
  bool jump = false;
  std::optional<std::string> text;
  bool operator==(const Cheers&) const = default;
};

// Carries out one action on the book for the habits' today, and sets `seen` to it; on failure the
// book is unchanged and the sentence says why.
Result<Cheers> run_habit_action(HabitBook& book, const HabitAction& action, Date today, Weekday week_start,
                                bool cheer);

// The tray's count for a habit due today: a yes/no habit toggles, a counted one goes up by one, never
// past 999.
std::uint16_t tray_check_in_count(const HabitDue& row);

// One habit as the editor sends it.
struct HabitDraft {
  std::optional<std::uint32_t> id;  // none: a new habit
  std::string name, icon, colour, unit;
  Schedule schedule;
  std::uint16_t target = 1;
  std::optional<std::uint16_t> reminder;
  bool operator==(const HabitDraft&) const = default;
};

// The object of its eight keys (id and reminder may be missing or null, unknown keys ignored) or
// the array of its eight values.
Result<HabitDraft> read_habit_draft(const json::Json& value);
Result<HabitDraft> read_arg(const json::Json& value, ArgTag<HabitDraft>);

// Creates or edits the habit, checking the draft in the editor's order, and sets `seen` to today; on
// failure the book is unchanged.
Result<void> save_habit_draft(HabitBook& book, const HabitDraft& draft, Date today);

// A plan starting today added to a habit's plans: nothing when it asks what the newest asks, the
// newest replaced when it also starts today (and dropped when it then repeats the one before), at
// most 32 plans with the oldest always kept.
void push_plan(std::vector<Plan>& plans, Plan plan);

// A PNG file's bytes of 8 B to 8 MiB, or "That isn't a picture.".
Result<std::string_view> read_picture_body(const std::optional<std::string>& body);

}  // namespace tumbleden::habits
