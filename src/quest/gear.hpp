#pragma once
// What items are worth and how big the bag is: the prices the game view shows and the bag actions
// charge and pay.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quest/items.hpp"
#include "quest/results.hpp"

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
bool bag_full(const GameState& game);

// The gold and ore of one strike from the item's plus to the next; blessed doubles the gold and
// takes ore. The chance is at most 1.
struct Strike {
  std::uint8_t target = 0;
  double chance = 1;
  double gold = 0;
  std::uint32_t ore = 0;
};
Strike enhance_strike(const GameState& game, const Item& item, bool blessed);
double reforge_price(const GameState& game, const Item& item);
std::uint32_t reforge_ore(const Item& item);

// The item wherever it is: the bag in order, then the eight slots of every hero.
Item* find_item(GameState& game, std::uint32_t id);
// Takes the bag item onto the pet's hero (made when it has none); what it wore there goes to the
// bag, full or not. Answers the item put on.
Result<Item> equip_from_bag(GameState& game, std::string_view key, std::uint32_t id);
// Keeps the item when the bag has room (sold 0), else pays its sale price into the gold.
struct Found {
  double sold = 0;
  Item item;
};
Found add_to_bag_or_sell(GameState& game, Item item);

// Empties the hero's slots and gives what they held in slot order.
std::vector<Item> take_equipped_items(Hero& hero);
// The stored hero's worn items go to the end of the bag, past its capacity if need be; their ids.
std::vector<std::uint32_t> unequip_hero_to_bag(GameState& game, std::string_view key);
// The stored hero's socketed stones go back to the pouch; the sockets as they were.
std::array<std::uint8_t, kStoneColours> refund_hero_stones(GameState& game, std::string_view key);

// The bag and gear actions: each checks before it changes anything, and refuses with the sentence
// the Quest tab shows.
Result<void> sell_items(GameState& game, std::span<const std::uint32_t> ids, ActionResult& result);
Result<void> salvage_items(GameState& game, std::span<const std::uint32_t> ids, ActionResult& result);
Result<void> lock_item(GameState& game, std::uint32_t id, bool locked, ActionResult& result);
Result<void> equip_item(GameState& game, std::string_view key, std::uint32_t id, ActionResult& result);
struct PlanStep {
  std::string_view key;
  std::uint32_t item = 0;
};
// All or nothing: the steps run on one copy of the game, which replaces it only when every step took.
Result<void> equip_many(GameState& game, std::span<const PlanStep> plan);
Result<void> unequip_slot(GameState& game, std::string_view key, Slot slot, ActionResult& result);
// library_keys sorted: the heroes whose pets are not among them give back their gear and stones.
Result<void> reclaim_gear(GameState& game, const std::vector<std::string>& library_keys);
Result<void> upgrade_bag(GameState& game, ActionResult& result);
Result<void> enhance_item(GameState& game, std::uint32_t id, bool blessed, ActionResult& result);
Result<void> reforge_item(GameState& game, std::uint32_t id, ActionResult& result);

}  // namespace tumbleden::game
