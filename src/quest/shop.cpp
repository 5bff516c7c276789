/*
 * Keeps the shop's offers and takes gold for them. shop_upkeep is the timed path: it replaces a
 * stale stock, or reprices and tops up a fresh one. shop_buy and shop_reroll are the player's
 * paths and turn a request down with a message before touching gold. Upkeep and reroll both refill
 * through restock_shop, which leaves the timer and the reroll count to its caller.
 */
#include "quest/shop.hpp"

#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/gear.hpp"
#include "quest/item_rolls.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {

std::size_t shop_slot_count(std::uint32_t xp) { return 4 + unlock_count(xp, "shop-slot"); }

ShopOffer roll_shop_offer(GameState& game) {
  ShopOffer offer;
  offer.item = roll_item(game, ItemSource::stock, game.cleared);
  offer.price = item_price(offer.item.ilvl, offer.item.rarity, game.stars);
  return offer;
}

void restock_shop(GameState& game) {
  const std::size_t n = shop_slot_count(game.xp);
  std::vector<std::optional<ShopOffer>> stock;
  stock.reserve(n);
  for (std::size_t i = 0; i < n; ++i) stock.emplace_back(roll_shop_offer(game));
  game.shop.stock = std::move(stock);
}

bool shop_upkeep(GameState& game, std::uint64_t now) {
  if (unlock_count(game.xp, "shop") == 0) return false;
  if (!fresh_for(game.shop.refreshed_at, now, kShopSecs)) {
    restock_shop(game);
    game.shop.refreshed_at = now;
    game.shop.rerolls = 0;
    return true;
  }
  bool changed = false;
  for (std::optional<ShopOffer>& offer : game.shop.stock) {
    if (!offer) continue;
    const double price = item_price(offer->item.ilvl, offer->item.rarity, game.stars);
    if (offer->price != price) {
      offer->price = price;
      changed = true;
    }
  }
  const std::size_t n = shop_slot_count(game.xp);
  // New slots are appended, so offers already on the shelf keep their index.
  while (game.shop.stock.size() < n) {
    ShopOffer offer = roll_shop_offer(game);
    game.shop.stock.emplace_back(std::move(offer));
    changed = true;
  }
  return changed;
}

Result<void> shop_buy(GameState& game, std::uint32_t index, std::uint32_t item, ActionResult& result) {
  if (unlock_count(game.xp, "shop") == 0) return make_error("The shop isn't open yet.");
  if (index >= game.shop.stock.size() || !game.shop.stock[index]) return make_error("That's sold out.");
  std::optional<ShopOffer>& offer = game.shop.stock[index];
  // The index alone could point at another item after a restock, so the id the buyer saw has to
  // match too.
  if (offer->item.id != item) return make_error("The shop has just restocked: have a look at the new stock.");
  if (!can_afford(game.gold, offer->price)) return make_error("Not enough gold.");
  if (bag_full(game)) return make_error("The bag is full: sell something first.");
  game.gold = money(game.gold - offer->price);
  // The bag takes a copy because the result is moved from the same offer next; the slot is then
  // emptied, not erased, which keeps the other indices in place.
  game.bag.push_back(offer->item);
  result.gold = -offer->price;
  result.item = std::move(offer->item);
  offer.reset();
  return {};
}

Result<void> shop_reroll(GameState& game, ActionResult& result) {
  if (unlock_count(game.xp, "reroll") == 0) return make_error("Restocking early isn't open yet.");
  const double cost = reroll_cost(game.cleared, game.stars, game.shop.rerolls);
  if (!can_afford(game.gold, cost)) return make_error("Not enough gold.");
  game.gold = money(game.gold - cost);
  restock_shop(game);
  // Counted after the price was worked out, so this reroll pays for the earlier ones; refreshed_at
  // is left alone, so an early restock doesn't put off the timed one.
  game.shop.rerolls = sat_add(game.shop.rerolls, 1u);
  result.gold = -cost;
  return {};
}

}  // namespace tumbleden::game
