#include "buddy/power.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/state.hpp"
#include "base/test_hooks.hpp"
#include "support/fake_app.hpp"
#include "support/fake_sysroot.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

#ifdef TUMBLEDEN_TEST_HOOKS
// The energy saver follows the power supply while its setting is on.
TEST(EnergySaver, OnWhileTheMachineRunsOnItsBattery) {
  testing::FakeSysroot tree;
  auto supply = [&](const std::string& name, const std::string& type, const std::string& key, const std::string& v) {
    tree.put("sys/class/power_supply/" + name + "/type", type + "\n");
    tree.put("sys/class/power_supply/" + name + "/" + key, v + "\n");
  };
  supply("BAT0", "Battery", "capacity", "57");
  supply("AC", "Mains", "online", "0");
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);

  state->settings.lock()->energy_saver = false;
  check_energy_saver(app);
  EXPECT_FALSE(state->energy_saver);
  state->settings.lock()->energy_saver = true;
  check_energy_saver(app);
  EXPECT_TRUE(state->energy_saver);
  supply("AC", "Mains", "online", "1");
  check_energy_saver(app);
  EXPECT_FALSE(state->energy_saver);
  unsetenv("TUMBLEDEN_TEST_SYSROOT");
}
#endif

}  // namespace
}  // namespace tumbleden
