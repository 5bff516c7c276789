#include "desktop/card.hpp"

namespace tumbleden {

// The card comes with the desktop shell; until then it is never open.
bool card_shows_nudge(AppState&) { return false; }
void close_card(shell::App&) {}

}  // namespace tumbleden
