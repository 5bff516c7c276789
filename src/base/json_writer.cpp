#include "base/json_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The top bit of each of eight bytes that is below 0x20, a double quote or a backslash. A flagged
// byte above a true one may be a false one (a borrow), never the lowest.
std::uint64_t escape_bits(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
  return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs;
}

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
  // Long texts (the notes, on every debounced save) go through here: scanned many bytes at a time,
  // the runs between escapes copied whole, in pieces of at most 4 KiB so room for the worst case (six
  // bytes for each) stays small.
  constexpr std::size_t kPiece = 4096;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  put('"');
  std::uint64_t high = 0;  // any byte past ASCII sets a top bit here
  for (std::size_t from = 0; from < s.size();) {
    const std::size_t n = std::min(kPiece, s.size() - from);
    const char* p = s.data() + from;
    char* const begin = room(6 * n);
    char* out = begin;
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i;
#if defined(__SSE2__)
      bool found = false;
      while (j + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        // Unsigned v < 0x20 as a signed compare, the top bit flipped on both sides.
        const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))),
                                               _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80)));
        const __m128i marks = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
        high |= static_cast<unsigned>(_mm_movemask_epi8(v)) ? kHighs : 0;
        if (const int m = _mm_movemask_epi8(marks)) {
          j += static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
          found = true;
          break;
        }
        j += 16;
      }
      if (!found)
#endif
      while (j + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + j, 8);
        high |= w;
        if (const std::uint64_t m = escape_bits(w)) {
          j += static_cast<std::size_t>(std::countr_zero(m)) / 8;  // the lowest flagged byte is a true one
          break;
        }
        j += 8;
      }
      if (j + 8 > n)
        while (j < n && kAsIs[static_cast<unsigned char>(p[j])]) high |= static_cast<unsigned char>(p[j++]);
      std::memcpy(out, p + i, j - i);
      out += j - i;
      if (j == n) break;
      const auto c = static_cast<unsigned char>(p[j]);
      *out++ = '\\';
      switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        default: {
          constexpr char kHex[] = "0123456789abcdef";
          const char u[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          std::memcpy(out, u, sizeof u);
          out += sizeof u;
        }
      }
      i = j + 1;
    }
    len_ -= 6 * n - static_cast<std::size_t>(out - begin);
    from += n;
  }
  put('"');
  if ((high & kHighs) && !is_utf8(s)) bad_text_ = true;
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
