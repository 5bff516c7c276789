#include "base/json_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/encoding.hpp"

namespace tumbleden::json {
namespace {

// Bytes written as they are inside a string: not a quote, a backslash or a control character.
constexpr std::array<bool, 256> kAsIs = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// ",\n" and the indent of the deepest records, for before_value to cut from.
constexpr std::array<char, 66> kBreak = [] {
  std::array<char, 66> t{};
  t.fill(' ');
  t[0] = ',';
  t[1] = '\n';
  return t;
}();

}  // namespace

void PrettyWriter::grow(std::size_t n) { out_.resize(std::max(2 * out_.size(), len_ + n)); }

void PrettyWriter::next_line() {
  // A comma unless first, the line break and the indent, in one piece.
  const bool first = first_.back();
  first_.back() = false;
  if (compact_) {
    if (!first) put(',');
    return;
  }
  const std::size_t spaces = 2 * first_.size();
  const std::size_t head = first ? 1 : 2;
  const char* from = kBreak.data() + 2 - head;
  if (spaces <= kBreak.size() - 2) {
    // A copy of fixed size is a few moves; the bytes past the indent are written over next.
    char* at = room(kBreak.size());
    std::memcpy(at, from, kBreak.size() - 1);
    len_ -= kBreak.size() - head - spaces;
  } else {
    put(std::string_view(from, head));
    std::memset(room(spaces), ' ', spaces);
  }
}

PrettyWriter& PrettyWriter::key(std::string_view k) {
  before_value();
  quoted(k);
  put(compact_ ? std::string_view(":") : std::string_view(": "));
  after_key_ = true;
  return *this;
}

void PrettyWriter::open(char c) {
  before_value();
  put(c);
  first_.push_back(true);
}

void PrettyWriter::close(char c) {
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty && !compact_) {
    put('\n');
    std::memset(room(2 * first_.size()), ' ', 2 * first_.size());
  }
  put(c);
}

void PrettyWriter::quoted(std::string_view s) {
  // Most texts need no escape: copied as they are scanned, with room for both quotes.
  char* at = room(s.size() + 2);
  *at++ = '"';
  unsigned high = 0;  // any byte past ASCII sets its top bit here
  std::size_t i = 0;
  for (; i < s.size() && kAsIs[static_cast<unsigned char>(s[i])]; ++i) {
    high |= static_cast<unsigned char>(s[i]);
    at[i] = s[i];
  }
  if (i < s.size()) {
    len_ -= s.size() + 1 - i;
    escaped(s.substr(i), high);
  } else {
    at[i] = '"';
  }
  if ((high & 0x80) && !is_utf8(s)) bad_text_ = true;
}

void PrettyWriter::escaped(std::string_view s, unsigned& high) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = i;
    while (end < s.size() && kAsIs[static_cast<unsigned char>(s[end])]) high |= static_cast<unsigned char>(s[end++]);
    put(s.substr(i, end - i));
    if (end == s.size()) break;
    const auto c = static_cast<unsigned char>(s[end]);
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\f': put("\\f"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\t': put("\\t"); break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        put(std::string_view(u, sizeof u));
      }
    }
    i = end + 1;
  }
  put('"');
}

void PrettyWriter::real(double d) {
  if (!std::isfinite(d)) return null();
  // The shared writer's own shortest form, so both print a number alike.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

Result<std::string> PrettyWriter::finish() && {
  if (bad_text_) return make_error("text that is not UTF-8");
  out_.resize(len_);
  return std::move(out_);
}

}  // namespace tumbleden::json
