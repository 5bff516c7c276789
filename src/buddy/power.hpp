#pragma once
// The energy saver: pets and the tray summary slow down on battery when the setting allows it.
#include <atomic>
#include <functional>
#include <optional>

#include "sysmon/sample.hpp"

namespace tumbleden::buddy {

// Sets the energy-saver flag to what the setting and the power supply want, with one exchange, so
// that of two callers racing each flip is announced once, by the one that made it. The power supply
// is read only while the setting allows the saver. Answers the new value when the flag changed.
std::optional<bool> update_energy_saver(std::atomic<bool>& flag, bool allowed,
                         const std::function<sysmon::PowerReading()>& read_power);

}  // namespace tumbleden::buddy
