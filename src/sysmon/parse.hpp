#pragma once
// Parsers of the kernel's /proc and /sys texts, over bytes already read. Pure: any input gives a
// result (fields it cannot read are none or 0), never a read outside the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysmon/sample.hpp"

namespace tumbleden::sysmon {

// The text without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);
// Sums and products that stop at the largest u64 instead of wrapping.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b);
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b);

// Plain unsigned decimal: digits only, no sign, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
// The words of a text split at ASCII white space.
std::vector<std::string_view> split_words(std::string_view text);

// Clock-tick totals of the aggregate "cpu " line.
struct CpuTimes {
  std::uint64_t user = 0;    // user + nice
  std::uint64_t system = 0;  // system + irq + softirq + steal
  std::uint64_t idle = 0;    // idle + iowait
  bool operator==(const CpuTimes&) const = default;
};
// From the first line of /proc/stat only: it must start "cpu ", and hold at least 4 numbers (a
// piece that is not one counts as 0).
std::optional<CpuTimes> cpu_times_of(std::string_view stat);

// Busy and total ticks of one "cpu" line, for usage between two refreshes.
struct CpuTicks {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
  bool operator==(const CpuTicks&) const = default;
};
struct StatCpus {
  std::optional<CpuTicks> all;   // the aggregate line
  std::vector<CpuTicks> each;    // the "cpuN" lines, in order
};
StatCpus stat_cpus_of(std::string_view stat);
// Percent busy from a to b; 0 when nothing passed or a counter went back.
float busy_percent(const CpuTicks& a, const CpuTicks& b);

// /proc/meminfo in bytes (kB × 1024, saturating).
struct MemInfo {
  std::optional<std::uint64_t> total, free, available, buffers, cached, sreclaimable, shmem, swap_total, swap_free;
};
MemInfo meminfo_of(std::string_view text);
struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_free = 0;
};
// MemAvailable, or when missing MemFree + Buffers + Cached + SReclaimable - Shmem (sums saturating,
// floored at 0).
MemoryFigures memory_figures(const MemInfo& m);

LoadAverage loadavg_of(std::string_view text);
// Whole seconds before the point of the first number.
std::optional<std::uint64_t> uptime_of(std::string_view text);

struct DiskLine {
  std::string name;
  std::uint64_t reads = 0;
  std::uint64_t sectors_read = 0;
  std::uint64_t writes = 0;
  std::uint64_t sectors_written = 0;
};
// The lines with at least 10 fields whose four counters parse.
std::vector<DiskLine> diskstats_of(std::string_view text);

struct CpuInfo {
  std::optional<std::string> brand;            // "model name" of the first processor, trimmed
  std::optional<std::uint32_t> physical_cores;  // distinct (physical id, core id) pairs
  bool operator==(const CpuInfo&) const = default;
};
CpuInfo cpuinfo_of(std::string_view text);

struct OsRelease {
  std::optional<std::string> name;     // NAME
  std::optional<std::string> version;  // VERSION_ID
};
OsRelease os_release_of(std::string_view text);

struct PidStat {
  std::string comm;  // the name between the parentheses
  std::uint64_t utime = 0;
  std::uint64_t stime = 0;
  std::uint64_t rss_pages = 0;
  std::uint64_t start_ticks = 0;  // when it started, after boot: a reused pid starts later
};
// /proc/<pid>/stat: the fields after the name in parentheses (which may hold spaces and ")");
// utime is field 14, stime 15, starttime 22, rss 24.
std::optional<PidStat> pid_stat_of(std::string_view text);
struct PidStatus {
  std::string name;
  std::optional<std::uint32_t> uid;  // the first number of "Uid:"
};
PidStatus pid_status_of(std::string_view text);
struct PidIo {
  std::optional<std::uint64_t> read_bytes;
  std::optional<std::uint64_t> write_bytes;
};
PidIo pid_io_of(std::string_view text);

// A mount point field: "\040", "\011", "\012" and "\134" to space, tab, newline and backslash in one
// pass from left to right.
std::string unescape_mount(std::string_view field);
struct MountLine {
  std::string device;
  std::string mount_point;  // unescaped
  std::string file_system;
};
std::vector<MountLine> mounts_of(std::string_view text);

enum class SensorGroup : std::uint8_t { Chip = 0, Cpu = 1, Gpu = 2, Board = 3, Ssd = 4, Battery = 5, Other = 6 };
// The group of a sensor by its label; none when the sensor is dropped.
std::optional<SensorGroup> classify_sensor(std::string_view label);
// A temperature input in millidegrees (an optional sign, then digits), in degrees.
std::optional<float> millidegrees_of(std::string_view text);

}  // namespace tumbleden::sysmon
