// A later launch handed to the running program.
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include "library/import.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

TEST(SecondLaunch, OpensTabsInTheirOrderAndTakesExistingPaths) {
  testing::TempHome home;
  testing::write_file(home.root() / "dl" / "cat.zarvo-pet.zip", "zip");
  testing::FakeApp app;
  auto manager = app.add_window("manager");
  auto pending = std::make_shared<PendingOpen>();
  app.manage(pending);

  handle_second_launch(
      app,
      {"/usr/bin/tumbleden", "--quest", "--pets", "--pets", "--Pets", "cat.zarvo-pet.zip", "gone.zip", "--autostart"},
      (home.root() / "dl").string());
  EXPECT_TRUE(manager->visible);
  EXPECT_TRUE(manager->focused);
  std::vector<std::string> tabs;
  for (const auto& e : app.events_named("open-tab")) tabs.push_back(e.payload);
  EXPECT_EQ(tabs, (std::vector<std::string>{"\"pets\"", "\"quest\""}));
  // Before the state exists the paths wait for the live start.
  std::lock_guard lock(pending->mu);
  EXPECT_EQ(pending->paths, (std::vector<std::filesystem::path>{home.root() / "dl" / "cat.zarvo-pet.zip"}));
}

}  // namespace
}  // namespace tumbleden
