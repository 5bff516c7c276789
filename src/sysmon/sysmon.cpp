/*
 * Turns CPU, memory, temperature and battery figures into one line of text and passes it on when
 * it changes. A cycle takes the wake flags, reads the settings, then gives up the sampler, idles,
 * or fills the figures with the slot locked; the text is built and sent after that lock is
 * released. What the cycle returns decides how the following wait ends, so run() strictly
 * alternates the two.
 */
#include "sysmon/sysmon.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/app.hpp"
#include "sysmon/power.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;

constexpr auto kLineEvery = 5s;
constexpr auto kLineEverySaving = 15s;
constexpr auto kReuse = 1s;
constexpr auto kCpuRefresh = 250ms;

// The nearest whole number, an exact half to the even neighbour.
long long whole(float value) { return static_cast<long long>(std::nearbyint(static_cast<double>(value))); }

// None for a total of 0, so no division by zero reaches the line; 3 of 8 gives 37.5.
std::optional<float> share_of(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<float>(part) / static_cast<float>(total) * 100.0f;
}

LineFigures figures_of(const SysmonSample& r) {
  LineFigures f;
  f.cpu = r.cpu.usage;
  f.memory = share_of(r.memory.used, r.memory.total);
  f.celsius = line_celsius(r.temps);
  if (r.power.battery) f.battery = r.power.battery->percent;
  return f;
}

// Changes the sampler, so the caller holds the slot's lock. Within 250 ms of the last CPU refresh
// the earlier usage stands, as so short a span holds too few ticks for a steady percentage.
LineFigures read_figures(SysmonSampler& s, MonoTime now) {
  if (now - s.last_cpu_at >= kCpuRefresh) refresh_sysmon_cpu(s, now);
  s.reader.refresh_memory();
  LineFigures f;
  f.cpu = std::isfinite(s.reader.usage) ? s.reader.usage : 0.0f;
  const MemoryFigures& m = s.reader.memory;
  // The min keeps the unsigned subtraction from wrapping when available exceeds total; the share
  // is then 0.
  f.memory = share_of(m.total - std::min(m.total, m.available), m.total);
  f.celsius = line_celsius(read_sensor_temps(s.components));
  const PowerReading power = read_power_sources(s.root());
  if (power.battery) f.battery = power.battery->percent;
  return f;
}

}  // namespace

void wake_sysmon(SysmonWake& control, bool release) {
  {
    // The waiting thread tests the flag under this same mutex, so a wake cannot fall between its
    // test and its sleep.
    std::lock_guard lock(control.mu);
    control.wake = true;
    // An earlier release still pending survives a later wake that asks for none.
    control.release = control.release || release;
  }
  control.signal.notify_all();
}

void wake_sysmon(shell::App& app, bool release) {
  if (auto control = app.try_state<SysmonWake>()) wake_sysmon(*control, release);
}

std::optional<float> line_celsius(const TempReading& temps) {
  if (temps.chip) return temps.chip->avg;
  if (temps.cpu) return temps.cpu->avg;
  if (temps.hottest) return temps.hottest->celsius;
  return std::nullopt;
}

std::string tray_line_text(const LineFigures& f, bool fahrenheit) {
  std::string line;
  auto add = [&](std::string item) {
    if (!line.empty()) line += " \u00b7 ";
    line += item;
  };
  if (f.cpu && std::isfinite(*f.cpu)) add("CPU " + std::to_string(whole(*f.cpu)) + "%");
  if (f.memory && std::isfinite(*f.memory)) add("Memory " + std::to_string(whole(*f.memory)) + "%");
  if (f.celsius && std::isfinite(*f.celsius)) {
    // Converted before rounding: 51 °C becomes 123.8 and shows as 124 °F.
    if (fahrenheit)
      add(std::to_string(whole(*f.celsius * 9.0f / 5.0f + 32.0f)) + " \u00b0F");
    else
      add(std::to_string(whole(*f.celsius)) + " \u00b0C");
  }
  if (f.battery) add("Battery " + std::to_string(*f.battery) + "%");
  return line.empty() ? "System: measuring\u2026" : line;
}

SysmonWait SysmonThread::cycle() {
  bool release;
  {
    std::lock_guard lock(hooks_.control->mu);
    // Read and cleared under one lock: a wake arriving later in the cycle sets the flag again and
    // cuts the next wait short.
    release = hooks_.control->release;
    hooks_.control->wake = false;
    hooks_.control->release = false;
  }
  const LineSettings settings = hooks_.settings();

  if (!settings.enabled || (release && !settings.tray_line)) {
    // Declared outside the locked block, so the sampler is destroyed only after the slot is free
    // again.
    std::optional<SysmonSampler> dropped;
    {
      auto slot = hooks_.slot->lock();
      dropped = std::exchange(*slot, std::nullopt);
    }
    // Forgotten so that the line is sent again once it is back on, even with the same text.
    previous_.reset();
    return SysmonWait::Untimed;
  }
  if (!settings.tray_line) {
    previous_.reset();
    return SysmonWait::Untimed;
  }

  LineFigures figures;
  {
    auto slot = hooks_.slot->lock();
    if (!hooks_.monitor_on->load()) return SysmonWait::Timed;
    if (!*slot) slot->emplace(create_sysmon_sampler(*hooks_.env, *hooks_.root));
    SysmonSampler& s = **slot;
    // Taken after the lock and a possible creation, both of which can take time, so the ages below
    // are not understated.
    const MonoTime now = hooks_.env->now();
    if (s.last_reading && now - s.last_reading_at < kReuse)
      figures = figures_of(*s.last_reading);
    else
      figures = read_figures(s, now);
  }

  std::string line = tray_line_text(figures, settings.fahrenheit);
  if (previous_ != line) {
    if (hooks_.set_line) hooks_.set_line(line);
    previous_ = std::move(line);
  }
  return SysmonWait::Timed;
}

void SysmonThread::wait(SysmonWait how) {
  SysmonWake& c = *hooks_.control;
  std::unique_lock lock(c.mu);
  if (how == SysmonWait::Untimed) {
    c.signal.wait(lock, [&] { return c.wake; });
    return;
  }
  if (c.wake) return;
  // Read once for each wait: switching the energy saver takes effect from the next one unless a
  // wake comes first.
  const bool saving = hooks_.energy_saver && hooks_.energy_saver->load();
  const MonoTime deadline = hooks_.env->now() + (saving ? kLineEverySaving : kLineEvery);
  hooks_.env->wait_until(c.signal, lock, deadline, [&] { return c.wake; });
}

void SysmonThread::run() {
  for (;;) wait(cycle());
}

void run_sysmon_thread(SysmonThreadHooks hooks) {
  SysmonThread thread(std::move(hooks));
  thread.run();
}

}  // namespace tumbleden::sysmon
