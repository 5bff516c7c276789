#pragma once
// Habits (habits.json). Quick notes are in habits/note_book.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kept_record.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct Settings;
}  // namespace tumbleden

namespace tumbleden::habits {

struct HabitBook : KeptRecord {};

Result<HabitBook> parse_habits_file(std::string_view bytes);
void save_habits_file(const std::filesystem::path& path, const HabitBook& book);
// One active habit as today sees it.
struct HabitDue {
  std::uint32_t id = 0;
  std::string name, icon, colour, unit;
  std::optional<std::uint16_t> reminder;  // minute of the day
  std::uint16_t count = 0;
  std::uint16_t target = 0;
  bool done = false;  // count reached target
  bool due = false;   // scheduled today and not rested
  bool operator==(const HabitDue&) const = default;
};

// The rows for one buddy day, in the book's order. Habits are kept but not yet planned, so none is
// listed.
std::vector<HabitDue> list_habits_due_today(const HabitBook& book, const Settings& settings, std::string_view day);

// The tray's check-in: toggles a yes/no habit or counts one more. Fails "That habit isn't there any
// more." for an id that names no habit.
Result<void> check_in_habit_from_tray(shell::App& app, std::uint32_t id);

}  // namespace tumbleden::habits
