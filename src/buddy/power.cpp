#include "buddy/power.hpp"

#include "app/run_state.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"
#include "sysmon/power.hpp"

namespace tumbleden {

void check_energy_saver(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The power supplies are read only while the setting is on.
  bool wanted = false;
  if (state->settings.lock()->energy_saver) {
    const sysmon::PowerReading power = sysmon::read_power_sources();
    wanted = power.low_power_mode || power.source == sysmon::PowerSource::Battery;
  }
  set_energy_saver(app, wanted);
}

}  // namespace tumbleden
