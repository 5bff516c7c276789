/*
 * Checks the art reader from both sides: the picture file kept in the source tree must read and
 * hold certain entries, and small JSON texts must be accepted or refused as a table says. The
 * first test goes from the file's text through read_art to the parsed pictures, the second feeds
 * read_art texts built around one shared valid ending. A refusal is a result without a value, not
 * an exception.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pets/engine/art.hpp"

namespace {

namespace engine = tumbleden::pets::engine;

// A file that can't be opened gives an empty string here, so the failure only shows when read_art
// gets it.
std::string art_file() {
  std::ifstream in(std::string(TUMBLEDEN_SOURCE_DIR) + "/resources/pet_art.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PetArt, TheShippedPicturesRead) {
  auto art = engine::read_art(art_file());
  // An ASSERT, because the lines below reach through art and must not run without a value.
  ASSERT_TRUE(art) << art.error();
  ASSERT_FALSE(art->hats.empty());
  for (const auto& [name, hat] : art->hats) EXPECT_EQ(hat.width, 12) << name;  // hats sit over any head alike
  for (int i = 1; i <= 3; ++i) EXPECT_GT(art->coins[i].height, 0) << i;
  EXPECT_TRUE(art->nudge_icons.contains("bell"));  // the icon a nudge without its own shows
  EXPECT_TRUE(art->foods.contains("meal"));
  EXPECT_EQ(art->palette.at('w'), 0xffffffu);
}

TEST(PetArt, BrokenPicturesAreRefused) {
  // Starts with the ten characters "hats":{}, so substr(10) cuts that key off and lets a case put
  // its own hats in front without naming the key twice.
  const std::string good_rest =
      R"("hats":{},"nudgeIcons":{},"foods":{},"coins":[null,["w"],["w"],["w"]],"smallCoin":["w"],"heart":["w"],"sparkle":["w"]})";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"smallest", R"({"palette":{"w":"#ffffff"},)" + good_rest, true},
      {"rows of two lengths", R"({"palette":{"w":"#ffffff"},"hats":{"a":["ww","w"]},)" + good_rest.substr(10), false},
      {"a letter without colour", R"({"palette":{"w":"#ffffff"},"hats":{"a":["wq"]},)" + good_rest.substr(10), false},
      {"a colour that is not one", R"({"palette":{"w":"white"},)" + good_rest, false},
      {"clear given a colour", R"({"palette":{"w":"#ffffff",".":"#000000"},)" + good_rest, false},
      {"two piles", R"({"palette":{"w":"#ffffff"},"hats":{},"nudgeIcons":{},"foods":{},"coins":[null,["w"],["w"]],
         "smallCoin":["w"],"heart":["w"],"sparkle":["w"]})",
       false},
      {"a hat without rows", R"({"palette":{"w":"#ffffff"},"hats":{"a":[]},)" + good_rest.substr(10), false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::read_art(c.text).ok(), c.ok) << c.name;
}

}  // namespace
