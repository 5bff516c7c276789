#pragma once
// Idle income of the Quest heroes.
namespace tumbleden {
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::game {

// Recomputes the idle earnings of the heroes in the party and the reserve.
void refresh_idle_income(shell::App& app);

}  // namespace tumbleden::game
