// notes.json as found on disk: any bytes either read as a book or are refused with a reason; a book
// that reads is written, reads back equal, and is written again to the same bytes. Storing a note
// into it keeps it writable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "habits/note_book.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<habits::NoteBook> book = habits::parse_notes_file(bytes);
  if (!book) return 0;
  const std::string once = habits::write_notes_file(*book);
  Result<habits::NoteBook> back = habits::parse_notes_file(once);
  if (!back || !(*back == *book)) __builtin_trap();
  if (habits::write_notes_file(*back) != once) __builtin_trap();
  // A new note never takes an id a note holds.
  Result<habits::NoteSaved> saved = habits::store_note(*back, std::nullopt, "new", 1);
  if (saved) {
    std::size_t holders = 0;
    for (const habits::Note& n : back->notes) holders += n.id == saved->note.id;
    if (holders != 1) __builtin_trap();
  }
  if (!habits::parse_notes_file(habits::write_notes_file(*back))) __builtin_trap();
  return 0;
}
