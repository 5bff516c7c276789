#pragma once
// The system monitor's thread "sysmon": the tray's one-line summary of the machine while the monitor
// and its tray line are on, and the owner of when the shared sampler is given back. Others only
// wake it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "sysmon/reading.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace sysmon {

// The thread's control record, kept by the application as managed state of its own.
struct SysmonWake {
  std::mutex mu;
  std::condition_variable signal;
  bool wake = false;     // a wake-up is pending
  bool release = false;  // drop the sampler in the next cycle unless the tray line needs it
};

// Sets the wake flag, ors release in and wakes the thread; from any thread, also while it is busy
// (the wait after that cycle is then skipped).
void wake_sysmon(SysmonWake& control, bool release);
// The same on the application's control record; nothing when it has none.
void wake_sysmon(shell::App& app, bool release);

// What a cycle reads of the settings, copied under their lock.
struct LineSettings {
  bool enabled = false;
  bool tray_line = false;
  bool fahrenheit = false;  // the temperature unit, the locale's already applied
};

// What the thread reads and where its line goes; app/ wires them at start.
struct SysmonThreadHooks {
  SysmonWake* control = nullptr;
  std::function<LineSettings()> settings;
  SamplerSlot* slot = nullptr;
  const std::atomic<bool>* monitor_on = nullptr;
  const std::atomic<bool>* energy_saver = nullptr;
  std::function<void(const std::string&)> set_line;  // the tray's setter
  SysEnv* env = &real_sys_env();
  const SysRoot* root = &sysroot_in_use();
};

// The four figures of a line, each when known.
struct LineFigures {
  std::optional<float> cpu;
  std::optional<float> memory;
  std::optional<float> celsius;
  std::optional<std::uint8_t> battery;
};

// "CPU 12% · Memory 48% · 51 °C · Battery 80%", or "System: measuring…" with no figure at all.
std::string tray_line_text(const LineFigures& figures, bool fahrenheit);
// The line's temperature: the chip group's average, else the CPU group's, else the hottest sensor.
std::optional<float> line_celsius(const TempReading& temps);

enum class SysmonWait { Timed, Untimed };

class SysmonThread {
 public:
  explicit SysmonThread(SysmonThreadHooks hooks) : hooks_(std::move(hooks)) {}
  // One cycle up to its wait: takes the wake flags, drops or fills the sampler, sends a new line.
  SysmonWait cycle();
  // 5 s (15 s with the energy saver) or until a wake, at once when one is pending; untimed: until
  // a wake.
  void wait(SysmonWait how);
  [[noreturn]] void run();

  const std::optional<std::string>& previous_line() const { return previous_; }

 private:
  SysmonThreadHooks hooks_;
  std::optional<std::string> previous_;
};

// The body of the thread "sysmon"; never returns.
[[noreturn]] void run_sysmon_thread(SysmonThreadHooks hooks);

}  // namespace sysmon
}  // namespace tumbleden
