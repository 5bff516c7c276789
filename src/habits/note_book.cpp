#include "habits/note_book.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/members.hpp"
#include "base/read_fault.hpp"
#include "base/persist.hpp"
#include "base/text.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
constexpr std::uint32_t kMaxId = 4294967295u;

// ---- the records' members, in write order -------------------------------------------------------

// name: how errors name the record; array_needs: how many values its array form must hold (0: it
// may stop early, the rest taking their defaults).
template <class T>
struct Record;

template <>
struct Record<Note> {
  static constexpr std::string_view name = "struct Note";
  static constexpr std::size_t array_needs = 4;
  static constexpr auto members =
      std::make_tuple(members::member("id", &Note::id, true), members::member("text", &Note::text, true),
                      members::member("created", &Note::created, true), members::member("updated", &Note::updated, true));
};

template <>
struct Record<NoteBook> {
  static constexpr std::string_view name = "struct NoteBook";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members =
      std::make_tuple(members::member("notes", &NoteBook::notes), members::member("nextId", &NoteBook::next_id));
};

template <class T>
constexpr std::size_t member_count = members::count<decltype(Record<T>::members)>;

// ---- reading ------------------------------------------------------------------------------------

using json::Reader;
using Kind = Reader::Kind;
using members::Err;
using members::fail;
using members::Fail;
using members::store;
using members::under_index;
using members::under_key;

std::string type_error(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

template <class T>
Err read_value(Reader& r, T& out);

Err read_value(Reader& r, std::uint32_t& out) { return store(json::stream::read_u32(r), out); }
Err read_value(Reader& r, std::uint64_t& out) { return store(json::stream::read_u64(r), out); }
Err read_value(Reader& r, std::string& out) { return store(json::stream::read_text(r), out); }

Err read_value(Reader& r, std::vector<Note>& out) {
  if (r.peek() != Kind::array) return fail(type_error(r.scalar(), "a sequence"));
  out.clear();
  r.begin_array();
  for (std::size_t i = 0; r.next_item(); ++i) {
    Note note;
    if (Err e = read_value(r, note)) return under_index(std::move(e), i);
    out.push_back(std::move(note));
  }
  return std::nullopt;
}

template <class T>
Err read_object(Reader& r, T& out) {
  std::array<bool, member_count<T>> seen{};
  r.begin_object();
  std::string_view key;
  while (r.next_key(key)) {
    Err e;
    bool found = false;
    members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
      if (found || member.key != key) return;
      found = true;
      seen[i] = true;
      e = read_value(r, out.*(member.field));
    });
    if (!found) r.skip();
    if (e) return under_key(std::move(e), key);
  }
  Err missing;
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
    if (member.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", member.key));
  });
  return missing;
}

// The array form: its values in member order, counted first so a wrong length is named before any
// value is read.
template <class T>
Err read_positions(Reader& r, T& out) {
  constexpr std::size_t needs = Record<T>::array_needs;
  const Reader::Mark start = r.mark();
  const std::size_t given = r.count_items();
  r.reset(start);
  if (given < needs)
    return fail(fmt::format("invalid length {}, expected {} with {} elements", given, Record<T>::name, needs));
  if (given > member_count<T>) return under_index(fail("trailing characters"), member_count<T>);
  r.begin_array();
  Err e;
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
    if (e || i >= given || !r.next_item()) return;
    e = under_index(read_value(r, out.*(member.field)), i);
  });
  if (!e) r.next_item();  // the closing bracket
  return e;
}

template <class T>
Err read_value(Reader& r, T& out) {
  T record{};
  Err e;
  const Kind kind = r.peek();
  if (kind == Kind::object)
    e = read_object(r, record);
  else if (kind == Kind::array)
    e = read_positions(r, record);
  else
    return fail(type_error(r.scalar(), Record<T>::name));
  if (e) return e;
  out = std::move(record);
  return std::nullopt;
}

// ---- writing ------------------------------------------------------------------------------------

void write_value(json::PrettyWriter& w, std::uint64_t n) { w.number(n); }
void write_value(json::PrettyWriter& w, std::uint32_t n) { w.number(n); }
void write_value(json::PrettyWriter& w, const std::string& s) { w.text(s); }

template <class T>
void write_value(json::PrettyWriter& w, const T& record);

void write_value(json::PrettyWriter& w, const std::vector<Note>& list) {
  w.begin_array();
  for (const Note& n : list) write_value(w, n);
  w.end_array();
}

// The state-file form: keys in table order.
template <class T>
void write_value(json::PrettyWriter& w, const T& record) {
  w.begin_object();
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t) {
    w.key(member.key);
    write_value(w, record.*(member.field));
  });
  w.end_object();
}

std::uint32_t plus_one(std::uint32_t id) { return id == kMaxId ? kMaxId : id + 1; }

// The id of a new note: above nextId and every id when there is room; at the top of the range the
// smallest id no note holds, so an id is never given twice.
std::uint32_t new_note_id(const NoteBook& book) {
  std::uint64_t top = book.next_id;
  for (const Note& n : book.notes) top = std::max<std::uint64_t>(top, std::uint64_t{n.id} + 1);
  if (top <= kMaxId) return static_cast<std::uint32_t>(top);
  std::vector<std::uint32_t> ids;
  ids.reserve(book.notes.size());
  for (const Note& n : book.notes) ids.push_back(n.id);
  std::sort(ids.begin(), ids.end());
  std::uint32_t free = 0;
  for (std::uint32_t id : ids) {
    if (id > free) break;
    if (id == free) ++free;
  }
  return free;  // fewer notes than ids: some id below the top is free
}

}  // namespace

Result<NoteBook> parse_notes_file(std::string_view bytes) {
  return json::read_strict<NoteBook>(bytes, {}, [&](Reader& r) -> Result<NoteBook> {
    NoteBook book;
    if (Err e = read_value(r, book)) {
      const json::ValuePath path(e->path.rbegin(), e->path.rend());
      return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
    }
    return book;
  });
}

namespace {

// Every text was read strictly or checked when it was stored, so the writer's UTF-8 check holds.
Result<std::string> render_notes_file(const NoteBook& book) {
  std::size_t size = 64;
  for (const Note& n : book.notes) size += n.text.size() + n.text.size() / 8 + 128;
  json::PrettyWriter w(size);
  write_value(w, book);
  return std::move(w).finish();
}

}  // namespace

std::string write_notes_file(const NoteBook& book) {
  Result<std::string> text = render_notes_file(book);
  return text ? std::move(*text) : std::string();
}

void save_notes_file(const std::filesystem::path& path, const NoteBook& book) {
  persist::save_state_bytes(path, render_notes_file(book), persist::reads_back_with(parse_notes_file));
}

void drop_blank_notes(NoteBook& book) {
  std::erase_if(book.notes, [](const Note& n) { return trim_white_space(n.text).empty(); });
}

NoteBook load_notes_file(const std::filesystem::path& path) {
  NoteBook book = persist::load_state_file(path, parse_notes_file, NoteBook{});
  drop_blank_notes(book);
  return book;
}

Json note_to_json(const Note& note) {
  Json::object_t out;
  out.reserve(member_count<Note>);
  members::for_each(Record<Note>::members,
                    [&](const auto& member, std::size_t) { out.emplace_back(member.key, note.*(member.field)); });
  return Json(std::move(out));
}

Result<NoteSaved> store_note(NoteBook& book, std::optional<std::uint32_t> id, const std::string& text,
                             std::uint64_t now) {
  // The length is judged first, also for a save that would change nothing.
  if (text.size() > kMaxNoteBytes) return make_error("That note is too long to save. Split it into smaller notes.");
  // Pages always send UTF-8; anything else could not be written back.
  if (lossy_utf8(text) != text) return make_error("That note has characters that can't be saved.");
  const auto too_many = [] {
    return make_error(fmt::format("You have {} notes already. Delete some to make room.", kMaxNotes));
  };
  if (id) {
    auto it = std::find_if(book.notes.begin(), book.notes.end(), [&](const Note& n) { return n.id == *id; });
    if (it != book.notes.end()) {
      if (it->text == text) return NoteSaved{*it, false};
      it->text = text;
      it->updated = now;
      return NoteSaved{*it, true};
    }
    if (book.notes.size() >= kMaxNotes) return too_many();
    book.notes.push_back(Note{*id, text, now, now});
    book.next_id = std::max(book.next_id, plus_one(*id));
    return NoteSaved{book.notes.back(), true};
  }
  if (book.notes.size() >= kMaxNotes) return too_many();
  const std::uint32_t new_id = new_note_id(book);
  book.notes.push_back(Note{new_id, text, now, now});
  book.next_id = std::max(book.next_id, plus_one(new_id));
  return NoteSaved{book.notes.back(), true};
}

bool delete_notes(NoteBook& book, std::uint32_t id) {
  return std::erase_if(book.notes, [&](const Note& n) { return n.id == id; }) > 0;
}

}  // namespace tumbleden::habits
