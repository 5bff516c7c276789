/*
 * Walks a JSON text with one cursor and hands out values as the caller asks for them, checking
 * strictness on the way. peek names the next value from its first byte; the container calls open a
 * frame and step through it, and scalar, text or skip consume one value. All of them share the
 * cursor, the count of open frames and a fault flag that stays set once raised. A caller loops on
 * next_key or next_item, consumes exactly one value each time they answer true, and lets the
 * answer false close the container. The free functions at the end pair this reader with the tree
 * parser's errors and value readers.
 */
#include "base/json_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/encoding.hpp"

namespace tumbleden::json {
namespace {

// Bytes a string holds as they are: not a quote, a backslash, a control character or past ASCII.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Answers -1 for a byte that is no hexadecimal digit, which hex4 passes on as its own refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at s[i..i+4), or -1.
long hex4(std::string_view s, std::size_t i) {
  // The bound is checked first, so a text ending inside an escape is refused and not read past.
  // "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233.
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Writes one to four bytes by the size of cp. 0xe9 takes the second branch: 0xc0 | 3 and 0x80 |
// 0x29, the bytes c3 a9. No surrogate may come in; string_token refuses lone ones and decode joins
// pairs first.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// A number's text as a double, rounded as the shared reader rounds it.
double to_double(std::string_view token) {
  double d = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  // Both tests matter: the error code catches a value out of range, the end pointer a token read
  // only in part. strtod needs a terminated string, hence the copy below.
  if (ec == std::errc() && end == token.data() + token.size()) return d;
  // Out of range: strtod gives the infinity or the tiny value it rounds to.
  const std::string copy(token);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

Reader::Reader(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") bad_ = true;
}

// Answers false so that a step can end with "return fail()". Nothing clears the flag again, not
// even reset.
bool Reader::fail() {
  bad_ = true;
  return false;
}

void Reader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

// Moves over whitespace but leaves the value itself unread, so it can be asked repeatedly. The
// kind rests on the first byte alone: a "t" answers boolean, and literal later checks the whole
// word. Running out of text is a fault, since a value was due.
Reader::Kind Reader::peek() {
  if (bad_) return Kind::bad;
  skip_ws();
  if (pos_ >= text_.size()) {
    fail();
    return Kind::bad;
  }
  switch (text_[pos_]) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::string;
    case 't':
    case 'f':
      return Kind::boolean;
    case 'n':
      return Kind::null;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::number;
      fail();
      return Kind::bad;
  }
}

// Expects the cursor on the opening bracket, which the callers have seen through peek. With
// max_depth 2, "[[" opens and a third bracket is a fault.
bool Reader::open(bool object, bool repeats) {
  if (open_ + 1 > max_depth_) return fail();
  ++pos_;
  // Closing a container only lowers open_, so its frame stays and is used again with the memory
  // its key list has grown. A new frame may move the others: hold no Frame reference across this
  // call.
  if (frames_.size() <= open_) frames_.emplace_back();
  Frame& f = frames_[open_++];
  f.object = object;
  f.first = true;
  f.repeats = repeats;
  f.keys.clear();
  if (!f.many.empty()) f.many.clear();
  return true;
}

bool Reader::begin_object(bool repeats_replace) {
  // Any other kind sets the fault, so a caller that accepts several kinds must peek before it
  // begins a container.
  if (peek() != Kind::object) return fail();
  return open(true, repeats_replace);
}

bool Reader::begin_array() {
  if (peek() != Kind::array) return fail();
  return open(false, false);
}

// Answers false when the key was already seen in the innermost open object. Only views are stored,
// so the bytes must outlive the frame: they lie in the text or in keys_.
bool Reader::add_key(std::string_view key) {
  Frame& f = frames_[open_ - 1];
  // A set with something in it means the keys have moved there. Up to 15 keys are compared one by
  // one; the 16th moves them all, and from then on the insertion itself tells whether the key is
  // new.
  if (!f.many.empty()) return f.many.insert(key).second;
  for (std::string_view k : f.keys)
    if (k == key) return false;
  f.keys.push_back(key);
  // Large maps (a hero for each pet) look their keys up by hash.
  if (f.keys.size() == 16) {
    f.many.insert(f.keys.begin(), f.keys.end());
    f.keys.clear();
  }
  return true;
}

bool Reader::next_key(std::string_view& key) {
  if (bad_ || open_ == 0) return fail();
  Frame& f = frames_[open_ - 1];
  skip_ws();
  if (pos_ >= text_.size()) return fail();
  char c = text_[pos_];
  // Tested before any comma is taken, so "{}" and "{"a":1}" close here, while in "{"a":1,}" the
  // brace after the comma meets the quote test below and is refused.
  if (c == '}') {
    ++pos_;
    --open_;
    return false;
  }
  if (!f.first) {
    if (c != ',') return fail();
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return fail();
    c = text_[pos_];
  }
  f.first = false;
  if (c != '"') return fail();
  std::string_view raw;
  bool escaped = false;
  if (!string_token(raw, escaped)) return false;
  if (escaped) {
    // A deque leaves its elements in place when it grows at the end, which keeps the views given
    // out earlier valid, even those of short strings stored inside the string object.
    keys_.emplace_back();
    decode(raw, keys_.back());
    key = keys_.back();
  } else {
    key = raw;
  }
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != ':') return fail();
  ++pos_;
  if (!f.repeats && !add_key(key)) return fail();
  return true;
}

bool Reader::next_item() {
  if (bad_ || open_ == 0) return fail();
  Frame& f = frames_[open_ - 1];
  skip_ws();
  if (pos_ >= text_.size()) return fail();
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --open_;
    return false;
  }
  // The first element needs no comma. In "[,1]" this still answers true, and the fault is raised
  // when the value is read and peek meets the comma.
  if (f.first) {
    f.first = false;
    return true;
  }
  if (c != ',') return fail();
  // Whatever follows the comma is left to the next value read, so the bracket in "[1,]" becomes a
  // fault there.
  ++pos_;
  return true;
}

// Checks a string from its opening quote and gives the bytes between the quotes with escapes still
// in them. The cursor moves only on success. escaped tells the caller whether raw can be used as
// it is or must go through decode.
bool Reader::string_token(std::string_view& raw, bool& escaped) {
  const std::string_view s = text_;
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  escaped = false;
  for (;;) {
    while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= s.size()) return fail();
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') break;
    if (c == '\\') {
      escaped = true;
      if (i + 1 >= s.size()) return fail();
      switch (s[i + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          i += 2;
          continue;
        case 'u': {
          const long cp = hex4(s, i + 2);
          // A low surrogate is valid only after a high one, and that case is consumed below, so
          // one met here stands alone.
          if (cp < 0 || (cp >= 0xdc00 && cp <= 0xdfff)) return fail();
          i += 6;
          if (cp >= 0xd800 && cp <= 0xdbff) {
            // A high surrogate is followed by its low half.
            if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u') return fail();
            const long low = hex4(s, i + 2);
            if (low < 0xdc00 || low > 0xdfff) return fail();
            i += 6;
          }
          continue;
        }
        default:
          return fail();
      }
    }
    if (c < 0x20) return fail();
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) return fail();
    i += len;
  }
  raw = s.substr(start, i - start);
  pos_ = i + 1;
  return true;
}

// Trusts that string_token has accepted raw: it looks past each backslash and uses hex4's answers
// without testing them. The result is never longer than raw, as six escape bytes become at most
// three and a pair's twelve become four, so one reserve is enough.
void Reader::decode(std::string_view raw, std::string& out) const {
  out.clear();
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\') {
      const std::size_t next = raw.find('\\', i);
      const std::size_t end = next == std::string_view::npos ? raw.size() : next;
      out.append(raw.substr(i, end - i));
      i = end;
      continue;
    }
    const char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = static_cast<std::uint32_t>(hex4(raw, i));
        i += 4;
        if (cp >= 0xd800 && cp <= 0xdbff) {
          // i stands on the low half's backslash; the 2 steps over it and the "u", and the 6 below
          // covers that whole escape.
          const auto low = static_cast<std::uint32_t>(hex4(raw, i + 2));
          i += 6;
          // Each half carries ten bits. For d83d and de00: 0x10000 + (0x3d << 10) + 0x200 =
          // 0x1f600.
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(out, cp);
        break;
      }
      default: out += e;  // '"', '\\', '/'
    }
  }
}

bool Reader::literal(std::string_view word) {
  // compare cuts its range at the end of the text, so a shortened "tru" simply differs from the
  // word.
  if (text_.compare(pos_, word.size(), word) != 0) return fail();
  pos_ += word.size();
  return true;
}

bool Reader::number_token(std::string_view& token, bool& integer) {
  const std::string_view s = text_;
  std::size_t i = pos_;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero ends the integer part. "012" gives the token "0", and the step after it refuses
  // the "1" left over.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return fail();
  }
  integer = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integer = false;
    // At least one digit must follow the point, and likewise the exponent mark, so "1." and "1e"
    // are refused.
    if (!digits()) return fail();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integer = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return fail();
  }
  token = s.substr(pos_, i - pos_);
  pos_ = i;
  return true;
}

// Consumes one value whatever its kind. A fault also comes back as null, so only ok() tells it
// from a null in the text.
Json Reader::scalar() {
  switch (peek()) {
    case Kind::null:
      literal("null");
      return nullptr;
    case Kind::boolean:
      if (text_[pos_] == 't') {
        literal("true");
        return true;
      }
      literal("false");
      return false;
    case Kind::number: {
      std::string_view token;
      bool integer = false;
      if (!number_token(token, integer)) return nullptr;
      // Integers that fit keep their kind; a wider one is read as a double, as the shared reader does.
      if (integer && token[0] == '-') {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
        if (ec == std::errc() && end == token.data() + token.size()) return n;
      } else if (integer) {
        // 18446744073709551615 still fits here; one more is out of range and falls through to the
        // double below.
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
        if (ec == std::errc() && end == token.data() + token.size()) return n;
      }
      const double d = to_double(token);
      // A number such as 1e400 rounds to infinity, which is refused.
      if (!std::isfinite(d)) {
        fail();
        return nullptr;
      }
      return d;
    }
    case Kind::string: {
      std::string s;
      text(s);
      return Json(std::move(s));
    }
    case Kind::array:
      skip();
      return Json::array();
    case Kind::object:
      skip();
      return Json::object();
    default:
      return nullptr;
  }
}

bool Reader::text(std::string& out) {
  // Another kind of value is left unread without a fault, and out is left as it was, so the caller
  // can go on with scalar.
  if (peek() != Kind::string) return false;
  std::string_view raw;
  bool escaped = false;
  if (!string_token(raw, escaped)) return false;
  if (escaped)
    decode(raw, out);
  else
    out.assign(raw);
  return true;
}

// Checks nested content as strictly as a real read, repeated keys included. The recursion ends
// because open refuses to pass max_depth_, and a fault makes each enclosing loop stop.
void Reader::skip() {
  switch (peek()) {
    case Kind::object: {
      if (!open(true, false)) return;
      std::string_view key;
      while (next_key(key)) skip();
      return;
    }
    case Kind::array:
      if (!open(false, false)) return;
      while (next_item()) skip();
      return;
    case Kind::string: {
      std::string_view raw;
      bool escaped = false;
      string_token(raw, escaped);
      return;
    }
    case Kind::number: {
      std::string_view token;
      bool integer = false;
      if (!number_token(token, integer)) return;
      // Only a fraction, an exponent or an integer of hundreds of digits can be past a double's range.
      if ((!integer || token.size() > 300) && !std::isfinite(to_double(token))) fail();
      return;
    }
    case Kind::boolean:
      literal(text_[pos_] == 't' ? "true" : "false");
      return;
    case Kind::null:
      literal("null");
      return;
    default:
      return;
  }
}

// The array is consumed by counting. To read its elements afterwards, take a mark first and reset
// to it. After a fault the number covers only what was passed.
std::size_t Reader::count_items() {
  if (!begin_array()) return 0;
  std::size_t n = 0;
  while (next_item()) {
    skip();
    ++n;
  }
  return n;
}

void Reader::find_members(std::span<const std::string_view> keys, std::span<std::optional<Mark>> at) {
  if (!begin_object()) return;
  std::string_view key;
  // Repeated keys are faults here, so a name is met at most once. Entries for names that never
  // come keep the value they had.
  while (next_key(key)) {
    for (std::size_t i = 0; i < keys.size() && i < at.size(); ++i)
      if (keys[i] == key) at[i] = mark();
    skip();
  }
}

bool Reader::finish() {
  if (bad_) return false;
  skip_ws();
  // The tree reader's lexer takes a NUL byte for the end of the text.
  return pos_ == text_.size() || text_[pos_] == '\0' || fail();
}

// Whitespace goes first, so pos is the value's first byte.
Reader::Mark Reader::mark() {
  skip_ws();
  return {pos_, open_};
}

// Restores the position and nesting depth only; a fault found since then remains.
void Reader::reset(Mark m) {
  pos_ = m.pos;
  open_ = m.open;
}

std::optional<std::string> strict_fault(std::string_view text, const ParseOptions& options) {
  // Parses the whole text again into a tree. read_strict comes here only after a failed read, so a
  // good file does not pay for it.
  Result<Json> r = parse_strict(text, options);
  if (r) return std::nullopt;
  return r.error();
}

namespace stream {

Result<std::string> read_text(Reader& r) {
  // A string is taken directly, without a Json around it. Other kinds go through scalar so that
  // the shared reader words the error.
  if (r.peek() == Reader::Kind::string) {
    std::string s;
    if (r.text(s)) return s;
  }
  return json::read_text(r.scalar());
}

// In these readers scalar consumes the value before it is judged, so the cursor is past it even
// when the result is an error.
Result<bool> read_bool(Reader& r) { return json::read_bool(r.scalar()); }
Result<double> read_f64(Reader& r) { return json::read_f64(r.scalar()); }
Result<std::uint8_t> read_u8(Reader& r) { return json::read_u8(r.scalar()); }
Result<std::uint16_t> read_u16(Reader& r) { return json::read_u16(r.scalar()); }
Result<std::uint32_t> read_u32(Reader& r) { return json::read_u32(r.scalar()); }
Result<std::uint64_t> read_u64(Reader& r) { return json::read_u64(r.scalar()); }
Result<std::int32_t> read_i32(Reader& r) { return json::read_i32(r.scalar()); }

}  // namespace stream

}  // namespace tumbleden::json
