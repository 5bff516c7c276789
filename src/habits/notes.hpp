#pragma once
// Quick notes: notes_save, the one way pages add or change a note.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "habits/note_book.hpp"

namespace tumbleden {
struct CommandContext;
}

namespace tumbleden::habits {

inline constexpr std::size_t kMaxNoteBytes = 262144;
inline constexpr std::size_t kMaxNotes = 2000;

struct NoteSaved {
  json::Json note;
  bool changed = false;
};

// Creates or updates one note in the book; on failure the book is unchanged.
Result<NoteSaved> store_note(NoteBook& book, std::optional<std::uint32_t> id, const std::string& text,
                             std::uint64_t now);

// Page command notes_save {id, text}: stores, saves notes.json and tells the manager when another
// window made the change.
Result<json::Json> notes_save(const CommandContext& ctx, std::optional<std::uint32_t> id, std::string text);

}  // namespace tumbleden::habits
