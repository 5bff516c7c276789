// What closing and destroying windows means, and when the program may end.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "app/run.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "gui/gui_support.hpp"
#include "pets/pets.hpp"
#include "support/fake_app.hpp"
#include "support/fake_tray.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "sysmon/sysmon.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;

// The handler gives its answer through the event's own prevent field, so the test reads that field
// back and then checks that no close-requested event went out. A refused close of these windows is
// silent, unlike the manager's, where the page is told.
TEST(Hooks, OnlyTheManagerClosesOnRequest) {
  FakeApp app;
  for (const char* label : {"pet-0a1b2c3d", "card", "capture", "notch", "flyout"}) {
    auto w = app.add_window(label);
    // Made anew for each label: prevent is written into the event, so a shared one would carry the
    // first label's true into the later checks.
    shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
    handle_window_event(app, *w, close);
    EXPECT_TRUE(close.prevent) << label;
  }
  EXPECT_TRUE(app.events_named("close-requested").empty());
}

// Plays the two-second grace without waiting. The fake timer keeps the delay it was armed with,
// and fire() runs its callback at once, as if the page had not closed itself in time.
TEST(Hooks, TheManagerSavesItsPageBeforeClosing) {
  FakeApp app;
  auto w = app.add_window("manager");
  shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
  handle_window_event(app, *w, close);
  // Held: the page is told and closes itself, or the window goes when the grace is over.
  EXPECT_TRUE(close.prevent);
  // Exactly one notice, addressed to the manager by its label. The size is asserted first because
  // the next line indexes the list.
  ASSERT_EQ(app.events_named("close-requested").size(), 1u);
  EXPECT_EQ(app.events_named("close-requested")[0].to, "manager");
  ASSERT_EQ(app.timers.size(), 1u);
  ASSERT_TRUE(app.timers[0]->armed);
  EXPECT_EQ(*app.timers[0]->armed, 2000);
  app.timers[0]->fire();
  EXPECT_TRUE(w->destroyed);

  // The window gone, the grace ends with it: it would not close the next manager.
  shell::WindowEvent again{shell::WindowEventKind::CloseRequested};
  handle_window_event(app, *w, again);
  shell::WindowEvent gone{shell::WindowEventKind::Destroyed};
  handle_window_event(app, *w, gone);
  // An empty armed means no delay is pending on the timer.
  EXPECT_FALSE(app.timers[0]->armed);
}

// One Destroyed handler serves two kinds of window. A pet's label is looked up in pet_windows, its
// entry is removed and the remaining list is sent; the manager's end clears the quest flag and
// signals the monitor.
TEST(Hooks, ADestroyedPetWindowLeavesThePetsOut) {
  testing::TempHome home;
  FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  auto sysmon_wake = std::make_shared<sysmon::SysmonWake>();
  app.manage(sysmon_wake);
  // Set beforehand so that the manager's end has something to clear; a flag that began as false
  // would prove nothing.
  state->quest_looking = true;
  // The map's key is the window label, "pet-" followed by the instance id. The handler gets just
  // the window, so the label is what leads it to the entry.
  state->pet_windows.lock()->emplace("pet-00000001", PetWindow{Instance{"00000001", "l_cat"}});

  auto pet = app.add_window("pet-00000001");
  shell::WindowEvent gone{shell::WindowEventKind::Destroyed};
  handle_window_event(app, *pet, gone);
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  ASSERT_EQ(app.events_named("instances-changed").size(), 1u);
  // The payload is the list after the removal, so taking out the sole pet gives an empty array.
  EXPECT_EQ(app.events_named("instances-changed")[0].payload, "[]");

  // The announcement depends on an entry having been removed. The second event finds none, and the
  // count stays at 1.
  handle_window_event(app, *pet, gone);  // already gone: nothing more
  EXPECT_EQ(app.events_named("instances-changed").size(), 1u);

  // This check has to come before the manager's event, which sets both flags; nothing in the test
  // sets them back.
  EXPECT_FALSE(sysmon_wake->wake) << "a pet window going leaves the monitor alone";
  auto manager = app.add_window("manager");
  handle_window_event(app, *manager, gone);
  EXPECT_FALSE(state->quest_looking);
  EXPECT_TRUE(sysmon_wake->wake);
  EXPECT_TRUE(sysmon_wake->release);
}

// The staged package path names a file that does not exist, so an attempted install stops at
// reading it. That makes the attempt visible as a log line while nothing gets installed.
TEST(Hooks, TheExitInstallsAStagedUpdateOnlyWithAutoUpdateOn) {
  testing::TempHome home;
  testing::LogCapture log;
  FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  auto updates = std::make_shared<Updates>();
  app.manage(state);
  app.manage(updates);
  *updates->staged.lock() = StagedUpdate{"0.8.0", home.root() / "gone.pkg", "00"};

  state->settings.lock()->auto_update = false;
  shell::RunEvent exit{shell::RunEventKind::Exit, 0};
  // The same exit event is handled twice and auto_update alone differs between the runs, so the
  // different outcome comes from the setting.
  handle_run_event(app, exit);
  EXPECT_TRUE(updates->staged.lock()->has_value()) << "left for a later, allowed install";

  state->settings.lock()->auto_update = true;
  handle_run_event(app, exit);
  // The staged entry is taken out even though the install fails.
  EXPECT_FALSE(updates->staged.lock()->has_value());
  EXPECT_THAT(log.lines(), ::testing::Contains("ERROR could not install update 0.8.0 on the way out: "
                                               "Tumbleden couldn't read the update: No such file or directory"));
}

// Three exit requests against one tray: without a code while the icon is shown (held back), with
// code 0 (let through), and without a code once the icon is no longer shown (let through).
TEST(Hooks, ClosingTheLastWindowQuitsOnlyWithoutAShownTrayIcon) {
  testing::TempHome home;
  FakeApp app;
  app.manage(std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir())));
  // Has to come before create_tray_icon, which would otherwise make a real tray. made leads to the
  // fake built there, so it is followed after that call.
  auto made = testing::install_fake_tray(app);
  ASSERT_TRUE(create_tray_icon(app));
  mark_live_started();
  // No code means that the last window closed; a code, even 0, means that someone asked to quit.
  // The optional keeps these two apart.
  shell::RunEvent last_closed{shell::RunEventKind::ExitRequested, std::nullopt};
  handle_run_event(app, last_closed);
  EXPECT_TRUE(last_closed.prevent);
  shell::RunEvent quit{shell::RunEventKind::ExitRequested, 0};
  handle_run_event(app, quit);
  EXPECT_FALSE(quit.prevent) << "an exit with a code always goes through";
  (*made)->shown = false;  // registered, but no host shows it
  shell::RunEvent unseen{shell::RunEventKind::ExitRequested, std::nullopt};
  handle_run_event(app, unseen);
  EXPECT_FALSE(unseen.prevent);
}

// Neither a state nor a tray is managed here, so the handler has to reach its answer without them.
TEST(Hooks, ExitRequestsGoThroughWithoutATray) {
  FakeApp app;
  for (std::optional<int> code : {std::optional<int>(), std::optional<int>(0)}) {
    shell::RunEvent ask{shell::RunEventKind::ExitRequested, code};
    handle_run_event(app, ask);
    EXPECT_FALSE(ask.prevent);
  }
}

// A stalled disk at exit: the program ends with its exit code once the wait gives up, without the
// ordinary end that would destroy what the saver still uses.
TEST(Hooks, AnExitWhoseSaverIsStuckEndsAtOnce) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // fork, so the saver thread and the changed wait limit stay out of the other tests. Code 4 means
  // that the hook ended the process itself. If the hook returned, std::exit(0) would run the
  // atexit function and the child would end with 9.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempHome home;
  EXPECT_EXIT(
      {
        FakeApp app;
        app.manage(std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir())));
        std::atexit([] { std::_Exit(9); });  // an ordinary end would run this
        persist::testing::set_flush_wait_limit(std::chrono::milliseconds(50));
        persist::save_state_file(home.data_dir() / "notes.json", json::Json::array(), [](std::string_view) {
          // This writer does not come back, so the saver stays busy and the 50 ms flush wait runs
          // out. The return after the loop gives the lambda its bool result.
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
          return true;
        });
        shell::RunEvent exit{shell::RunEventKind::Exit};
        exit.code = 4;
        handle_run_event(app, exit);
        std::exit(0);
      },
      ::testing::ExitedWithCode(4), "");
}

// The shell destroys every window once the exit hook has run; that must not send the pets home.
TEST(Hooks, QuittingKeepsThePetsThatWereOut) {
  // The child tells its failures apart by exit code: 2 when a pet window does not open, 3 when the
  // run or the saver fails, 1 when the saved list is wrong. The file is read after wait_for_saver,
  // since the write happens in the background.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempHome home;
  // The live-start and quitting flags are process-wide, so this runs in a child process.
  EXPECT_EXIT(
      {
        auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
        shell::ShellOptions o;
        o.asset = [](std::string_view) -> std::optional<shell::PageAsset> { return std::nullopt; };
        o.commands = [](shell::Invoke&) { return false; };
        o.setup = [state](shell::App& app) -> Result<void> {
          // The test keeps its own share of the state, so the path of the instances file can still
          // be read after the app has ended.
          app.manage(state);
          register_exit_flushes();
          return {};
        };
        o.window_event = handle_window_event;
        o.run_event = handle_run_event;
        int code = testing::run_driven(std::move(o), [](shell::App& app) {
          mark_live_started();
          // The order matters: the check at the end expects 00000001 first and 00000002 second in
          // the file.
          for (const char* id : {"00000001", "00000002"})
            if (!pets::open_pet_window(app, Instance{id, "l_cat"})) std::exit(2);
        });
        if (code != 0 || !persist::wait_for_saver()) std::exit(3);
        std::string saved = testing::read_file(state->paths.instances);
        auto list = json::parse_strict(saved);
        bool both = list && list->size() == 2 && (*list)[0]["id"] == "00000001" && (*list)[1]["id"] == "00000002";
        std::fprintf(stderr, "instances.json: %s\n", saved.c_str());
        std::exit(both ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tumbleden
