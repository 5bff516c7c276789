/*
 * Prices items and bag upgrades, and carries out what the player does with gear: selling,
 * salvaging, wearing, enhancing and reforging. Prices are pure functions of the item and the
 * game's counters, and the actions call those same functions for what they charge or pay. An
 * action first looks for reasons to refuse, then changes the shared GameState and fills an
 * ActionResult, where gold and ore spent are negative. Items move between the bag and the heroes'
 * slots, and several of these moves may fill the bag past its capacity.
 */
#include "quest/gear.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/app.hpp"
#include "quest/game.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

// Indexed by rarity, like the salvage and reforge tables below, so a sixth rarity would need an
// entry in each.
constexpr std::array<double, 5> kRarityPrice = {1, 1.4, 2, 3, 4.5};
constexpr std::array<double, 5> kSalvageOre = {1, 2, 4, 8, 16};
constexpr std::uint32_t kBagUpgradeMax = 8;
constexpr std::uint8_t kEnhanceMax = 15;
// Indexed by the target plus less one: strikes up to +5 can't miss, and +6 starts at 0.8.
constexpr std::array<double, 15> kEnhanceChance = {1, 1, 1, 1, 1, 0.8, 0.7, 0.6, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0.2};
// Indexed by the target less 6, for +6 to +15, the strikes that can miss.
constexpr std::array<std::uint32_t, 10> kBlessedOre = {2, 2, 3, 3, 4, 5, 6, 8, 10, 12};
constexpr std::array<std::uint32_t, 5> kReforgeOre = {2, 3, 5, 8, 12};

// Takes out of the bag, in id order, the first unlocked item of each id not yet taken; ids that match
// none are passed over. One pass over the bag and one over the ids, however many there are.
std::vector<Item> take_unlocked(std::vector<Item>& bag, std::span<const std::uint32_t> ids) {
  // Maps each id to the bag positions of its unlocked items, so that an id given twice takes two
  // items if two share it. With 7, 7, 9 in the bag and 7, 7, 7 asked for, both sevens are taken
  // and the third request is passed over.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> places;
  for (std::size_t i = bag.size(); i-- > 0;)
    if (!bag[i].locked) places[bag[i].id].push_back(i);  // last first, so the first pops first
  std::vector<Item> taken;
  std::vector<bool> gone(bag.size(), false);
  for (std::uint32_t id : ids) {
    auto it = places.find(id);
    if (it == places.end() || it->second.empty()) continue;
    const std::size_t i = it->second.back();
    it->second.pop_back();
    gone[i] = true;
    taken.push_back(bag[i]);
  }
  if (taken.empty()) return taken;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bag.size(); ++i)
    if (!gone[i]) bag[kept++] = std::move(bag[i]);
  bag.resize(kept);
  return taken;
}

std::uint32_t count_of(std::size_t n) {
  // Caps the count at the 32-bit maximum instead of letting the cast wrap.
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

void advance(GameState& game, TaskType type, std::uint32_t amount) {
  // Only the type is set; kind stays empty and number 0.
  advance_board_tasks(game.board.slots, Task{.type = type}, amount);
}

}  // namespace

// No stars give 1; 10 stars give 2 to the power -1.66, about 0.32.
double star_price_factor(std::uint32_t stars) { return std::pow(1 + 0.1 * stars, -1.66); }

double item_price(std::uint32_t n, Rarity rarity, std::uint32_t stars) {
  // The rarity must be within the table, as the index isn't checked. At n = 10, the third rarity
  // and no stars this is 2 * 72 * 2.594, about 373.5.
  return kRarityPrice[static_cast<std::size_t>(rarity)] * 2 * 36 * pow_int(1.1, n) * star_price_factor(stars);
}

double sell_price(const Item& item, std::uint32_t cleared, std::uint32_t stars) {
  // Callers pass the stages cleared now, while the costs below go by the record. A +5 item of the
  // lowest rarity at 0 cleared and no stars sells for 72 * 0.25 * 1.3 = 23.4.
  return item_price(cleared, item.rarity, stars) * 0.25 * (1 + 0.06 * item.plus);
}

std::uint32_t salvage_ore(const Item& item) {
  // Rounded down: the second rarity at +3 gives 2 * 1.75 = 3.5, so 3 ore.
  const double ore = std::floor(kSalvageOre[static_cast<std::size_t>(item.rarity)] * (1 + 0.25 * item.plus));
  return static_cast<std::uint32_t>(std::clamp(ore, 0.0, 4294967295.0));
}

std::uint32_t bag_capacity(const GameState& game) {
  // Two milestones and three upgrades give 20 + 5 * 5 = 45. Stored upgrades above the maximum add
  // nothing.
  return 20 + 5 * (unlock_count(game.xp, "bag") + std::min(game.bag_upgrades, kBagUpgradeMax));
}

std::optional<double> bag_upgrade_cost(const GameState& game) {
  if (unlock_count(game.xp, "shop") == 0 || game.bag_upgrades >= kBagUpgradeMax) return std::nullopt;
  // Each upgrade already bought doubles the price: at record 0 with no stars the first costs 360
  // and the second 720.
  return 72 * pow_int(1.1, game.record) * star_price_factor(game.stars) * 5 * pow_int(2, game.bag_upgrades);
}

// At or above, not equal: equipping and emptying a hero don't check the capacity, so the bag may
// already be over it.
bool bag_full(const GameState& game) { return game.bag.size() >= bag_capacity(game); }

Strike enhance_strike(const GameState& game, const Item& item, bool blessed) {
  Strike s;
  // Held to 1 to 15, so the table lookups stay in range even for an item already at the maximum.
  s.target = static_cast<std::uint8_t>(std::min<unsigned>(item.plus, kEnhanceMax - 1) + 1);
  // Each point of heat adds 0.05. A +5 item with heat 2 aims for +6 at 0.8 + 0.1 = 0.9, and a
  // blessed strike on it takes 2 ore.
  s.chance = std::min(1.0, kEnhanceChance[s.target - 1] + 0.05 * item.heat);
  s.gold = 0.06 * item_price(game.record, item.rarity, game.stars) * pow_int(1.2, s.target - 1);
  if (blessed) {
    s.gold = 2 * s.gold;
    s.ore = s.target >= 6 ? kBlessedOre[s.target - 6] : 0;
  }
  return s;
}

double reforge_price(const GameState& game, const Item& item) {
  return 0.1 * item_price(game.record, item.rarity, game.stars);
}

std::uint32_t reforge_ore(const Item& item) { return kReforgeOre[static_cast<std::size_t>(item.rarity)]; }

// The pointer leads into the bag or a hero's slot, so it goes stale once the bag grows or loses
// items. Null when no item has the id.
Item* find_item(GameState& game, std::uint32_t id) {
  for (Item& item : game.bag)
    if (item.id == id) return &item;
  for (auto& [key, hero] : game.heroes)
    for (std::optional<Item>& slot : hero.gear.slots)
      if (slot && slot->id == id) return &*slot;
  return nullptr;
}

Result<Item> equip_from_bag(GameState& game, std::string_view key, std::uint32_t id) {
  auto at = std::find_if(game.bag.begin(), game.bag.end(), [&](const Item& i) { return i.id == id; });
  if (at == game.bag.end()) return make_error("That item isn't in the bag.");
  // Moved out before the erase, which would otherwise destroy it. Removing it first also means
  // that a swap leaves the bag at the size it had.
  Item item = std::move(*at);
  game.bag.erase(at);
  auto hero = game.heroes.find(key);
  // A pet without a stored hero gets a stored copy of the fresh one, since the gear needs
  // somewhere to stay.
  if (hero == game.heroes.end()) hero = game.heroes.emplace(std::string(key), hero_of_pet(game, key)).first;
  std::optional<Item>& slot = hero->second.gear[item.slot];
  if (slot) game.bag.push_back(std::move(*slot));
  slot = item;
  return item;
}

Found add_to_bag_or_sell(GameState& game, Item item) {
  if (!bag_full(game)) {
    game.bag.push_back(item);
    return {0, std::move(item)};
  }
  // The item is still returned when sold, so the caller can show what was found.
  const double sold = sell_price(item, game.cleared, game.stars);
  game.gold = add_money(game.gold, sold);
  return {sold, std::move(item)};
}

std::vector<Item> take_equipped_items(Hero& hero) {
  std::vector<Item> items;
  for (std::optional<Item>& slot : hero.gear.slots) {
    if (slot) items.push_back(std::move(*slot));
    // Moving the value out doesn't empty an optional, so the slot has to be reset or it would
    // still count as worn.
    slot.reset();
  }
  return items;
}

std::vector<std::uint32_t> unequip_hero_to_bag(GameState& game, std::string_view key) {
  std::vector<std::uint32_t> ids;
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end()) return ids;
  for (Item& item : take_equipped_items(hero->second)) {
    // The id is read before the item is moved away.
    ids.push_back(item.id);
    game.bag.push_back(std::move(item));
  }
  return ids;
}

std::array<std::uint8_t, kStoneColours> refund_hero_stones(GameState& game, std::string_view key) {
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end()) return {};
  // Copied first, because the loop clears the sockets and the caller is given their old sizes. A
  // stone of size 3 adds one at index 2 of its colour.
  const std::array<std::uint8_t, kStoneColours> old = hero->second.stones;
  for (std::size_t colour = 0; colour < kStoneColours; ++colour) {
    const std::uint8_t size = old[colour];
    // Sockets are read as empty above the largest size; a zero is an empty socket.
    if (size >= 1 && size <= kStoneSizes) game.stones[colour][size - 1] = sat_add(game.stones[colour][size - 1], 1u);
    hero->second.stones[colour] = 0;
  }
  return old;
}

Result<void> sell_items(GameState& game, std::span<const std::uint32_t> ids, ActionResult& result) {
  constexpr const char* kNothing = "Nothing to sell (locked items stay).";
  if (ids.empty()) return make_error(kNothing);
  // Taking the items is itself the last check: when none match, the bag is left as it was and the
  // refusal below changes nothing.
  const std::vector<Item> sold = take_unlocked(game.bag, ids);
  if (sold.empty()) return make_error(kNothing);
  double total = 0;
  for (const Item& item : sold) total = add_money(total, sell_price(item, game.cleared, game.stars));
  game.gold = add_money(game.gold, total);
  advance(game, TaskType::sell, count_of(sold.size()));
  result.gold = total;
  return {};
}

Result<void> salvage_items(GameState& game, std::span<const std::uint32_t> ids, ActionResult& result) {
  constexpr const char* kNothing = "Nothing to salvage (locked items stay).";
  if (unlock_count(game.xp, "salvage") == 0) return make_error("Salvaging isn't open yet.");
  if (ids.empty()) return make_error(kNothing);
  const std::vector<Item> broken = take_unlocked(game.bag, ids);
  if (broken.empty()) return make_error(kNothing);
  std::uint32_t total = 0;
  for (const Item& item : broken) total = sat_add(total, salvage_ore(item));
  game.ore = sat_add(game.ore, total);
  // Salvaged items count towards the selling bounties too.
  advance(game, TaskType::sell, count_of(broken.size()));
  // The pouch of ore receives the full total; only the reported figure is capped to fit its signed
  // type.
  result.ore = static_cast<std::int32_t>(std::min<std::uint32_t>(total, std::numeric_limits<std::int32_t>::max()));
  return {};
}

Result<void> lock_item(GameState& game, std::uint32_t id, bool locked, ActionResult& result) {
  // Finds worn items as well as those in the bag, so either can be locked.
  Item* item = find_item(game, id);
  if (item == nullptr) return make_error("No such item.");
  item->locked = locked;
  result.item = *item;
  return {};
}

Result<void> equip_item(GameState& game, std::string_view key, std::uint32_t id, ActionResult& result) {
  Result<Item> item = equip_from_bag(game, key, id);
  if (!item) return make_error(item.error());
  result.item = std::move(item).value();
  return {};
}

Result<void> equip_many(GameState& game, std::span<const PlanStep> plan) {
  if (plan.empty()) return make_error("Everyone already wears the best there is.");
  GameState copy = game;
  // The steps run in order, so a later one can use an item that an earlier one sent back to the
  // bag.
  for (const PlanStep& step : plan)
    if (Result<Item> r = equip_from_bag(copy, step.key, step.item); !r) return make_error(r.error());
  game = std::move(copy);
  return {};
}

Result<void> unequip_slot(GameState& game, std::string_view key, Slot slot, ActionResult& result) {
  if (bag_full(game)) return make_error("The bag is full: sell something first.");
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end() || !hero->second.gear[slot]) return make_error("Nothing is worn there.");
  std::optional<Item>& worn = hero->second.gear[slot];
  // The bag gets a copy and the result takes the original, after which the slot must be reset to
  // read as empty.
  game.bag.push_back(*worn);
  result.item = std::move(*worn);
  worn.reset();
  return {};
}

Result<void> reclaim_gear(GameState& game, const std::vector<std::string>& library_keys) {
  const Stranded stranded = count_stranded(game, library_keys);
  if (stranded.items == 0 && stranded.stones == 0)
    return make_error("Nothing's left on heroes whose pets have gone.");
  std::vector<std::string> keys;
  // The binary search relies on sorted keys; in an unsorted list a pet that is still there could
  // be missed and its hero stripped. The heroes stay stored, only emptied.
  for (const auto& [key, hero] : game.heroes)
    if (!std::binary_search(library_keys.begin(), library_keys.end(), key)) keys.push_back(key);
  for (const std::string& key : keys) {
    unequip_hero_to_bag(game, key);
    refund_hero_stones(game, key);
  }
  return {};
}

Result<void> upgrade_bag(GameState& game, ActionResult& result) {
  const std::optional<double> price = bag_upgrade_cost(game);
  if (!price) {
    // No price has two causes, so the shop is checked again to choose the sentence.
    return make_error(unlock_count(game.xp, "shop") == 0 ? "The shop isn't open yet."
                                                         : "The bag is as big as it gets.");
  }
  if (!can_afford(game.gold, *price)) return make_error("Not enough gold.");
  game.gold = money(game.gold - *price);
  game.bag_upgrades = sat_add(game.bag_upgrades, 1u);
  result.gold = -*price;
  return {};
}

Result<void> enhance_item(GameState& game, std::uint32_t id, bool blessed, ActionResult& result) {
  if (unlock_count(game.xp, "enhance") == 0) return make_error("Enhancing gear isn't open yet.");
  Item* found = find_item(game, id);
  if (found == nullptr) return make_error("No such item.");
  if (found->plus >= kEnhanceMax) return make_error(fmt::format("It's already +{}.", kEnhanceMax));
  // Worked out before the blessing checks because one of them needs the chance.
  const Strike strike = enhance_strike(game, *found, blessed);
  if (blessed) {
    if (unlock_count(game.xp, "blessed") == 0) return make_error("Blessed strikes aren't open yet.");
    if (strike.chance >= 1) return make_error("It can't miss: no need to bless it.");
  }
  if (!can_afford(game.gold, strike.gold)) return make_error("Not enough gold.");
  if (game.ore < strike.ore) return make_error("Not enough ore.");
  // The draw moves the dice, never the item: found stays valid.
  const bool took = strike.chance >= 1 || roll_uniform(game) < strike.chance;
  // Paid whether the strike took or missed.
  game.gold = money(game.gold - strike.gold);
  game.ore -= strike.ore;
  Item& item = *found;
  if (took) {
    item.plus = strike.target;
    item.heat = 0;
  } else {
    // A miss costs an unblessed item one plus, a blessed one none, and both gain heat. An
    // unblessed +8 that misses at 0.5 drops to +7 with heat 1, and its next try for +8 has 0.6 +
    // 0.05 = 0.65.
    if (!blessed && item.plus > 0) --item.plus;
    item.heat = sat_add<std::uint8_t>(item.heat, 1);
  }
  // Misses count for the bounty too.
  advance(game, TaskType::enhance, 1);
  result.item = item;
  result.gold = -strike.gold;
  result.ore = -static_cast<std::int32_t>(strike.ore);
  result.enhanced = took;
  return {};
}

Result<void> reforge_item(GameState& game, std::uint32_t id, ActionResult& result) {
  if (unlock_count(game.xp, "reforge") == 0) return make_error("Reforging isn't open yet.");
  Item* found = find_item(game, id);
  if (found == nullptr) return make_error("No such item.");
  if (found->quality >= 100) return make_error("It's as good as it gets.");
  const double price = reforge_price(game, *found);
  const std::uint32_t ore = reforge_ore(*found);
  if (!can_afford(game.gold, price)) return make_error("Not enough gold.");
  if (game.ore < ore) return make_error("Not enough ore.");
  // The remainder gives 0 to 100, both included.
  const auto roll = static_cast<std::uint8_t>(roll_u64(game) % 101);
  game.gold = money(game.gold - price);
  game.ore -= ore;
  // A lower roll is paid for but never reduces the quality; the result still reports the roll
  // itself.
  found->quality = std::max(found->quality, roll);
  result.item = *found;
  result.gold = -price;
  result.ore = -static_cast<std::int32_t>(ore);
  result.rolled = roll;
  return {};
}

}  // namespace tumbleden::game
