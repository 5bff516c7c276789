#pragma once
// Alchemy stones: seven colours, four sizes, a shared pouch and one socket per colour on each hero;
// three alike fuse into one a size bigger, for gold.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "quest/results.hpp"

namespace tumbleden::game {

struct GameState;

// Fusing stones of size 1, 2 or 3: 2, 6 or 18 × (1.1^record × 72) × the star factor, priced at the
// best stage.
double fuse_price(std::uint8_t size, std::uint32_t record, std::uint32_t stars);

// "Alchemy stones open at account level 14" until the milestone is reached.
Result<void> check_alchemy_open(const GameState& game);
// Colours 0..6, sizes 1..4, else "No such stone.".
Result<void> check_stone(std::uint8_t colour, std::uint8_t size);
// A dropped stone, put in the pouch: one draw for the colour, one for the size; bigger ones grow more
// likely every 60 stages of n, and a drop is never Perfect.
Stone roll_stone(GameState& game, std::uint32_t n);

Result<void> socket_stone(GameState& game, std::string_view key, std::uint8_t colour, std::uint8_t size);
Result<void> unsocket_stone(GameState& game, std::string_view key, std::uint8_t colour);
// One fusion, or with all as many as the stones and the gold allow.
Result<void> combine_stones(GameState& game, std::uint8_t colour, std::uint8_t size, bool all, ActionResult& result);

}  // namespace tumbleden::game
