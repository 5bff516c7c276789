#pragma once
// The quick notes' file, notes.json.
#include <filesystem>
#include <string_view>

#include "base/kept_record.hpp"

namespace tumbleden::habits {

struct NoteBook : KeptRecord {};

Result<NoteBook> parse_notes_file(std::string_view bytes);
void save_notes_file(const std::filesystem::path& path, const NoteBook& book);

}  // namespace tumbleden::habits
