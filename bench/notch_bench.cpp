// How often the thread "notch" wakes: the real loop on its own thread against the tests' fake app
// handle, with the island down, up and closed, up with an alert running out, and open. Then what
// writing a glance costs.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/state.hpp"
#include "desktop/glance.hpp"
#include "desktop/notch.hpp"
#include "figures.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using bench::Clock;

namespace {

std::atomic<long> notch_tid{0};

struct Usage {
  long switches = 0;  // voluntary: each one is a wait the thread went into
  long ticks = 0;     // user + system time, in clock ticks
};

Usage usage_of(long tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  Usage u;
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.switches = std::stol(line.substr(24));
  std::ifstream stat(task + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) u.ticks += std::stol(field);
    if (i == 15) u.ticks += std::stol(field);
  }
  return u;
}

void measure(const char* what, int seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let a wake that was asked for pass
  const Usage before = usage_of(notch_tid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Usage after = usage_of(notch_tid);
  const double per_minute = (after.switches - before.switches) * 60.0 / seconds;
  const double cpu_ms = (after.ticks - before.ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("%-46s %8.1f wakes/min   %6.1f ms CPU in %d s\n", what, per_minute, cpu_ms, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tumbleden-bench-notch";
  auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
  static testing::FakeApp app;
  app.manage(state);

  std::thread([] {
    notch_tid = static_cast<long>(syscall(SYS_gettid));
    desktop::run_notch_loop(app);
  }).detach();
  while (notch_tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  measure("island down", seconds);

  // What a bring-up does: the island in the state, its page ready, the loop woken once.
  {
    auto s = state->notch.lock();
    s->island = desktop::IslandRect{0, 32, 860, 1060};
    s->page_ready = true;
  }
  desktop::wake_notch_loop(*state);
  measure("island up and closed", seconds);

  {
    auto s = state->notch.lock();
    s->reactions = true;
    s->alert = desktop::Alert{desktop::AlertKind::Charging, 80};
    s->alert_until = Clock::now() + std::chrono::seconds(2);
  }
  desktop::wake_notch_loop(*state);
  measure("island up, closed, one alert of 2 s", seconds);

  desktop::set_notch_open(app, true);
  measure("island open (polls while open)", seconds);

  // A glance as written today: the day companion keeps no records yet, so this is the empty day.
  const desktop::Glance glance = desktop::finish_today_view(app, desktop::build_today_view(app));
  std::vector<double> us;
  volatile std::size_t sink = 0;
  for (int i = 0; i < 20000; ++i) {
    auto start = Clock::now();
    sink = sink + json::to_compact(desktop::write_glance(glance))->size();
    us.push_back(bench::micros(Clock::now() - start));
  }
  bench::Figures f = bench::percentiles(std::move(us));
  std::printf("%-46s median %8.2f us   p99 %8.2f us\n", "write_glance + compact text (empty day)", f.median, f.p99);
  std::fflush(stdout);
  std::_Exit(0);  // the loop's thread never ends
}
