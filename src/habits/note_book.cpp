#include "habits/note_book.hpp"

#include "base/persist.hpp"

namespace tumbleden::habits {

Result<NoteBook> parse_notes_file(std::string_view bytes) { return parse_kept_record<NoteBook>(bytes, "NoteBook"); }

void save_notes_file(const std::filesystem::path& path, const NoteBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_notes_file));
}

}  // namespace tumbleden::habits
