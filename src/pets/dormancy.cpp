/*
 * Keeps the reasons to rest as bits of one shared byte, and tells the pet windows only when that
 * byte leaves zero or comes back to it. The return to zero also wakes the cursor watcher, after
 * the message has gone out.
 */
#include "pets/dormancy.hpp"

#include "app/state.hpp"
#include "pets/cursor.hpp"
#include "pets/pet.hpp"
#include "base/log.hpp"

namespace tumbleden::pets {

namespace {
DormancyHook& hook_slot() {
  static DormancyHook* hook = new DormancyHook;  // read by threads while the process ends
  return *hook;
}
}  // namespace

void set_pets_dormant(shell::App& app, std::uint8_t reason, bool on) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The fetch returns the value from just before this change, so two threads cannot both take the
  // same crossing for their own.
  const std::uint8_t before =
      on ? state->dormancy.fetch_or(reason) : state->dormancy.fetch_and(static_cast<std::uint8_t>(~reason));
  const std::uint8_t after = on ? before | reason : before & static_cast<std::uint8_t>(~reason);
  // With 1 set, adding 2 gives 3 and nothing is sent; clearing 1 leaves 2, still nothing; clearing
  // 2 gives 0 and wakes the pets.
  if ((before == 0) == (after == 0)) return;
  if (after != 0) {
    log::info(kDormancyTarget, "nobody can see the screen: pets rest");
    {
      // The inner block releases the lock before the broadcast starts.
      auto windows = state->pet_windows.lock();
      for (auto& [label, w] : *windows) w.near = false;
    }
    broadcast_pet_message(*state, msg::Dormant{true});
    return;
  }
  log::info(kDormancyTarget, "the screen is seen again: pets carry on");
  broadcast_pet_message(*state, msg::Dormant{false});
  wake_cursor_watcher(*state);
}

void set_dormancy_hook(DormancyHook hook) { hook_slot() = std::move(hook); }
const DormancyHook& dormancy_hook() { return hook_slot(); }

}  // namespace tumbleden::pets
