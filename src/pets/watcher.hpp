#pragma once
// The cursor watcher's loop, one pass at a time, for the thread and for tests.
#include <chrono>
#include <limits>
#include <vector>

#include "pets/cursor_pass.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace pets {

// What the thread keeps between passes.
struct WatcherLocal {
  double last_x = std::numeric_limits<double>::quiet_NaN();
  double last_y = std::numeric_limits<double>::quiet_NaN();
  Mono last_activity{};
  Mono last_refresh{};
  std::vector<OverlayRect> overlay;  // the list last handed to the overlay
};
WatcherLocal start_watcher_local();

// After a pass: wait for a wake (at most 2 s), or sleep this long.
struct WatcherWait {
  bool idle = false;
  milliseconds sleep{0};
};
WatcherWait watcher_pass(shell::App& app, WatcherLocal& local);

// Hands the list to the overlay on the main thread unless it is the one handed last; the list is
// remembered once posted, whether or not the post went through.
void set_input_overlay(std::vector<OverlayRect>& last, shell::App& app, const std::vector<OverlayRect>& rects);

}  // namespace pets
}  // namespace tumbleden
