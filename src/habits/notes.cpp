#include "habits/notes.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "base/clock.hpp"
#include "app/dispatch.hpp"
#include "base/encoding.hpp"
#include "app/events.hpp"
#include "app/state.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();

std::uint32_t plus_one(std::uint64_t id) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(id + 1, kMaxId)); }

std::uint64_t number_or_zero(const Json& v) { return v.is_number_unsigned() ? v.get<std::uint64_t>() : 0; }

// A note's id as read: the "id" member, or the first element of the array form.
std::optional<std::uint64_t> note_id(const Json& note) {
  if (note.is_object() && note.contains("id") && note["id"].is_number_unsigned())
    return note["id"].get<std::uint64_t>();
  if (note.is_array() && !note.empty() && note[0].is_number_unsigned()) return note[0].get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace

Result<NoteSaved> store_note(NoteBook& book, std::optional<std::uint32_t> id, const std::string& text,
                             std::uint64_t now) {
  if (text.size() > kMaxNoteBytes) return make_error("That note is too long to save. Split it into smaller notes.");
  // The page's text always is UTF-8; anything else could not be written back.
  if (lossy_utf8(text) != text) return make_error("That note has characters that can't be saved.");
  Json& b = book.fields;
  if (!b.contains("notes") || b["notes"].is_null()) b["notes"] = Json::array();
  Json& notes = b["notes"];
  if (!notes.is_array()) return make_error("Your notes couldn't be read, so nothing was saved.");
  const std::uint64_t next = number_or_zero(b.value("nextId", Json(0)));

  if (id) {
    for (Json& note : notes) {
      if (note_id(note) != *id) continue;
      if (note.is_array() && note.size() == 4)
        note = Json{{"id", note[0]}, {"text", note[1]}, {"created", note[2]}, {"updated", note[3]}};
      if (!note.is_object()) continue;
      if (note.value("text", Json()) == Json(text)) return NoteSaved{note, false};
      note["text"] = text;
      note["updated"] = now;
      return NoteSaved{note, true};
    }
  }
  if (notes.size() >= kMaxNotes)
    return make_error(fmt::format("You have {} notes already. Delete some to make room.", kMaxNotes));
  std::uint32_t new_id;
  if (id) {
    new_id = *id;
  } else {
    std::uint64_t top = next;
    std::set<std::uint64_t> used;
    for (const Json& note : notes)
      if (auto n = note_id(note)) {
        top = std::max<std::uint64_t>(top, plus_one(*n));
        used.insert(*n);
      }
    new_id = static_cast<std::uint32_t>(std::min<std::uint64_t>(top, kMaxId));
    // At the top of the range: the lowest id no note holds (there are far fewer notes than ids).
    if (used.contains(new_id))
      for (new_id = 0; used.contains(new_id); ++new_id) {
      }
  }
  Json note = {{"id", new_id}, {"text", text}, {"created", now}, {"updated", now}};
  notes.push_back(note);
  b["nextId"] = std::max<std::uint64_t>(next, plus_one(new_id));
  return NoteSaved{note, true};
}

Result<json::Json> notes_save(const CommandContext& ctx, std::optional<std::uint32_t> id, std::string text) {
  auto book = ctx.state.notes.lock();
  Result<NoteSaved> saved = store_note(*book, id, text, now_unix_seconds());
  if (!saved) return make_error(saved.error());
  if (saved->changed) {
    save_notes_file(ctx.state.paths.notes, *book);
    if (ctx.window != "manager") emit_json(ctx.app, "manager", "notes-changed", saved->note);
  }
  return saved->note;
}

}  // namespace tumbleden::habits
