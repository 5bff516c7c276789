#include "pets/pet.hpp"

#include "core/state.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tumbleden {

void broadcast_pet_message(AppState& state, const PetMsg& message) {
  auto windows = state.pet_windows.lock();
  for (const auto& [label, window] : *windows) send_pet_message(window.channel, message);
}

Result<void> send_window_flag_request(shell::Window& window, bool protect_from_capture) {
  return window.set_capture_protection(protect_from_capture);
}

}  // namespace tumbleden
