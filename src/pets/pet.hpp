#pragma once
// Pet windows: the messages to their pages and the window flags asked of the shell.
#include "core/json.hpp"
#include "core/result.hpp"

namespace tumbleden {

namespace shell {
class Window;
}
struct AppState;

// A message to a pet page: one JSON object tagged by "type".
using PetMsg = json::Json;

// To every pet window whose page has a channel, under the pet-window lock; one window's page gets
// send_pet_message (state.hpp).
void broadcast_pet_message(AppState& state, const PetMsg& message);

// Leaves the window out of screen sharing and recordings, or lets it in again.
Result<void> send_window_flag_request(shell::Window& window, bool protect_from_capture);

}  // namespace tumbleden
