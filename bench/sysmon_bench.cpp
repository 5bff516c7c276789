// The system monitor's full reading: on this machine, and on a fake desktop with 400 processes; a
// reuse; the sampler's memory; the CPU a page asking once a second costs; and the thread's tray line.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "figures.hpp"
#include "support/fake_sysroot.hpp"
#include "sysmon/sample.hpp"
#include "sysmon/sampler.hpp"
#include "sysmon/sysmon.hpp"

using namespace tumbleden;
using namespace std::chrono_literals;

namespace {

// The real machine's calls, on a clock the benchmark moves: no pause really sleeps, and every
// reading is a second after the one before, as when the page asks once a second.
class SteppedEnv final : public sysmon::SysEnv {
 public:
  explicit SteppedEnv(sysmon::SysEnv& real) : real_(real) {}
  sysmon::MonoTime now() override { return t_; }
  // Moves the clock on at once, so code that pauses between two readings still sees the time it
  // asked for go by.
  void sleep(std::chrono::milliseconds d) override { t_ += d; }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, sysmon::MonoTime deadline,
                  const std::function<bool()>& ready) override {
    return real_.wait_until(cv, lock, deadline, ready);
  }
  std::optional<sysmon::VfsFigures> statvfs(const std::string& path) override { return real_.statvfs(path); }
  std::vector<sysmon::InterfaceAddress> ipv4_addresses() override { return real_.ipv4_addresses(); }
  std::uint32_t own_pid() override { return pid ? pid : real_.own_pid(); }
  std::uint64_t clock_ticks_per_second() override { return real_.clock_ticks_per_second(); }
  std::uint64_t page_size() override { return real_.page_size(); }
  std::optional<std::uint64_t> uptime_fallback() override { return real_.uptime_fallback(); }
  void step(std::chrono::nanoseconds d) { t_ += d; }
  std::uint32_t pid = 0;

 private:
  sysmon::SysEnv& real_;
  // Moves only through sleep and step, so the time between two readings is exact and does not
  // depend on how long they take.
  sysmon::MonoTime t_ = sysmon::MonoTime(std::chrono::hours(1));
};

// User and system time of the whole process, all its threads together. It is a running total, so
// callers take the difference of two calls.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void readings(const char* where, SteppedEnv& env, const sysmon::SysRoot& root) {
  const std::size_t heap_before = mallinfo2().uordblks;
  sysmon::SysmonSampler sampler = sysmon::create_sysmon_sampler(env, root);
  const std::size_t heap_sampler = mallinfo2().uordblks - heap_before;
  auto reading = [&](std::optional<sysmon::ProcessKind> kind) {
    return bench::time_calls(200, [&] {
      // A whole second takes the clock past the 500 ms in which a sample is reused, so each call
      // makes a fresh reading.
      env.step(1s);
      sysmon::SysmonSample s = sysmon::take_sysmon_sample(sampler, kind);
      // Looks at the sample so that the compiler can't treat it as unused; the condition does not
      // hold on a real reading, so nothing is printed.
      if (s.overview.memory_bytes == 0 && s.cpu.cores.size() > 100000) std::puts("");
    });
  };
  const bench::Figures plain = reading(std::nullopt);
  const bench::Figures with = reading(sysmon::ProcessKind::Cpu);
  env.step(1s);
  sysmon::SysmonSample last = sysmon::take_sysmon_sample(sampler, sysmon::ProcessKind::Cpu);
  // The clock is not stepped in this loop, so the calls stay within 500 ms of the sample just
  // taken and measure its reuse.
  const bench::Figures reuse = bench::time_calls(2000, [&] {
    sysmon::SysmonSample s = sysmon::take_sysmon_sample(sampler, std::nullopt);
    (void)s;
  });
  const std::size_t rows = last.processes ? last.processes->list.size() : 0;
  const std::size_t heap_after = mallinfo2().uordblks - heap_before;
  const std::string json = *json::to_compact(sysmon::sample_json(last));
  // One reading with its answer written, once a second.
  const double cpu_start = cpu_seconds();
  for (int i = 0; i < 200; ++i) {
    env.step(1s);
    std::string text = *json::to_compact(sysmon::sample_json(sysmon::take_sysmon_sample(sampler, sysmon::ProcessKind::Cpu)));
    (void)text;
  }
  // Each round stands for one second of a page asking, so this is CPU seconds per second: 0.4 s
  // over 200 rounds gives 0.002, printed as 0.2 %.
  const double per_second = (cpu_seconds() - cpu_start) / 200.0;
  fmt::print("{} ({} processes in the table, {} listed, answer {} bytes)\n", where, last.processes ? last.processes->total : 0,
             rows, json.size());
  fmt::print("  reading without processes: median {:.0f} us, p99 {:.0f} us\n", plain.median, plain.p99);
  fmt::print("  reading with processes:    median {:.0f} us, p99 {:.0f} us\n", with.median, with.p99);
  fmt::print("  reuse within 500 ms:       median {:.1f} us, p99 {:.1f} us\n", reuse.median, reuse.p99);
  fmt::print("  sampler's heap: {:.0f} KB at creation, {:.0f} KB after the readings\n", heap_sampler / 1024.0,
             heap_after / 1024.0);
  fmt::print("  CPU while a page asks once a second (with processes, answer written): {:.3f} % of one core\n",
             per_second * 100.0);
}

// The thread's cycles with the tray line on, a cycle each 5 s of the stepped clock, on this machine.
void tray_line(SteppedEnv& env) {
  // The hooks keep pointers to these locals. They are declared before the thread object and so are
  // destroyed after it.
  sysmon::SysmonWake control;
  sysmon::SamplerSlot slot;
  std::atomic<bool> on{true}, saver{false};
  sysmon::SysmonThreadHooks hooks;
  hooks.control = &control;
  hooks.settings = [] { return sysmon::LineSettings{true, true, false}; };
  hooks.slot = &slot;
  hooks.monitor_on = &on;
  hooks.energy_saver = &saver;
  std::size_t sent = 0;
  hooks.set_line = [&](const std::string&) { ++sent; };
  hooks.env = &env;
  const sysmon::SysRoot root = sysmon::SysRoot::under("/");
  hooks.root = &root;
  sysmon::SysmonThread thread(std::move(hooks));
  // The first cycle runs untimed, but a line it sends is counted, hence the 201 cycles in the
  // printed text for 200 timed ones.
  thread.cycle();
  const double cpu_start = cpu_seconds();
  const bench::Figures cycle = bench::time_calls(200, [&] {
    env.step(5s);
    thread.cycle();
  });
  const double per_cycle = (cpu_seconds() - cpu_start) / 200.0;
  fmt::print("tray line on this machine: a cycle median {:.0f} us, p99 {:.0f} us; {} lines sent in 201 cycles\n",
             cycle.median, cycle.p99, sent);
  // Five seconds pass per cycle, so 0.001 s of CPU in a cycle is 0.0002 of a core, or 0.02 %.
  fmt::print("  CPU at a cycle every 5 s: {:.4f} % of one core\n", per_cycle / 5.0 * 100.0);
}

}  // namespace

int main() {
  SteppedEnv env(sysmon::real_sys_env());
  readings("this machine", env, sysmon::SysRoot::under("/"));
  tray_line(env);

  // A fake desktop with 400 processes: 150 of the user's own, 250 of the system's.
  testing::FakeSysroot tree;
  const std::filesystem::path real_proc = "/proc";
  for (const char* f : {"stat", "meminfo", "loadavg", "uptime", "diskstats", "cpuinfo", "mounts"}) {
    std::optional<std::string> text = sysmon::read_bounded(real_proc / f, sysmon::kTableLimit);
    // A file that can't be read becomes an empty one, so the tree has all seven whatever the
    // machine offers.
    tree.put(std::string("proc/") + f, text.value_or(""));
  }
  // Pids 1000 to 1149 belong to user 1000 and the rest to user 0. The tree is not changed
  // afterwards, so each reading finds the same figures.
  for (std::uint32_t pid = 1000; pid < 1400; ++pid)
    tree.process(pid, fmt::format("proc{}", pid), pid < 1150 ? 1000 : 0, pid, pid / 2, pid * 10, pid * 4096, pid * 512);
  SteppedEnv fake(sysmon::real_sys_env());
  // Makes the benchmark pass for the first process of the fake tree, since own_pid would otherwise
  // return the real one.
  fake.pid = 1000;
  readings("a fake machine", fake, tree.root());
  return 0;
}
