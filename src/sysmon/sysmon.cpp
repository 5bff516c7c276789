#include "sysmon/sysmon.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tumbleden::sysmon {
namespace {

struct Control {
  std::mutex mu;
  std::condition_variable signal;
  Wake wake;
};

Control& control() {
  static auto* c = new Control;  // never destroyed: its thread waits on it until the process ends
  return *c;
}

}  // namespace

void wake_sysmon(shell::App&, std::uint32_t force_bits) {
  Control& c = control();
  {
    std::lock_guard lock(c.mu);
    c.wake.woken = true;
    c.wake.force |= force_bits;
  }
  c.signal.notify_all();
}

Wake take_wake() {
  Control& c = control();
  std::lock_guard lock(c.mu);
  return std::exchange(c.wake, Wake{});
}

// Nothing is sampled yet: each pass only takes the wake flags, then waits for the next wake.
void run_sysmon_thread(shell::App&) {
  Control& c = control();
  std::unique_lock lock(c.mu);
  for (;;) {
    c.signal.wait(lock, [&] { return c.wake.woken; });
    c.wake = Wake{};
  }
}

}  // namespace tumbleden::sysmon
