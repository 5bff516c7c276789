#include "pets/cursor.hpp"

#include "core/threads.hpp"

namespace tumbleden {

// No pet follows the pointer yet, so there is nothing to look at and nobody to wake.
void wake_cursor_watcher(AppState&) {}

void cursor_watcher_thread(shell::App&) { park_forever(); }

}  // namespace tumbleden
