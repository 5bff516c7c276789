#pragma once
// The pets' pixel-art pictures (hats, coins, heart, sparkle, foods, nudge icons), kept once in
// resources/pet_art.json for the program and the pages: rows of palette letters, "." clear.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tumbleden::pets::engine {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::string> rows;
};

struct PetArt {
  std::map<char, std::uint32_t> palette;  // letter → 0xRRGGBB
  std::map<std::string, Picture> hats, nudge_icons, foods;
  std::array<Picture, 4> coins;  // the pile by its size, 1 to 3
  Picture small_coin, heart, sparkle;
};

// Reads the pictures; refuses a text with a picture whose rows differ in length, a letter the
// palette lacks, or a colour that is not "#rrggbb".
Result<PetArt> read_art(std::string_view text);

}  // namespace tumbleden::pets::engine
