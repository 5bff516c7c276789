#include "cursor.hpp"

namespace tumbleden {

// There is no cursor watcher thread yet, so there is nobody to wake.
void wake_cursor_watcher(AppState&) {}

}  // namespace tumbleden
