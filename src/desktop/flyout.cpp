#include "desktop/flyout.hpp"

namespace tumbleden {

// The flyout comes with the desktop shell; until then it is never shown.
void hide_flyout(shell::App&) {}

}  // namespace tumbleden
