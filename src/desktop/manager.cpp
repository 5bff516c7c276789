/*
 * Brings the manager window forward, or creates it when there is none. The lookup happens on the
 * main thread, and a missing window is built from a worker that hands the creation back to the
 * main thread.
 */
#include "desktop/manager.hpp"

#include <cstdlib>
#include <thread>

#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden {

void open_manager(shell::App& app) {
  shell::WindowOptions o;
  o.label = "manager";
  o.url = std::getenv("TUMBLEDEN_CANVAS2D") ? "index.html?canvas2d=1" : "index.html";
  o.title = "Tumbleden";
  o.width = 940;
  o.height = 620;
  o.min_size = {{820, 520}};
  o.visible = false;
  o.file_drop = true;
  Result<void> made;
  app.run_on_main_sync([&] {
    auto w = app.create_window(o);
    if (!w) made = make_error(w.error());
  });
  if (!made) log::error("tumbleden_lib::windows::manager", "could not open the manager: {}", made.error());
}

void show_manager_window(shell::App& app) {
  app.run_on_main([&app] {
    if (auto w = app.window("manager")) {
      w->unminimize();
      w->show();
      w->set_focus();
      return;
    }
    // open_manager waits until the main thread has created the window, so that wait is moved off
    // the main thread.
    std::thread([&app] { open_manager(app); }).detach();
  });
}

}  // namespace tumbleden
