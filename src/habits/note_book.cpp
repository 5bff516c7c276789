#include "habits/note_book.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "base/encoding.hpp"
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

using members::Err;
using members::fail;
using members::Fail;
using members::store;
using members::under_index;
using members::under_key;

template <class T>
Err read_value(const Json& v, T& out);

Err read_value(const Json& v, std::uint32_t& out) { return store(json::read_u32(v), out); }
Err read_value(const Json& v, std::uint64_t& out) { return store(json::read_u64(v), out); }
Err read_value(const Json& v, std::string& out) { return store(json::read_text(v), out); }

Err read_value(const Json& v, std::vector<Note>& out) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    Note note;
    if (Err e = read_value(v[i], note)) return under_index(std::move(e), i);
    out.push_back(std::move(note));
  }
  return std::nullopt;
}

template <class T>
Err read_object(const Json& v, T& out) {
  std::array<bool, member_count<T>> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    Err e;
    members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
      if (e || member.key != it.key()) return;
      seen[i] = true;
      e = read_value(it.value(), out.*(member.field));
    });
    if (e) return under_key(std::move(e), it.key());
  }
  Err missing;
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
    if (member.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", member.key));
  });
  return missing;
}

template <class T>
Err read_positions(const Json& v, T& out) {
  constexpr std::size_t needs = Record<T>::array_needs;
  if (v.size() < needs)
    return fail(fmt::format("invalid length {}, expected {} with {} elements", v.size(), Record<T>::name, needs));
  if (v.size() > member_count<T>) return under_index(fail("trailing characters"), member_count<T>);
  Err e;
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
    if (e || i >= v.size()) return;
    e = under_index(read_value(v[i], out.*(member.field)), i);
  });
  return e;
}

template <class T>
Err read_value(const Json& v, T& out) {
  T record{};
  Err e;
  if (v.is_object())
    e = read_object(v, record);
  else if (v.is_array())
    e = read_positions(v, record);
  else
    return fail(fmt::format("invalid type: {}, expected {}", json::describe(v), Record<T>::name));
  if (e) return e;
  out = std::move(record);
  return std::nullopt;
}

// ---- writing ------------------------------------------------------------------------------------

// Strings as the JSON writer escapes them; the texts are UTF-8 already (read strictly or checked
// when stored), so the bytes above 0x7f pass as they are. Written by hand and eight bytes at a time
// between escapes: the debounced saves of a typing user write the whole book on the main thread.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of eight bytes is below 0x20, a double quote or a backslash (no false answers of
// "none").
bool any_to_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
  return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs;
}

// Writes the escape of c at p; answers its length.
std::size_t put_escape(char* p, unsigned char c) {
  p[0] = '\\';
  switch (c) {
    case '"': p[1] = '"'; return 2;
    case '\\': p[1] = '\\'; return 2;
    case '\b': p[1] = 'b'; return 2;
    case '\f': p[1] = 'f'; return 2;
    case '\n': p[1] = 'n'; return 2;
    case '\r': p[1] = 'r'; return 2;
    case '\t': p[1] = 't'; return 2;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      p[1] = 'u';
      p[2] = '0';
      p[3] = '0';
      p[4] = kHex[c >> 4];
      p[5] = kHex[c & 15];
      return 6;
    }
  }
}

// Into room made up front (the text and an eighth more), grown only when escapes need more.
void append_text(std::string& out, std::string_view s) {
  std::size_t at = out.size();
  out.resize(at + s.size() + s.size() / 8 + 8);
  out[at++] = '"';
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;  // the start of the bytes not yet copied
  auto copy_run = [&] {
    const auto n = static_cast<std::size_t>(p - run);
    std::memcpy(out.data() + at, run, n);
    at += n;
  };
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!any_to_escape(w)) {
        p += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*p);
    if (needs_escape(c)) {
      copy_run();
      // Room for this escape, the rest of the text and the closing quote.
      const auto needed = at + 6 + static_cast<std::size_t>(end - p) + 1;
      if (needed > out.size()) out.resize(needed + s.size() / 8);
      at += put_escape(out.data() + at, c);
      run = p + 1;
    }
    ++p;
  }
  copy_run();
  out[at++] = '"';
  out.resize(at);
}

void append_pretty(std::string& out, std::uint64_t n, std::size_t) { fmt::format_to(std::back_inserter(out), "{}", n); }
void append_pretty(std::string& out, std::uint32_t n, std::size_t) { fmt::format_to(std::back_inserter(out), "{}", n); }
void append_pretty(std::string& out, const std::string& s, std::size_t) { append_text(out, s); }

template <class T>
void append_pretty(std::string& out, const T& record, std::size_t indent);

void append_pretty(std::string& out, const std::vector<Note>& list, std::size_t indent) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.append(indent + 2, ' ');
    append_pretty(out, list[i], indent + 2);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out.append(indent, ' ');
  out += ']';
}

// The state-file form: two-space indent, keys in table order.
template <class T>
void append_pretty(std::string& out, const T& record, std::size_t indent) {
  out += "{\n";
  members::for_each(Record<T>::members, [&](const auto& member, std::size_t i) {
    out.append(indent + 2, ' ');
    append_text(out, member.key);
    out += ": ";
    append_pretty(out, record.*(member.field), indent + 2);
    out += i + 1 < member_count<T> ? ",\n" : "\n";
  });
  out.append(indent, ' ');
  out += '}';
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
  Result<Json> doc = json::parse_strict(bytes);
  if (!doc) return make_error(doc.error());
  NoteBook book;
  if (Err e = read_value(*doc, book)) {
    const json::ValuePath path(e->path.rbegin(), e->path.rend());
    return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
  }
  return book;
}

std::string write_notes_file(const NoteBook& book) {
  std::size_t size = 64;
  for (const Note& n : book.notes) size += n.text.size() + n.text.size() / 8 + 128;
  std::string out;
  out.reserve(size);
  append_pretty(out, book, 0);
  return out;
}

void save_notes_file(const std::filesystem::path& path, const NoteBook& book) {
  persist::save_state_bytes(path, write_notes_file(book), persist::reads_back_with(parse_notes_file));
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
