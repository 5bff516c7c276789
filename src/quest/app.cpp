#include "quest/app.hpp"

#include "quest/game.hpp"

namespace tumbleden::game {

double idle_base_rate(std::uint32_t cleared, std::uint32_t stars) {
  // An integer power by squaring, so every build gets the same bits.
  std::uint64_t e = 5ull * (cleared / 5);
  double p = (e & 1) ? 1.07 : 1.0;
  double square = 1.07;
  for (e >>= 1; e != 0; e >>= 1) {
    square *= square;
    if (e & 1) p *= square;
  }
  return (p * 36.0) * (stars * 0.1 + 1.0);
}

void add_idle_gold(GameState& game, double gold, double minutes, bool looking) {
  game.gold += gold;
  if (looking) return;
  game.away.gold += gold;
  game.away.minutes += minutes;
}

// The heroes' earnings are worked out on each care tick; nothing is kept to recompute.
void refresh_idle_income(shell::App&) {}

}  // namespace tumbleden::game
