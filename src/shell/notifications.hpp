#pragma once
// Desktop notifications through the desktop's notification service on the session bus.
#include "base/result.hpp"
#include "shell/app.hpp"

namespace tumbleden::shell {

// Sends the notification and returns without waiting for the desktop to show it. Fails only when no
// session bus can be reached; a refusal by the notification service arrives later and is logged.
// Callable from any thread.
Result<void> show_notification(const Notification& n);

}  // namespace tumbleden::shell
