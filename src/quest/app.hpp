#pragma once
// Idle income of the Quest heroes.
#include <cstdint>

namespace tumbleden {
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::game {

struct GameState;

// Gold a minute for one unit of earner weight: 36, rising by 1.07^5 every five stages cleared, and by
// a tenth for every star.
double idle_base_rate(std::uint32_t cleared, std::uint32_t stars);

// Adds the idle gold of one step to the game, and to the away report while nobody looks at the Quest.
void add_idle_gold(GameState& game, double gold, double minutes, bool looking);

// Recomputes the idle earnings of the heroes in the party and the reserve.
void refresh_idle_income(shell::App& app);

}  // namespace tumbleden::game
