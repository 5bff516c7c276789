#pragma once
// The system monitor's thread and how others wake it.
#include <cstdint>

namespace tumbleden {
namespace shell {
class App;
}

namespace sysmon {

// Force bits: 1 = the manager window went away.
void wake_sysmon(shell::App& app, std::uint32_t force_bits);

// The body of the thread "sysmon"; never returns.
[[noreturn]] void run_sysmon_thread(shell::App& app);

// The flags the next pass would see (wake, force bits), cleared by the reading; for tests.
struct Wake {
  bool woken = false;
  std::uint32_t force = 0;
};
Wake take_wake();

}  // namespace sysmon
}  // namespace tumbleden
