/*
 * Carries out the clock, sleeping, system calls and bounded file reads that the monitor's readings
 * rest on. The real environment and the root folders are function-local statics, made at first use
 * and then shared by every caller. Failures come back as an empty optional, an empty list or a
 * fallback number, not as errors to handle.
 */
#include "sysmon/system.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/test_hooks.hpp"

namespace tumbleden::sysmon {
namespace {

class RealSysEnv final : public SysEnv {
 public:
  MonoTime now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, MonoTime deadline,
                  const std::function<bool()>& ready) override {
    return cv.wait_until(lock, deadline, ready);
  }
  std::optional<VfsFigures> statvfs(const std::string& path) override {
    struct statvfs st {};
    int rc;
    // A signal can interrupt the call; that is no answer about the file system, so it is asked
    // again.
    do rc = ::statvfs(path.c_str(), &st);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    // Block counts are in units of f_frsize, so bytes are the fragment size times the blocks.
    return VfsFigures{st.f_frsize, st.f_blocks, st.f_bavail, (st.f_flag & ST_RDONLY) != 0};
  }
  std::vector<InterfaceAddress> ipv4_addresses() override {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // An interface may come without an address, and the cast below holds only for AF_INET.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      out.push_back({a->ifa_name, ntohl(in->sin_addr.s_addr)});
    }
    ::freeifaddrs(list);
    return out;
  }
  std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }
  std::uint64_t clock_ticks_per_second() override {
    const long t = ::sysconf(_SC_CLK_TCK);
    // sysconf answers -1 when it cannot tell; the fallback keeps the result above 0 for callers
    // that divide by it.
    return t > 0 ? static_cast<std::uint64_t>(t) : 100;
  }
  std::uint64_t page_size() override {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::uint64_t>(p) : 4096;
  }
  std::optional<std::uint64_t> uptime_fallback() override {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0 || info.uptime < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.uptime);
  }
};

}  // namespace

SysRoot SysRoot::under(const std::filesystem::path& root) { return {root / "proc", root / "sys", root / "etc"}; }

const SysRoot& sysroot_in_use() {
  static const SysRoot root = [] {
    const char* fake = test_hook(TestHook::Sysroot);
    return SysRoot::under(fake ? std::filesystem::path(fake) : std::filesystem::path("/"));
  }();
  return root;
}

std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking, so that a FIFO in a file's place cannot hold the reading at open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Checked on the open descriptor, so the file tested is the one read. Folders, devices and FIFOs
  // give none.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // /proc and /sys give their sizes as 0 or 4096: read until the end, never past limit + 1.
    std::string bytes;
    bool failed = false;
    char buf[16384];
    while (bytes.size() <= limit) {
      // The one byte beyond the limit tells a full file from one too long: with a limit of 4096, a
      // 4097th byte means none.
      const std::size_t want = std::min(sizeof buf, limit + 1 - bytes.size());
      const ssize_t n = ::read(fd, buf, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    // A read error part way discards what was already read, so a caller does not get a shortened
    // file.
    if (!failed && bytes.size() <= limit) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

SysEnv& real_sys_env() {
  static RealSysEnv env;
  return env;
}

double seconds_between(MonoTime a, MonoTime b) {
  // Also keeps a swapped pair from giving a negative time.
  if (b <= a) return 0;
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace tumbleden::sysmon
