#include "pets/cursor.hpp"

#include "core/threads.hpp"

namespace tumbleden {

// No pet follows the pointer yet, so there is nothing to look at and nobody to wake.
void wake_cursor_watcher(AppState&) {}

void cursor_watcher_thread(shell::App&) { park_forever(); }

// The pointer is read once the cursor watcher follows it; until then it is never known.
std::optional<pets::LogicalPoint> pets::cursor_position_logical(shell::App&) { return std::nullopt; }

}  // namespace tumbleden
