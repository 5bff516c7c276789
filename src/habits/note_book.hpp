#pragma once
// Quick notes as kept in notes.json, and the changes the note commands make to them. Pure: no lock,
// no window; the commands (habits/notes) hold the lock and save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::habits {

inline constexpr std::size_t kMaxNoteBytes = 262144;
inline constexpr std::size_t kMaxNotes = 2000;

struct Note {
  std::uint32_t id = 0;
  std::string text;
  std::uint64_t created = 0;  // Unix seconds
  std::uint64_t updated = 0;
  bool operator==(const Note&) const = default;
};

struct NoteBook {
  std::vector<Note> notes;   // in the order they were made
  std::uint32_t next_id = 0;  // the lowest id a new note may take
  bool operator==(const NoteBook&) const = default;
};

// notes.json: an object {notes, nextId} or an array [notes, nextId]; a note is an object with all
// four keys or an array of its four values. Unknown keys are skipped.
Result<NoteBook> parse_notes_file(std::string_view bytes);
// The file's pretty text, the form parse_notes_file reads (nothing for a text that is not UTF-8,
// which no note read or stored can hold).
std::string write_notes_file(const NoteBook& book);
// Hands notes.json to the saver, checked by reading it back. Never waits for the disk.
void save_notes_file(const std::filesystem::path& path, const NoteBook& book);
// notes.json at launch, with the writer's recovery; notes left blank are dropped in memory only.
NoteBook load_notes_file(const std::filesystem::path& path);
// Drops the notes whose text is empty or only Unicode white space.
void drop_blank_notes(NoteBook& book);

// The compact form pages receive.
json::Json note_to_json(const Note& note);

struct NoteSaved {
  Note note;
  bool changed = false;  // false: the note already had this text, nothing to write or tell
};

// Creates or updates one note; on failure the book is unchanged.
Result<NoteSaved> store_note(NoteBook& book, std::optional<std::uint32_t> id, const std::string& text,
                             std::uint64_t now);
// Removes every note with the id; answers whether one was there.
bool delete_notes(NoteBook& book, std::uint32_t id);

}  // namespace tumbleden::habits
