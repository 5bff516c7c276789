#pragma once
// The energy saver: pets and the tray summary slow down on battery when the setting allows it.
namespace tumbleden {
namespace shell {
class App;
}

// Derives the energy-saver state from the setting and the power sources, and tells the pets, the
// monitor and the manager when it changed.
void check_energy_saver(shell::App& app);

}  // namespace tumbleden
