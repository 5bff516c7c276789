/*
 * Parses the habits and notes files into books and saves them, each save handing over its own
 * file's parser as the test of whether bytes read back.
 */
#include "habits/mod.hpp"

#include "persist.hpp"

namespace tumbleden::habits {

Result<HabitBook> parse_habits_file(std::string_view bytes) { return parse_kept_record<HabitBook>(bytes, "HabitBook"); }

void save_habits_file(const std::filesystem::path& path, const HabitBook& book) {
  // Only book.fields is handed over, so a change must be in there to be written.
  persist::save_state_file(path, book.fields, [](std::string_view b) { return parse_habits_file(b).ok(); });
}

Result<NoteBook> parse_notes_file(std::string_view bytes) { return parse_kept_record<NoteBook>(bytes, "NoteBook"); }

void save_notes_file(const std::filesystem::path& path, const NoteBook& book) {
  persist::save_state_file(path, book.fields, [](std::string_view b) { return parse_notes_file(b).ok(); });
}

}  // namespace tumbleden::habits
