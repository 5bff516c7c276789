// Pets brought out and sent home many times over, as the program does it (its own shell, state and
// drawn pets, no manager window): 1,000 summons each followed by a send-home, then the 100-pet limit
// filled and emptied 10 times. After each phase: the X windows on the display (all of them, and
// the pets' among them), the program's windows and the process's memory, so that a window, a
// picture or a region left behind shows as growth.
//
//   bench_pet_cycles
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/context.hpp"
#include "app/native_pets.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "bench_shell.hpp"
#include "library/library.hpp"
#include "pets/linux.hpp"
#include "pets/pets.hpp"
#include "shell/paths.hpp"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>

using namespace tumbleden;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "l_ember";

struct XCount {
  unsigned all = 0, pets = 0;
};

XCount x_windows() {
  XCount c;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return c;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    c.all = n;
    for (unsigned i = 0; i < n; ++i) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        c.pets += std::string(name) == "Tumbleden Pet";
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return c;
}

void report(shell::App& app, const char* what) {
  // What the main loop still has queued (windows going, pictures freed) runs first.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  app.run_on_main_sync([] {});
  const XCount x = x_windows();
  const bench::Memory m = bench::memory(getpid());
  std::printf("%-34s X windows %4u (pets %3u), program windows %3zu, PSS %6.1f MB, private %6.1f MB\n", what, x.all,
              x.pets, app.window_labels().size(), m.pss_kb / 1024.0, m.private_kb / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main() {
  bench::TempHome home;
  log::configure({.to_stdout = false});
  auto context = std::make_shared<const AppContext>(generated_context());
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  // The last pet going home is no reason to end here: the program has its tray for that.
  auto run_event = o.run_event;
  o.run_event = [run_event](shell::App& app, shell::RunEvent& e) {
    if (e.kind == shell::RunEventKind::ExitRequested && !e.code) {
      e.prevent = true;
      return;
    }
    if (run_event) run_event(app, e);
  };
  shell::set_resource_dir_override(fs::path(TUMBLEDEN_BUILD_DIR));
  std::thread driver;
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    auto state = std::make_shared<AppState>(StatePaths::in(home.path() / "config", home.path() / "data"));
    {
      auto library = state->library.lock();
      library->pets_dir = home.path() / "pets";
      fs::create_directories(library->pets_dir);
      fs::copy(fs::path(TUMBLEDEN_SOURCE_DIR) / "resources" / "starters" / "ember", library->pets_dir / "ember",
               fs::copy_options::recursive);
      library::scan_library(*library, {});
    }
    *state->display.lock() = pets::build_display_snapshot(app);
    app.manage(state);
    app.manage(pets::linux_window_layer());
    app.manage(make_native_pets(app));
    driver = std::thread([&app] {
      auto cycle = [&](int out) {
        for (int i = 0; i < out; ++i)
          if (Result<std::string> id = pets::summon_pet(app, kKey); !id) std::fprintf(stderr, "summon: %s\n", id.error().c_str());
        pets::dismiss_pets(app, {kKey});
      };
      // A first few, so that what is made once (the sheet's pictures, the font) is not counted as growth.
      for (int i = 0; i < 10; ++i) cycle(1);
      report(app, "after 10 out and home");
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 1000; ++i) cycle(1);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      report(app, "after 1,000 more out and home");
      std::printf("  (%.2f ms a summon and send-home)\n", took);
      for (int i = 0; i < 10; ++i) cycle(100);
      report(app, "after 100 out and home, 10 times");
      app.exit(0);
    });
    return {};
  };
  char arg0[] = "bench_pet_cycles";
  char* argv[] = {arg0, nullptr};
  const int code = shell::run_shell(std::move(o), 1, argv);
  driver.join();
  return code;
}
