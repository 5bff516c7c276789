#pragma once
// The system monitor's one long-lived sampler: our reader of /proc and /sys, every baseline a rate
// needs, and the last full reading. Only touched with its slot in the application state locked.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sysmon/parse.hpp"
#include "sysmon/sample.hpp"
#include "sysmon/system.hpp"

namespace tumbleden::sysmon {

struct CpuSplit {
  bool valid = false;
  float user = 0;    // percent
  float system = 0;  // percent
  bool operator==(const CpuSplit&) const = default;
};

// Totals since boot over the physical disks.
struct DiskCounters {
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  bool operator==(const DiskCounters&) const = default;
};

// A temperature sensor, listed once when the sampler is made.
struct Component {
  std::string label;
  std::filesystem::path input;  // millidegrees
};

struct ProcEntry {
  std::string name;
  std::optional<std::uint32_t> uid;
  std::uint32_t owner = 0;  // of its /proc folder: while it stays, the uid read before still holds
  std::uint64_t rss_bytes = 0;
  float cpu = 0;  // percent of one core since the previous refresh
  std::uint64_t ticks = 0;
  std::uint64_t start_ticks = 0;
  std::uint64_t read_now = 0, read_prev = 0;
  std::uint64_t write_now = 0, write_prev = 0;
};

struct NetCounters {
  std::uint64_t rx_bytes = 0, tx_bytes = 0, rx_packets = 0, tx_packets = 0;
};
struct NetEntry {
  std::vector<std::uint32_t> ipv4;  // host byte order, in the system's order
  NetCounters now, prev;
};

// Our system-information reader: CPU usage, memory, processes, sensors and interfaces.
struct SystemReader {
  SysRoot root;
  SysEnv* env = nullptr;

  std::optional<CpuTicks> all_prev;
  std::vector<CpuTicks> each_prev;
  float usage = 0;
  std::vector<float> core_usage;

  MemoryFigures memory;

  std::map<std::uint32_t, ProcEntry> processes;
  std::optional<MonoTime> processes_at;
  // Once known: the user whose processes are read in full (others' only for their user id).
  std::optional<std::uint32_t> detail_uid;

  std::map<std::string, NetEntry> networks;

  void refresh_cpu(std::string_view stat_text);
  void refresh_memory();
  void refresh_processes(MonoTime now);
  void refresh_networks();
  std::vector<Component> list_components() const;
};

struct SysmonSampler {
  SystemReader reader;
  std::optional<CpuTimes> prev_cpu;
  std::optional<SysmonSample> last_reading;
  MonoTime last_reading_at{};
  std::optional<ProcessKind> last_reading_kind;
  std::vector<Component> components;
  SysmonOverview overview;
  std::optional<std::pair<MonoTime, std::vector<VolumeReading>>> volume_cache;
  std::optional<std::uint32_t> own_uid;
  MonoTime last_cpu_at{};
  MonoTime process_refresh_at{};
  MonoTime network_refresh_at{};
  std::optional<std::pair<MonoTime, DiskCounters>> disk_baseline;
  CpuSplit cpu_split;

  SysEnv& env() const { return *reader.env; }
  const SysRoot& root() const { return reader.root; }
};

// Builds the sampler with its first baselines; ends with a 250 ms pause. Never fails.
SysmonSampler create_sysmon_sampler(SysEnv& env = real_sys_env(), const SysRoot& root = sysroot_in_use());
void refresh_sysmon_cpu(SysmonSampler& s, MonoTime now);
std::optional<CpuTimes> read_cpu_times(const SysRoot& root = sysroot_in_use());
CpuSplit cpu_usage_between(const CpuTimes& earlier, const CpuTimes& later);
std::optional<DiskCounters> read_disk_counters(const SysRoot& root);
TempReading read_sensor_temps(const std::vector<Component>& components);

// One full reading; may pause 250 ms once. Never fails.
SysmonSample take_sysmon_sample(SysmonSampler& s, std::optional<ProcessKind> kind);
// Restarts every baseline 30 s old or older; true when one was.
bool refresh_stale_baselines(SysmonSampler& s, MonoTime now, bool with_processes);
bool is_physical_interface(std::string_view name);

// The process list of a reading with a kind (procs.cpp).
ProcessList build_process_list(SysmonSampler& s, MonoTime now);
std::vector<ProcessRow> own_process_rows(const SysmonSampler& s, double elapsed);
double process_key_cpu(const ProcessRow& r);
double process_key_memory(const ProcessRow& r);
double process_key_disk(const ProcessRow& r);
double process_key_gpu(const ProcessRow& r);
double process_key_network(const ProcessRow& r);

// The volume list (volumes.cpp).
struct MountedVolume {
  std::string device;
  std::string file_system;
  std::string mount_point;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool read_only = false;
};
std::vector<MountedVolume> list_mounted_volumes(const SysRoot& root, SysEnv& env);
std::optional<VolumeReading> volume_reading(const MountedVolume& v);
std::vector<VolumeReading> sample_volumes(SysmonSampler& s, MonoTime now);

// A rate over elapsed seconds, to the nearest integer (halves away from zero), saturating.
std::uint64_t rate_of(std::uint64_t growth, double elapsed);
// Whether a rate is given over this many seconds: 0.2 to 30.
bool in_rate_window(double elapsed);

}  // namespace tumbleden::sysmon
