/*
 * Feeds the system monitor from two sides: a temporary folder tree supplies the files it reads,
 * and an environment object supplies time, volumes, addresses and process constants. A test writes
 * the files, lets the monitor sample, changes them, and advances the clock to get the next sample.
 * Sleeping moves the fake time at once, whereas a timed wait really blocks its thread until the
 * clock is advanced or its condition variable is notified. To drive a waiting thread, first await
 * the waiter, then advance.
 */
#pragma once
// A fake machine for the system monitor: a folder tree with proc/, sys/ and etc/ that the test
// fills, and a SysEnv whose clock moves only when something sleeps or the test advances it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysmon/system.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::testing {

class FakeSysroot {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps apart
  // several trees in one program.
  FakeSysroot() : root_(base() / ("sysroot-" + std::to_string(::getpid()) + "-" + std::to_string(next()))) {
    std::filesystem::create_directories(root_ / "proc");
    std::filesystem::create_directories(root_ / "sys");
    std::filesystem::create_directories(root_ / "etc");
  }
  ~FakeSysroot() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeSysroot(const FakeSysroot&) = delete;
  FakeSysroot& operator=(const FakeSysroot&) = delete;

  const std::filesystem::path& path() const { return root_; }
  sysmon::SysRoot root() const { return sysmon::SysRoot::under(root_); }
  // Writes a file at a path relative to the tree, making its folders.
  void put(const std::string& rel, std::string_view text) { write_file(root_ / rel, text); }
  void dir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }
  void remove(const std::string& rel) { std::filesystem::remove_all(root_ / rel); }

  // A process of the given user.
  void process(std::uint32_t pid, std::string_view name, std::uint32_t uid, std::uint64_t utime = 0,
               std::uint64_t stime = 0, std::uint64_t rss_pages = 0, std::uint64_t read = 0, std::uint64_t write = 0,
               std::uint64_t start = 100) {
    const std::string p = "proc/" + std::to_string(pid) + "/";
    // The four ids are the real, effective, saved and filesystem user, all the same here.
    put(p + "status", "Name:\t" + std::string(name) + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" +
                          std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" +
                          std::to_string(uid) + "\n");
    // The positions follow the Linux stat format: user and system time are fields 14 and 15, the
    // start time 22 and resident pages 24. Times are in ticks, 100 a second in FakeSysEnv, so a
    // utime of 250 is 2.5 s; 256 pages of 4096 bytes are 1 MiB.
    std::string stat = std::to_string(pid) + " (" + std::string(name) + ") S 1 1 1 0 -1 0 0 0 0 0 " +
                       std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 " +
                       std::to_string(rss_pages) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
    put(p + "stat", stat);
    put(p + "io", "rchar: 0\nwchar: 0\nsyscr: 0\nsyscw: 0\nread_bytes: " + std::to_string(read) +
                      "\nwrite_bytes: " + std::to_string(write) + "\ncancelled_write_bytes: 0\n");
  }

 private:
  // In memory where the machine offers it: a process table is many small files.
  static std::filesystem::path base() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }
  static int next() {
    static std::atomic<int> n{0};
    return n++;
  }
  std::filesystem::path root_;
};

class FakeSysEnv final : public sysmon::SysEnv {
 public:
  sysmon::MonoTime now() override {
    std::lock_guard lock(mu_);
    return t_;
  }
  void sleep(std::chrono::milliseconds d) override {
    {
      std::lock_guard lock(mu_);
      slept_.push_back(d);
    }
    // Called after the lock is released, because advance takes mu_ itself.
    advance(d);
  }
  // Moves the clock and wakes every waiter so that it looks at its deadline again.
  void advance(std::chrono::nanoseconds d) {
    std::vector<std::pair<std::mutex*, std::condition_variable*>> waiting;
    {
      std::lock_guard lock(mu_);
      t_ += d;
      waiting = waiting_;
    }
    // Taking and releasing the waiter's mutex first closes the gap between its look at the clock
    // and its wait; a notification in that gap would be lost. It must happen without mu_, since a
    // waiter holds its own mutex while now takes mu_. The caller of advance must not hold a
    // waiter's mutex either.
    for (auto [m, cv] : waiting) {
      { std::lock_guard g(*m); }
      cv->notify_all();
    }
  }
  // Blocks until some thread waits in wait_until.
  void await_waiter() {
    // Returns at once when a thread is already registered, so it does not matter which side
    // arrives first.
    std::unique_lock lock(mu_);
    waiter_seen_.wait(lock, [&] { return !waiting_.empty(); });
  }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, sysmon::MonoTime deadline,
                  const std::function<bool()>& ready) override {
    {
      std::lock_guard g(mu_);
      // Registered before the first look at the clock, so an advance from here on knows whom to
      // wake. The caller must already hold the lock.
      waiting_.emplace_back(lock.mutex(), &cv);
      deadlines_.push_back(deadline);
    }
    waiter_seen_.notify_all();
    while (!ready() && now() < deadline) cv.wait(lock);
    {
      std::lock_guard g(mu_);
      // Removes one matching entry; two waits on the same mutex and variable have equal entries,
      // so either will do.
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), std::make_pair(lock.mutex(), &cv)));
    }
    // Asked again at the end, so a condition met just as the deadline passes still counts as true.
    return ready();
  }
  std::optional<sysmon::VfsFigures> statvfs(const std::string& path) override {
    std::lock_guard lock(mu_);
    // Recorded before the lookup, so questions about unknown mount points show up as well.
    statvfs_calls.push_back(path);
    auto it = volumes.find(path);
    if (it == volumes.end()) return std::nullopt;
    return it->second;
  }
  std::vector<sysmon::InterfaceAddress> ipv4_addresses() override {
    std::lock_guard lock(mu_);
    return addresses;
  }
  std::uint32_t own_pid() override { return pid; }
  std::uint64_t clock_ticks_per_second() override { return 100; }
  std::uint64_t page_size() override { return 4096; }
  std::optional<std::uint64_t> uptime_fallback() override { return 7; }

  std::vector<std::chrono::milliseconds> slept() {
    std::lock_guard lock(mu_);
    return slept_;
  }
  // The deadline of every wait so far.
  std::vector<sysmon::MonoTime> deadlines() {
    std::lock_guard lock(mu_);
    return deadlines_;
  }
  void clear_slept() {
    std::lock_guard lock(mu_);
    slept_.clear();
  }

  std::uint32_t pid = 4242;
  std::map<std::string, sysmon::VfsFigures> volumes;  // statvfs answers by mount point
  std::vector<std::string> statvfs_calls;
  std::vector<sysmon::InterfaceAddress> addresses;

 private:
  std::mutex mu_;
  sysmon::MonoTime t_ = sysmon::MonoTime(std::chrono::hours(1));
  std::vector<std::chrono::milliseconds> slept_;
  std::vector<sysmon::MonoTime> deadlines_;
  std::vector<std::pair<std::mutex*, std::condition_variable*>> waiting_;
  std::condition_variable waiter_seen_;
};

// 10.0.0.2 as the fake's address form.
inline std::uint32_t ipv4(int a, int b, int c, int d) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

}  // namespace tumbleden::testing
