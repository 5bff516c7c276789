#include "desktop/notch.hpp"

#include "core/threads.hpp"

namespace tumbleden::desktop {

// The island never goes up yet: the loop has nothing to watch and there is nothing to take down.
void run_notch_loop(shell::App&) { park_forever(); }

void take_notch_down(shell::App&) {}

void send_to_notch(shell::App&, const json::Json&) {}

}  // namespace tumbleden::desktop
