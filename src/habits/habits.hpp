#pragma once
// Habits (habits.json) and quick notes (notes.json).
#include <filesystem>
#include <string_view>

#include "core/kept_record.hpp"

namespace tumbleden::habits {

struct HabitBook : KeptRecord {};
struct NoteBook : KeptRecord {};

Result<HabitBook> parse_habits_file(std::string_view bytes);
void save_habits_file(const std::filesystem::path& path, const HabitBook& book);
Result<NoteBook> parse_notes_file(std::string_view bytes);
void save_notes_file(const std::filesystem::path& path, const NoteBook& book);

}  // namespace tumbleden::habits
