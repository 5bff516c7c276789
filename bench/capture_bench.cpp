// The quick-capture box: how long from the open request (what the hotkey's handler calls) until the
// box is on screen, the first time (window built, page loaded, its start call answered) and later
// times (placed and shown again); and what the built box adds to the memory of the program, whose
// manager window stays open beside it.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_capture
//
// The real pages, command table and application state are used, in a throwaway home. The key press
// itself (X server to the shortcut handler) is not part of the figure.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bench_shell.hpp"
#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/capture.hpp"
#include "desktop/linux_capture.hpp"
#include "desktop/manager.hpp"

using namespace tumbleden;

namespace {

bool spin_until(const std::function<bool()>& done, double seconds = 30) {
  const std::int64_t end = bench::now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  while (!done()) {
    if (bench::now_ns() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

void settle(double seconds) {
  spin_until([] { return false; }, seconds);
}

std::uint64_t pss_kb() {
  std::uint64_t sum = 0;
  for (const bench::ProcStat& p : bench::process_tree(getpid())) sum += bench::memory(p.pid).pss_kb;
  return sum;
}

double ms_since(std::int64_t t0) { return static_cast<double>(bench::now_ns() - t0) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  shell::App* handle = nullptr;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&handle](shell::Invoke& call) { return dispatch_command(*handle, call); };
  o.setup = [&](shell::App& app) -> Result<void> {
    handle = &app;
    app.manage(std::make_shared<AppState>(StatePaths::in(home.path() / "config", home.path() / "data")));
    app.manage(linux_capture_desk());
    open_manager(app);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          shell::App& app = **static_cast<shell::App**>(p);
          auto manager = app.window("manager");
          if (!spin_until([&] { return manager && manager->is_visible(); })) {
            fmt::print("the manager never showed\n");
            app.exit(1);
            return G_SOURCE_REMOVE;
          }
          settle(3);
          const std::uint64_t before = pss_kb();

          std::int64_t t0 = bench::now_ns();
          toggle_capture(app);
          std::shared_ptr<shell::Window> box;
          if (!spin_until([&] { return (box = app.window("capture")) && box->is_visible(); })) {
            fmt::print("the box never showed\n");
            app.exit(1);
            return G_SOURCE_REMOVE;
          }
          const double first = ms_since(t0);
          settle(3);
          const std::uint64_t after = pss_kb();

          std::vector<double> later;
          for (int i = 0; i < 30; ++i) {
            hide_capture(app);
            spin_until([&] { return !box->is_visible(); });
            settle(0.1);
            t0 = bench::now_ns();
            toggle_capture(app);
            spin_until([&] { return box->is_visible(); });
            later.push_back(ms_since(t0));
          }
          std::sort(later.begin(), later.end());
          fmt::print(
              "open request to box on screen: first {:.0f} ms (target ≤ 600), later median {:.1f} ms, "
              "worst {:.1f} ms over {} (target ≤ 50)\n",
              first, later[later.size() / 2], later.back(), later.size());
          fmt::print(
              "PSS of the program with its manager: {} MB before the box, {} MB with it: +{:.1f} MB "
              "(target ≤ 20)\n",
              before / 1024, after / 1024, (static_cast<double>(after) - static_cast<double>(before)) / 1024);
          app.exit(0);
          return G_SOURCE_REMOVE;
        },
        &handle, nullptr);
    return {};
  };
  return shell::run_shell(std::move(o), argc, argv);
}
