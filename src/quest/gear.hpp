#pragma once
// What items are worth and how big the bag is: the prices the game view shows and the bag actions
// charge and pay.
#include <cstdint>
#include <optional>

#include "quest/items.hpp"

namespace tumbleden::game {

struct GameState;

// (1 + 0.1 × stars)^-1.66: prices fall as stars are earned.
double star_price_factor(std::uint32_t stars);
// 72 × the rarity's factor × 1.1^n × the star factor.
double item_price(std::uint32_t n, Rarity rarity, std::uint32_t stars);
// What the shopkeeper pays: a quarter of the price at the stages cleared, 6 % more per plus.
double sell_price(const Item& item, std::uint32_t cleared, std::uint32_t stars);
// Ore from breaking the item down: by rarity, a quarter more per plus.
std::uint32_t salvage_ore(const Item& item);
// 20 slots, 5 more per "bag" milestone and per upgrade bought (8 count).
std::uint32_t bag_capacity(const GameState& game);
// The next upgrade's price, none while the shop is closed or all upgrades are bought.
std::optional<double> bag_upgrade_cost(const GameState& game);

}  // namespace tumbleden::game
