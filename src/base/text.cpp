/*
 * Cleans names and builds pet ids by decoding UTF-8 into code points, testing each against fixed
 * ranges and encoding those that are kept. Trimming returns a view into the caller's text; the
 * other functions build new strings. make_pet_id and lower_case hand case mapping to ICU. No state
 * is shared between calls.
 */
#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

#include "base/encoding.hpp"

namespace tumbleden {
namespace {

// The Unicode White_Space property.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Control characters and the marks that can reorder what is shown around a name.
bool is_dropped(UChar32 c) {
  // Tabs and line breaks are in this set and also count as white space, so the order of the tests
  // matters: clean_name turns "a\tb" into "ab", while join_words tests white space first and gives
  // "a b".
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_combining_mark(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves i forward itself and yields a negative value for malformed bytes.
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// The unsafe macro checks nothing, so c must be a valid scalar value, as code_points delivers.
void append_utf8(std::string& out, UChar32 c) {
  std::uint8_t buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_plain_id(std::string_view t) {
  if (t.empty() || t.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // An id may not start with "_" or "-": "_cat" is rebuilt as "cat".
  if (!lower_or_digit(t.front())) return false;
  for (char c : t)
    if (!lower_or_digit(c) && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

// The result points into `text` and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
  std::vector<UChar32> cps = code_points(text);
  std::size_t start = 0, end = text.size();
  for (UChar32 c : cps) {
    if (!is_white_space(c)) break;
    // Only white space is measured, so the encoded length equals the source bytes; a replaced bad
    // byte would not match.
    start += static_cast<std::size_t>(U8_LENGTH(c));
  }
  for (auto it = cps.rbegin(); it != cps.rend() && end > start; ++it) {
    if (!is_white_space(*it)) break;
    end -= static_cast<std::size_t>(U8_LENGTH(*it));
  }
  return text.substr(start, end - start);
}

std::string clean_name(std::string_view text, std::size_t limit) {
  std::vector<UChar32> kept;
  kept.reserve(text.size());
  for (UChar32 c : code_points(text))
    if (!is_dropped(c)) kept.push_back(c);
  std::size_t begin = 0, end = kept.size();
  while (begin < end && is_white_space(kept[begin])) ++begin;
  while (end > begin && is_white_space(kept[end - 1])) --end;
  // The limit counts code points, not bytes. "ab cd" cut to 3 leaves "ab ", hence the second trim.
  if (end - begin > limit) end = begin + limit;
  // The cut may have left white space at the end.
  while (end > begin && is_white_space(kept[end - 1])) --end;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = begin; i < end; ++i) append_utf8(out, kept[i]);
  return out;
}

std::string join_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A space is only noted here and written before the next kept character, so none appears at
  // either end.
  bool gap = false;
  for (UChar32 c : code_points(text)) {
    if (is_white_space(c)) {
      gap = !out.empty();
    } else if (!is_dropped(c)) {
      if (gap) out += ' ';
      gap = false;
      append_utf8(out, c);
    }
  }
  return out;
}

std::string make_pet_id(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (is_plain_id(t)) return std::string(t);

  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed;
  if (const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status); U_SUCCESS(status))
    decomposed = nfkd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<std::int32_t>(t.size()))), status);
  if (U_FAILURE(status))
    decomposed = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<std::int32_t>(t.size())));
  // The root locale keeps "I" lowering to "i", which Turkish rules would not.
  decomposed.toLower(icu::Locale::getRoot());

  std::string id;
  bool after_hyphen = false;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += static_cast<char>(c);
      after_hyphen = false;
    } else if (is_combining_mark(c)) {
      // Skipped without a hyphen, so an accent split off its letter doesn't break the word: "Café
      // Noir" gives "cafe-noir".
      continue;
    } else if (!id.empty() && !after_hyphen) {
      id += '-';
      after_hyphen = true;
    }
  }
  // Only a trailing hyphen can be left: none is ever written first.
  if (id.size() > 64) id.resize(64);
  while (!id.empty() && id.back() == '-') id.pop_back();
  // Hashes the trimmed text, so the same name gets the same id whatever white space surrounds it.
  if (id.empty()) return "pet-" + sha256_hex(t).substr(0, 8);
  return id;
}

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace tumbleden
