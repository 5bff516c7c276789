#include "buddy/power.hpp"

#include "app/run_state.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"

namespace tumbleden {

void check_energy_saver(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // Power sources are read by the day companion; until it is there no battery is seen, so the
  // saver is only ever switched off here.
  const bool on_battery = false;
  set_energy_saver(app, state->settings.lock()->energy_saver && on_battery);
}

}  // namespace tumbleden
