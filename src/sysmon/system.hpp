#pragma once
// Where the system monitor reads the machine: the folders it reads (a SysRoot) and the calls it
// makes besides reading files (a SysEnv), both replaceable in tests.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tumbleden::sysmon {

using MonoTime = std::chrono::steady_clock::time_point;

// The proc, sys and etc folders every reading goes under.
struct SysRoot {
  std::filesystem::path proc;
  std::filesystem::path sys;
  std::filesystem::path etc;
  static SysRoot under(const std::filesystem::path& root);
};

// "/", or in a build with test hooks the folder TUMBLEDEN_TEST_SYSROOT names; decided once.
const SysRoot& sysroot_in_use();

// The whole file, or none when it cannot be read or holds more than limit bytes. At most limit + 1
// bytes are ever read.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit);
// Limits: one sysfs attribute; a per-process file; a whole table (/proc/stat, mounts, cpuinfo).
inline constexpr std::size_t kAttrLimit = 4096;
inline constexpr std::size_t kProcFileLimit = 64 * 1024;
inline constexpr std::size_t kTableLimit = 4 * 1024 * 1024;

struct VfsFigures {
  std::uint64_t fragment_size = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_available = 0;  // to unprivileged users
  bool read_only = false;
};

struct InterfaceAddress {
  std::string name;
  std::uint32_t ipv4 = 0;  // host byte order
};

// The clock, sleeping, and the system calls of a reading.
class SysEnv {
 public:
  virtual ~SysEnv() = default;
  virtual MonoTime now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
  // Waits on cv (lock held) until ready() or the deadline; answers ready().
  virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, MonoTime deadline,
                          const std::function<bool()>& ready) = 0;
  virtual std::optional<VfsFigures> statvfs(const std::string& path) = 0;
  // Every IPv4 address of every interface, in the system's order.
  virtual std::vector<InterfaceAddress> ipv4_addresses() = 0;
  virtual std::uint32_t own_pid() = 0;
  virtual std::uint64_t clock_ticks_per_second() = 0;
  virtual std::uint64_t page_size() = 0;
  // Seconds since boot from the system call, for when /proc/uptime cannot be read.
  virtual std::optional<std::uint64_t> uptime_fallback() = 0;
};

// The real machine.
SysEnv& real_sys_env();

// Seconds from a to b, 0 when b is not after a.
double seconds_between(MonoTime a, MonoTime b);

}  // namespace tumbleden::sysmon
