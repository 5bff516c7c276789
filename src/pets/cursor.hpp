#pragma once
// The cursor watcher: the thread that follows the pointer for the visible pets.
namespace tumbleden {

struct AppState;
namespace shell {
class App;
}

// Asks the cursor watcher to look at the pets again at once.
void wake_cursor_watcher(AppState& state);

// The body of the thread "cursor-watcher"; never returns.
[[noreturn]] void cursor_watcher_thread(shell::App& app);

}  // namespace tumbleden
