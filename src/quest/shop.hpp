#pragma once
// The shopkeeper's stock: rolled for the stages cleared, restocked every four hours or early for a
// growing price; a bought slot stays sold until the next restock.
#include <cstdint>

#include "base/result.hpp"
#include "quest/game.hpp"
#include "quest/results.hpp"

namespace tumbleden::game {

// 4 offers, one more per "shop-slot" milestone reached.
std::size_t shop_slot_count(std::uint32_t xp);
// An item of the stock's weights at item level cleared, with its price.
ShopOffer roll_shop_offer(GameState& game);
// A whole new stock in shelf order; the restock time and the reroll count stay.
void restock_shop(GameState& game);
// While the shop is open: prices follow the stars and new slots fill while the stock is fresh, else
// a restock. Answers whether anything changed.
bool shop_upkeep(GameState& game, std::uint64_t now);

// The shop's actions; each checks before it changes anything.
Result<void> shop_buy(GameState& game, std::uint32_t index, std::uint32_t item, ActionResult& result);
Result<void> shop_reroll(GameState& game, ActionResult& result);

}  // namespace tumbleden::game
