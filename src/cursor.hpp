#pragma once
// The cursor watcher: the thread that follows the pointer for the visible pets.
namespace tumbleden {

struct AppState;

// Asks the cursor watcher to look at the pets again at once.
void wake_cursor_watcher(AppState& state);

}  // namespace tumbleden
