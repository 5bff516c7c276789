#pragma once
// The cursor watcher: the thread that follows the pointer for the visible pets.
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tumbleden {

// What ends the cursor watcher's wait early.
struct CursorWake {
  std::mutex mu;
  std::condition_variable cv;
  bool pending = false;  // something changed since the watcher last looked
};

struct AppState;
namespace shell {
class App;
}

namespace pets {
struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// The global pointer position in logical points, or none when it cannot be read.
std::optional<LogicalPoint> cursor_position_logical(shell::App& app);
}  // namespace pets

// Asks the cursor watcher to look at the pets again at once.
void wake_cursor_watcher(AppState& state);

// The body of the thread "cursor-watcher"; never returns.
[[noreturn]] void cursor_watcher_thread(shell::App& app);

}  // namespace tumbleden
