#include "buddy/power.hpp"

namespace tumbleden::buddy {

std::optional<bool> update_energy_saver(std::atomic<bool>& flag, bool allowed,
                         const std::function<sysmon::PowerReading()>& read_power) {
  bool wanted = false;
  if (allowed) {
    // A full battery counts as much as an empty one: no threshold on the charge.
    const sysmon::PowerReading power = read_power();
    wanted = power.low_power_mode || power.source == sysmon::PowerSource::Battery;
  }
  if (flag.exchange(wanted) == wanted) return std::nullopt;
  return wanted;
}

}  // namespace tumbleden::buddy
