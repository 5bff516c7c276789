#include "habits/notes.hpp"

#include "pages/command.hpp"
#include "pages/events.hpp"
#include "app/state.hpp"
#include "base/args.hpp"
#include "base/clock.hpp"

namespace tumbleden::habits {

json::Json notes_list(const CommandContext& ctx) {
  const std::vector<Note> notes = ctx.state.notes.lock()->notes;
  json::Json::array_t out;
  out.reserve(notes.size());
  for (const Note& note : notes) out.push_back(note_to_json(note));
  return json::Json(std::move(out));
}

Result<json::Json> notes_save(const CommandContext& ctx, std::optional<std::uint32_t> id, std::string text) {
  // The capture box and the glances may call this command too; an id from them could overwrite any
  // note, so only the manager names one.
  const bool from_manager = ctx.window == "manager";
  if (id && !from_manager) return make_error(invalid_args_text("id", "notes_save", "only the manager window edits a note"));
  auto book = ctx.state.notes.lock();
  Result<NoteSaved> saved = store_note(*book, id, text, now_unix_seconds());
  if (!saved) return make_error(saved.error());
  json::Json note = note_to_json(saved->note);
  if (saved->changed) {
    // Under the lock, so the files reach the saver in the order of the changes.
    save_notes_file(ctx.state.paths.notes, *book);
    if (!from_manager) emit_json(ctx.app, "manager", "notes-changed", note);
  }
  return note;
}

void notes_delete(const CommandContext& ctx, std::uint32_t id) {
  auto book = ctx.state.notes.lock();
  if (delete_notes(*book, id)) save_notes_file(ctx.state.paths.notes, *book);
}

}  // namespace tumbleden::habits
