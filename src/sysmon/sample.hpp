#pragma once
// One full reading of the machine, as the System tab and the tray line show it, and its one writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::sysmon {

// Which process list a reading includes; none (255 as a byte) for no list.
enum class ProcessKind : std::uint8_t { Cpu = 0, Memory = 1, Disk = 2, Gpu = 3, Network = 4 };
inline constexpr int kProcessKinds = 5;
const char* process_kind_text(ProcessKind kind);
std::optional<ProcessKind> process_kind_from_text(std::string_view text);
// The command's argument: one of the five texts, or an object whose only key is one of them with the
// value null.
Result<ProcessKind> read_arg(const json::Json& value, ArgTag<ProcessKind>);

enum class CoreKind : std::uint8_t { Performance = 0, Efficiency = 1, Unknown = 2 };
enum class MemoryPressure : std::uint8_t { Normal = 0, Warning = 1, Critical = 2 };
enum class ThermalState : std::uint8_t { Nominal = 0, Fair = 1, Serious = 2, Critical = 3 };
enum class PowerSource : std::uint8_t { Ac = 0, Battery = 1, Ups = 2 };
enum class BatteryState : std::uint8_t { Charging = 0, Charged = 1, Discharging = 2, NotCharging = 3 };

struct SysmonOverview {
  std::optional<std::string> chip;
  std::optional<std::string> model;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::uint32_t> performance_cores;
  std::optional<std::uint32_t> efficiency_cores;
  std::optional<std::uint32_t> physical_cores;
  std::uint64_t memory_bytes = 0;
  std::uint64_t uptime_secs = 0;
  bool operator==(const SysmonOverview&) const = default;
};

struct CoreReading {
  float usage = 0;
  CoreKind kind = CoreKind::Unknown;
  bool operator==(const CoreReading&) const = default;
};

struct LoadAverage {
  double one = 0;
  double five = 0;
  double fifteen = 0;
  bool operator==(const LoadAverage&) const = default;
};

struct CpuReading {
  std::optional<float> usage;
  std::vector<CoreReading> cores;
  std::optional<LoadAverage> load;
  std::optional<float> user;
  std::optional<float> system;
  bool operator==(const CpuReading&) const = default;
};

struct MemoryReading {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  std::optional<std::uint64_t> app;
  std::optional<std::uint64_t> wired;
  std::optional<std::uint64_t> compressed;
  std::optional<std::uint64_t> cached;
  std::optional<MemoryPressure> pressure;
  bool operator==(const MemoryReading&) const = default;
};

struct TempGroup {
  float avg = 0;
  float max = 0;
  std::uint32_t count = 0;
  bool operator==(const TempGroup&) const = default;
};

struct SensorReading {
  std::string label;
  float celsius = 0;
  bool operator==(const SensorReading&) const = default;
};

struct TempReading {
  std::optional<TempGroup> chip;
  std::optional<TempGroup> cpu;
  std::optional<TempGroup> gpu;
  std::optional<TempGroup> board;
  std::optional<float> ssd;
  std::optional<float> battery;
  std::optional<SensorReading> hottest;
  std::vector<SensorReading> sensors;
  std::optional<ThermalState> thermal;
  bool operator==(const TempReading&) const = default;
};

struct GpuReading {
  std::optional<std::string> model;
  std::optional<std::uint32_t> cores;
  std::optional<float> usage;
  std::optional<float> renderer;
  std::optional<float> tiler;
  std::optional<std::uint64_t> memory_in_use;
  bool operator==(const GpuReading&) const = default;
};

struct VolumeReading {
  std::string name;
  std::string mount;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool startup = false;
  bool operator==(const VolumeReading&) const = default;
};

struct DiskReading {
  std::vector<VolumeReading> volumes;
  std::optional<std::uint64_t> read_rate;
  std::optional<std::uint64_t> write_rate;
  std::optional<float> reads_per_sec;
  std::optional<float> writes_per_sec;
  std::optional<std::uint64_t> read_total;
  std::optional<std::uint64_t> write_total;
  bool operator==(const DiskReading&) const = default;
};

struct NetworkReading {
  std::optional<std::uint64_t> rx_rate;
  std::optional<std::uint64_t> tx_rate;
  std::uint64_t rx_total = 0;
  std::uint64_t tx_total = 0;
  std::optional<float> packets_in;
  std::optional<float> packets_out;
  std::optional<std::string> interface;
  std::optional<std::string> ipv4;
  bool operator==(const NetworkReading&) const = default;
};

struct BatteryReading {
  std::uint8_t percent = 0;
  BatteryState state = BatteryState::Discharging;
  std::optional<std::uint32_t> minutes_left;
  std::optional<std::uint32_t> cycles;
  std::optional<float> health;
  std::optional<std::string> condition;
  std::optional<float> celsius;
  std::optional<float> watts;
  std::optional<float> voltage;
  std::optional<std::uint32_t> charge_mah;
  std::optional<std::uint32_t> full_mah;
  std::optional<std::uint32_t> design_mah;
  bool operator==(const BatteryReading&) const = default;
};

struct PowerReading {
  std::optional<PowerSource> source;
  std::optional<BatteryReading> battery;
  bool low_power_mode = false;
  std::optional<std::uint32_t> adapter_watts;
  bool operator==(const PowerReading&) const = default;
};

struct ProcessRow {
  std::uint32_t pid = 0;
  std::string name;
  std::optional<float> cpu;
  std::optional<std::uint64_t> memory;
  std::optional<std::uint64_t> disk_read;
  std::optional<std::uint64_t> disk_write;
  std::optional<float> gpu;
  std::optional<std::uint64_t> net_in;
  std::optional<std::uint64_t> net_out;
  bool operator==(const ProcessRow&) const = default;
};

struct ProcessList {
  std::vector<ProcessRow> list;
  std::uint32_t total = 0;
  bool gpu = false;
  bool network = false;
  bool operator==(const ProcessList&) const = default;
};

struct SysmonSample {
  SysmonOverview overview;
  CpuReading cpu;
  MemoryReading memory;
  TempReading temps;
  std::vector<GpuReading> gpus;
  DiskReading disks;
  NetworkReading network;
  PowerReading power;
  std::optional<ProcessList> processes;
  bool operator==(const SysmonSample&) const = default;
};

// The record as the page receives it: every key in order, absent values as null, floats in their
// own shortest form (a float 0.1 is written 0.1), a value that is not finite as null.
json::Json sample_json(const SysmonSample& sample);
// The number a float is written as: the double nearest to the float's shortest decimal text, so
// that the JSON writer prints those same digits; null when not finite.
json::Json f32_json(float value);
json::Json f64_json(double value);

}  // namespace tumbleden::sysmon
