// Menu, hotkey and manager actions by id: what each changes, and what is refused or ignored.
#include "desktop/menu_action.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "buddy/clock.hpp"
#include "core/state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::TempHome;

class MenuAction : public ::testing::Test {
 protected:
  void SetUp() override { app.manage(state); }
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

TEST_F(MenuAction, ManagerNamesMapOntoTheirActionsAndOthersAreRefused) {
  ASSERT_TRUE(desktop::app_action(app, "hide").ok());
  EXPECT_TRUE(state->hidden);
  ASSERT_TRUE(desktop::app_action(app, "pause").ok());
  EXPECT_TRUE(state->paused);

  const std::uint64_t now = buddy::read_buddy_clock().now_secs;
  ASSERT_TRUE(desktop::app_action(app, "dnd-1h").ok());
  EXPECT_NEAR(static_cast<double>(state->dnd_until), static_cast<double>(now + 3600), 5);
  ASSERT_TRUE(desktop::app_action(app, "dnd-tomorrow").ok());
  EXPECT_EQ(state->dnd_until, buddy::next_day_start(buddy::read_buddy_clock().now_secs));
  ASSERT_TRUE(desktop::app_action(app, "dnd-off").ok());
  EXPECT_EQ(state->dnd_until, 0u);
  EXPECT_EQ(app.events_named("run-state-changed").size(), 5u);

  for (const char* refused : {"app:quit", "Quit", "dnd-2h", ""}) {
    Result<void> r = desktop::app_action(app, refused);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error(), "unknown action");
  }
  EXPECT_EQ(app.exit_code, -1);
  ASSERT_TRUE(desktop::app_action(app, "quit").ok());
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(MenuAction, TabIdsBringTheManagerUpOnThatTab) {
  auto manager = app.add_window("manager");
  desktop::run_menu_action(app, "app:today");
  desktop::run_menu_action(app, "app:new-note");
  EXPECT_TRUE(manager->visible);
  auto tabs = app.events_named("open-tab");
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].payload, R"("today")");
  EXPECT_EQ(tabs[1].payload, R"("notes:new")");
}

TEST_F(MenuAction, UnknownIdsChangeNothing) {
  for (const char* id : {"dnd:2h", "app:nothing", "header", "pet:abc", "app:hide "}) desktop::run_menu_action(app, id);
  EXPECT_FALSE(state->hidden);
  EXPECT_EQ(state->dnd_until, 0u);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(MenuAction, SummonItemsBringThePetOutOnAThreadOfTheirOwnAndLogFailures) {
  state->library.lock()->pets["l_fox"] = library::LibraryEntry{.key = "l_fox"};
  testing::LogCapture log;
  desktop::run_menu_action(app, "summon:l_fox");
  desktop::run_menu_action(app, "summon:");
  auto done = [&] {
    return state->pet_windows.lock()->size() == 1 && log.lines().size() == 1 &&
           app.events_named("instances-changed").size() == 1;
  };
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done());
  EXPECT_EQ(state->pet_windows.lock()->begin()->second.instance.pet_key, "l_fox");
  EXPECT_EQ(log.lines()[0], "ERROR summon failed: pet not found: ");
}

TEST_F(MenuAction, SendAllHomeClosesEveryPetAndTellsThePagesOnce) {
  desktop::run_menu_action(app, "app:dismiss-all");
  EXPECT_TRUE(app.events_named("instances-changed").empty()) << "nobody out: nothing to tell";

  for (const char* id : {"bbbb", "aaaa"}) {
    Instance pet;
    pet.id = id;
    pet.pet_key = "l_fox";
    state->pet_windows.lock()->emplace("pet-" + pet.id, PetWindow{pet});
    app.add_window("pet-" + pet.id);
  }
  desktop::run_menu_action(app, "app:dismiss-all");
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  EXPECT_TRUE(std::static_pointer_cast<testing::FakeWindow>(app.window("pet-aaaa"))->destroyed);
  auto changed = app.events_named("instances-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, "[]");
}

}  // namespace
}  // namespace tumbleden
