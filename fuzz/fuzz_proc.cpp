// The readers of /proc and /sys texts: any bytes give a result, never a read outside them, and the
// figures keep their promises (unescaping only shortens, a classified label stays classified).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sysmon/parse.hpp"
#include "sysmon/power.hpp"

using namespace tumbleden::sysmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<CpuTimes> times = cpu_times_of(text);
  if (times && text.substr(0, 4) != "cpu ") __builtin_trap();
  StatCpus cpus = stat_cpus_of(text);
  for (const CpuTicks& t : cpus.each)
    if (t.busy > t.total) __builtin_trap();
  if (cpus.all && cpus.each.size() > 0) {
    const float p = busy_percent(*cpus.all, cpus.each.front());
    if (!(p >= 0 && p <= 100)) __builtin_trap();
  }
  MemoryFigures m = memory_figures(meminfo_of(text));
  (void)m;
  LoadAverage load = loadavg_of(text);
  (void)load;
  (void)uptime_of(text);
  for (const DiskLine& d : diskstats_of(text))
    if (d.name.empty()) __builtin_trap();
  CpuInfo info = cpuinfo_of(text);
  if (info.brand && info.brand->empty()) __builtin_trap();
  (void)os_release_of(text);
  (void)pid_stat_of(text);
  (void)pid_status_of(text);
  (void)pid_io_of(text);
  if (unescape_mount(text).size() > text.size()) __builtin_trap();
  for (const MountLine& line : mounts_of(text))
    if (line.device.empty()) __builtin_trap();
  (void)millidegrees_of(text);
  (void)supply_number(text);
  return 0;
}
