#include "pets/cursor.hpp"

#include "core/state.hpp"
#include "core/threads.hpp"

namespace tumbleden {

void wake_cursor_watcher(AppState& state) {
  {
    std::lock_guard lock(state.cursor_wake.mu);
    state.cursor_wake.pending = true;
  }
  state.cursor_wake.cv.notify_all();
}

void cursor_watcher_thread(shell::App&) { park_forever(); }

// The pointer is read once the cursor watcher follows it; until then it is never known.
std::optional<pets::LogicalPoint> pets::cursor_position_logical(shell::App&) { return std::nullopt; }

}  // namespace tumbleden
