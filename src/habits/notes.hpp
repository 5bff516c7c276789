#pragma once
// The note commands: notes_list, notes_save and notes_delete, each under the notes lock.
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

// Every note in stored order, compact.
json::Json notes_list(const CommandContext& ctx);

// Stores a new note (no id) or changes one (the manager only: other windows only add notes), saves
// notes.json, and tells the manager when another window made the change.
Result<json::Json> notes_save(const CommandContext& ctx, std::optional<std::uint32_t> id, std::string text);

// Removes every note with the id; notes.json is written only when one was there.
void notes_delete(const CommandContext& ctx, std::uint32_t id);

}  // namespace tumbleden::habits
