#include "habits/habits.hpp"

#include "base/persist.hpp"

namespace tumbleden::habits {

Result<HabitBook> parse_habits_file(std::string_view bytes) { return parse_kept_record<HabitBook>(bytes, "HabitBook"); }

void save_habits_file(const std::filesystem::path& path, const HabitBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_habits_file));
}

std::vector<HabitDue> list_habits_due_today(const HabitBook&, const Settings&, std::string_view) { return {}; }

// No habit is listed in the tray yet, so no id names one that can be checked in.
Result<void> check_in_habit_from_tray(shell::App&, std::uint32_t) {
  return make_error("That habit isn't there any more.");
}

}  // namespace tumbleden::habits
