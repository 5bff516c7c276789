/*
 * Moves stones between the shared pouch, the heroes' sockets and the next size up. The pouch is a
 * count per colour and size, reached through pouch() and add_stone(). roll_stone adds to it,
 * socket_stone and unsocket_stone trade with a hero, and combine_stones turns three into one for
 * gold. Requests are checked before counts or gold change, because pouch() indexes without a check
 * of its own.
 */
#include "quest/stones.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

// Fusions done one by one; past this a pouch (only a hand-edited save holds one so big) fuses the rest
// in one step, so the game lock is never held for long.
constexpr std::uint32_t kFusionsByOne = 100000;

// Sizes count from 1 but the array from 0, so callers must bring a valid colour and a size of 1 to
// kStoneSizes.
std::uint32_t& pouch(GameState& game, std::uint8_t colour, std::uint8_t size) {
  return game.stones[colour][size - 1];
}

void add_stone(GameState& game, std::uint8_t colour, std::uint8_t size, std::uint32_t n = 1) {
  pouch(game, colour, size) = sat_add(pouch(game, colour, size), n);
}

}  // namespace

double fuse_price(std::uint8_t size, std::uint32_t record, std::uint32_t stars) {
  constexpr std::array<double, 3> kCombine = {2, 6, 18};
  // Sizes outside 1 to 3 use the nearest factor: 0 prices as 1, and 4 as 3.
  const double g = kCombine[size < 1 ? 0 : size > 3 ? 2 : size - 1];
  return g * (pow_int(1.1, record) * 72 * std::pow(stars * 0.1 + 1, -1.66));
}

Result<void> check_alchemy_open(const GameState& game) {
  if (unlock_count(game.xp, "alchemy") > 0) return {};
  return make_error(fmt::format("Alchemy stones open at account level {}", milestone_level("alchemy")));
}

Result<void> check_stone(std::uint8_t colour, std::uint8_t size) {
  if (colour >= kStoneColours || size < 1 || size > kStoneSizes) return make_error("No such stone.");
  return {};
}

Stone roll_stone(GameState& game, std::uint32_t n) {
  const auto colour = static_cast<std::uint8_t>(roll_u64(game) % kStoneColours);
  // n / 60 is whole division: n = 59 gives 0.05, n = 60 gives 0.10, and from n = 300 the cap of
  // 0.3 holds.
  const double chance = std::min(0.05 * (n / 60 + 1), 0.3);
  const double u = roll_uniform(game);
  // The biggest drop takes a fifth of the chance: at 0.3, u below 0.06 gives size 3, below 0.3
  // size 2, else size 1.
  const std::uint8_t size = u < chance / 5 ? 3 : u < chance ? 2 : 1;
  add_stone(game, colour, size);
  return {colour, size};
}

Result<void> socket_stone(GameState& game, std::string_view key, std::uint8_t colour, std::uint8_t size) {
  if (Result<void> open = check_alchemy_open(game); !open) return open;
  if (Result<void> ok = check_stone(colour, size); !ok) return ok;
  if (pouch(game, colour, size) == 0) return make_error("There's no such stone in the pouch.");
  // Taken out before the old stone returns, so swapping for the same size works even with the
  // pouch at its maximum count.
  pouch(game, colour, size) -= 1;
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end()) hero = game.heroes.emplace(std::string(key), hero_of_pet(game, key)).first;
  std::uint8_t& socket = hero->second.stones[colour];
  if (socket >= 1 && socket <= kStoneSizes) add_stone(game, colour, socket);
  socket = size;
  return {};
}

Result<void> unsocket_stone(GameState& game, std::string_view key, std::uint8_t colour) {
  // Only the colour is in question, so a valid size of 1 is passed; taking a stone out doesn't ask
  // whether alchemy is open.
  if (Result<void> ok = check_stone(colour, 1); !ok) return ok;
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end() || hero->second.stones[colour] == 0)
    return make_error("There's no stone in that socket.");
  std::uint8_t& socket = hero->second.stones[colour];
  if (socket <= kStoneSizes) add_stone(game, colour, socket);
  socket = 0;
  return {};
}

Result<void> combine_stones(GameState& game, std::uint8_t colour, std::uint8_t size, bool all, ActionResult& result) {
  if (Result<void> open = check_alchemy_open(game); !open) return open;
  if (Result<void> ok = check_stone(colour, size); !ok) return ok;
  if (size == kStoneSizes) return make_error("Perfect stones are as big as they get.");
  if (pouch(game, colour, size) < 3) return make_error("Combining takes three alike.");
  const double price = fuse_price(size, game.record, game.stars);
  if (!can_afford(game.gold, price)) return make_error("Not enough gold.");
  std::uint32_t count = 0;
  double spent = 0;
  std::uint32_t& from = pouch(game, colour, size);
  do {
    from -= 3;
    add_stone(game, colour, size + 1);
    game.gold = money(game.gold - price);
    spent = add_money(spent, price);
    ++count;
  } while (all && count < kFusionsByOne && from >= 3 && can_afford(game.gold, price));
  if (all && count == kFusionsByOne && from >= 3 && can_afford(game.gold, price)) {
    // What the loop would reach, in one step.
    double by_gold = std::floor(game.gold / price);
    std::uint32_t rest = from / 3;
    // Compared as doubles, since by_gold may be too big for 32 bits; the loop below steps down
    // where rounding made the division too generous. With 11 stones left and gold for 2 fusions,
    // rest goes from 3 to 2 and 5 stones stay.
    if (by_gold < rest) rest = static_cast<std::uint32_t>(by_gold);
    while (rest > 0 && !can_afford(game.gold, rest * price)) --rest;
    from -= 3 * rest;
    add_stone(game, colour, size + 1, rest);
    game.gold = money(game.gold - rest * price);
    spent = add_money(spent, rest * price);
    count = sat_add(count, rest);
  }
  advance_board_tasks(game.board.slots, Task{.type = TaskType::combine}, count);
  result.made = Stone{colour, static_cast<std::uint8_t>(size + 1)};
  result.made_count = count;
  result.gold = -spent;
  return {};
}

}  // namespace tumbleden::game
