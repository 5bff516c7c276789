#pragma once
// The real manager page over the real command table, on a real application state whose files live
// in a temporary home: what a page does lands on disk and comes back as the program's events.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/protocol.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/manager.hpp"
#include "gui/gui_support.hpp"
#include "shell/autostart.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::testing {

// Runs the program's shell with the manager window over a fresh application state in the home.
// `prepare` fills the state before the window is built; `drive` runs once the page has shown it.
inline void run_real_manager(const TempHome& home, const std::function<void(shell::App&, AppState&)>& prepare,
                             const std::function<void(shell::App&, shell::Window&, AppState&)>& drive) {
  shell::App* app_handle = nullptr;
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&app_handle](shell::Invoke& call) { return dispatch_command(*app_handle, call); };
  // The program's own setup, which would tell the pet scheme its app, does not run here.
  auto scheme_app = std::make_shared<shell::App*>(nullptr);
  std::erase_if(o.schemes, [](const auto& s) { return s.first == kAssetScheme; });
  register_asset_protocol(o, scheme_app);
  o.setup = [&, scheme_app](shell::App& app) -> Result<void> {
    app_handle = &app;
    *scheme_app = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    app.manage<shell::Autostart>(
        shell::make_autostart({"Tumbleden", "Tumbleden", "", shell::Autostart::Way::DesktopEntry}));
    if (prepare) prepare(app, *state);
    open_manager(app);
    return {};
  };
  auto run = [&](shell::App& app) {
    auto w = app.window("manager");
    ASSERT_TRUE(w);
    ASSERT_TRUE(spin_until([&] { return w->is_visible(); }, kPageWait)) << "the page never said it was ready";
    drive(app, *w, *state);
  };
  ASSERT_EQ(run_driven(std::move(o), run), 0);
}

}  // namespace tumbleden::testing
