/*
 * Rolls gear by drawing from the game dice held in GameState, so each draw shifts the results of
 * later ones. roll_item makes the whole item, and roll_item_of_rarity builds on it, replacing the
 * rarity and then repairing the effect to match. Changing the number or order of draws changes
 * what the same dice state yields.
 */
#include "quest/item_rolls.hpp"

#include <array>

#include "quest/balance.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"

namespace tumbleden::game {
namespace {

namespace items = balance::items;

std::array<double, 5> rarity_weights(const GameState& game, ItemSource source) {
  switch (source) {
    case ItemSource::normal:
      return items::rarityNormal;
    case ItemSource::boss:
      return items::rarityBoss;
    case ItemSource::mimic:
      return items::rarityMimic;
    case ItemSource::stock:
      break;
  }
  std::array<double, 5> w = items::rarityStock;
  // Works on a copy of the stock weights, so a rarity still locked at this xp weighs 0 without
  // altering the table.
  if (unlock_count(game.xp, "stock:epic") == 0) w[static_cast<std::size_t>(Rarity::epic)] = 0;
  if (unlock_count(game.xp, "stock:legendary") == 0) w[static_cast<std::size_t>(Rarity::legendary)] = 0;
  return w;
}

// Relies on Rarity being declared from common up to legendary.
bool carries_effect(Slot slot, Rarity rarity) { return slot == Slot::ring && rarity >= Rarity::rare; }

ItemEffect roll_effect(GameState& game) { return static_cast<ItemEffect>(roll_u64(game) % 4); }

}  // namespace

Item roll_item(GameState& game, ItemSource source, std::uint32_t ilvl) {
  Item item;
  item.rarity = static_cast<Rarity>(weighted_pick(game, rarity_weights(game, source)));
  item.slot = static_cast<Slot>(weighted_pick(game, items::slotWeights));
  item.base = static_cast<std::uint8_t>(roll_u64(game) & 0xff);
  // 0 to 100, both included.
  item.quality = static_cast<std::uint8_t>(roll_u64(game) % 101);
  if (carries_effect(item.slot, item.rarity)) item.effect = roll_effect(game);
  // Raised before use, so next_item holds the id last given out.
  game.next_item += 1;  // wraps after the largest id
  item.id = game.next_item;
  item.ilvl = ilvl;
  return item;
}

Item roll_item_of_rarity(GameState& game, Rarity rarity, std::uint32_t ilvl) {
  Item item = roll_item(game, ItemSource::stock, ilvl);
  item.rarity = rarity;
  if (!carries_effect(item.slot, rarity)) {
    item.effect.reset();
  } else if (!item.effect) {
    // Reached when a ring rolled below rare is lifted to rare or better; a ring that already
    // rolled an effect keeps it.
    item.effect = roll_effect(game);
  }
  return item;
}

}  // namespace tumbleden::game
