// Cleaning names and making pet ids.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"

namespace tumbleden {
namespace {

// Checks three text functions with tables of input and expected output, where the failing input is
// printed by the loop's message: cutting a name to a number of characters, joining words with
// single spaces, and building pet ids in ASCII. The last test goes through the SHA-256 helper,
// since an id for text with no usable letter or digit is made from a hash.
TEST(CleanName, DropsTrimsAndCutsByCharacters) {
  struct Case {
    std::string text;
    // Counted in characters, not bytes: four é take 8 bytes and still fit a limit of 4.
    std::size_t limit;
    std::string cleaned;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string ten_e;
  for (int i = 0; i < 10; ++i) ten_e += e_acute;
  // Blanks have to be trimmed after the cut too: "ab cd" cut to 3 leaves "ab " and must give "ab".
  const Case cases[] = {
      {"  Ann\u202Ea\x07  ", 64, "Anna"},
      {"\t\n\r\x01\u200E\u200F\u202A\u2066\u2069\u0085\u00A0\u3000 ", 64, ""},
      {"", 64, ""},
      {"ab cd", 3, "ab"},
      {ten_e, 4, e_acute + e_acute + e_acute + e_acute},
      {"e\u0301x", 1, "e"},                              // a decomposed é can be cut between its two characters
      {"\u00A0Mr\u00A0Paws\u00A0", 64, "Mr\u00A0Paws"},  // a non-breaking space inside stays
      {"a\u200Bb\u200Dc\uFEFF", 64, "a\u200Bb\u200Dc\uFEFF"},
      {"line\nbreak\ttab", 64, "linebreaktab"},
      {"\x7F\xC2\x9F"
       "ok",
       64, "ok"},
      {"  spaced out  ", 0, ""},
      {"bad\xFFutf8", 64, "bad\uFFFDutf8"},
      {"\U0001F408 cat", 3, "\U0001F408 c"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_name(c.text, c.limit), c.cleaned) << c.text;
}

// Inner line breaks and tabs separate words here, whereas clean_name drops them and runs the words
// together.
TEST(JoinWords, OneSpaceBetweenPiecesAndNoMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Drink   water ", "Drink water"},
      {"line\nbreak\ttab\r\n", "line break tab"},
      {"\u00A0Mr\u3000\u2028Paws\u0085", "Mr Paws"},
      {"Ann\u202Ea\x07 \u2066x\u2069", "Anna x"},
      {" \t\u200E ", ""},
      {"bad\xFF utf8", "bad\uFFFD utf8"},
  };
  for (const auto& [text, joined] : cases) EXPECT_EQ(join_words(text), joined) << text;
}

TEST(MakePetId, KeepsPlainIdsAndRebuildsTheRest) {
  // An accepted id keeps its underscore, a rebuilt one gets a hyphen. The last row is 65
  // characters once rebuilt; cut to 64 it would end in the hyphen, so 63 remain.
  const std::pair<std::string, std::string> cases[] = {
      {"my_pet", "my_pet"},
      {"  my-pet-2  ", "my-pet-2"},
      {"My_Pet", "my-pet"},
      {"  \u00DCber Cat!!  ", "uber-cat"},
      {"-abc", "abc"},
      {"_abc", "abc"},
      {"\uFB01sh", "fish"},
      {"a\u0301-b", "a-b"},
      {"a\u0301\u0302b", "ab"},
      {"\u212A\u2460", "k1"},  // Kelvin sign and a circled one decompose to k and 1
      {"Cat!", "cat"},
      {"cat", "cat"},
      {"\uC548\uB155 pet", "pet"},  // Hangul jamo are no ASCII letters
      {std::string(65, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + " b", std::string(63, 'a')},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(make_pet_id(text), id) << text;
}

TEST(MakePetId, TextsWithoutLettersOrDigitsGetAHash) {
  for (std::string text : {"\u732B\u732B", "---", "", "   ", "!!"}) {
    // The hash covers the trimmed text, so three blanks share the id of the empty text.
    const std::string trimmed = text == "   " ? "" : text;
    EXPECT_EQ(make_pet_id(text), "pet-" + sha256_hex(trimmed).substr(0, 8)) << text;
  }
  EXPECT_EQ(make_pet_id(""), "pet-e3b0c442");
}

}  // namespace
}  // namespace tumbleden
