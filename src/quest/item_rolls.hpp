#pragma once
// Every new gear item: the rarity by the weights of where it comes from, then slot, base, quality and,
// for good rings, an effect, all from the game dice in a fixed order.
#include <cstdint>

#include "quest/items.hpp"

namespace tumbleden::game {

struct GameState;

enum class ItemSource : std::uint8_t { normal, boss, mimic, stock };

// Four draws, five for a ring of rare or better; nextItem grows by one and is the item's id. The caller
// holds the game lock.
Item roll_item(GameState& game, ItemSource source, std::uint32_t ilvl);
// A stock roll given the rarity: a ring of rare or better always has an effect (one more draw when the
// stock roll gave none), any other item none.
Item roll_item_of_rarity(GameState& game, Rarity rarity, std::uint32_t ilvl);

}  // namespace tumbleden::game
