/*
 * The replay number and xp alone decide what a replay holds: both functions hash that number, so
 * asking again gives the same answer without using up a roll.
 */
#include "quest/settle.hpp"

#include <string>

#include "quest/dice.hpp"

namespace tumbleden::game {

bool replay_lucky(std::uint64_t replays) { return mix64_golden(replays) % 12 == 0; }

std::optional<SpecialFoe> replay_special(std::uint64_t replays, std::uint32_t xp) {
  if (replay_lucky(replays)) return std::nullopt;
  const double u = static_cast<double>(mix64_golden(replays ^ 0x05BEC1A1B055E5EDULL) >> 11) * 0x1p-53;
  struct Chance {
    SpecialFoe foe;
    double p;
  };
  constexpr Chance kWalk[] = {{SpecialFoe::angel, 1.0 / 300}, {SpecialFoe::alchemist, 1.0 / 200},
                              {SpecialFoe::treasure_goblin, 1.0 / 30}};
  double sum = 0;
  for (const Chance& c : kWalk) {
    sum += c.p;
    // u under 1/300 picks the angel, under 1/120 the alchemist, under 1/24 the goblin; a pick that
    // is still locked ends in none and doesn't pass to the next foe.
    if (sum > u) {
      const std::string unlock = "special:" + std::string(kSpecialFoeNames[static_cast<std::size_t>(c.foe)]);
      if (unlock_count(xp, unlock) >= 1) return c.foe;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tumbleden::game
