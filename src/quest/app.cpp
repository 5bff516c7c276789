#include "quest/app.hpp"

namespace tumbleden::game {

// Idle income comes with Quest; until then there is nothing to recompute.
void refresh_idle_income(shell::App&) {}

}  // namespace tumbleden::game
