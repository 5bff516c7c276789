// Displays: the display's monitors in logical points, primary first, kept 3 s, and the pets told
// when the list changes.
#include <gtest/gtest.h>

#include "pets/pet.hpp"
#include "pets/pet_fixture.hpp"
#include "pets/pets.hpp"
#include "support/fake_clock.hpp"

namespace tumbleden::pets {
namespace {

using json::Json;
using shell::Monitor;

// Position, size and work area are divided by the monitor's own scale: at 2, x 1920 becomes 960
// and the work area's top 64 becomes 32. The primary and its mirror are matched by their place
// before scaling, (1920, 0) for both; in logical points they differ, 960 against 1920. Without a
// primary the scale is 1, even if the first monitor has 2.
TEST(DisplaySnapshots, AreInLogicalPointsWithTheMonitorsAtThePrimarysPlaceFirst) {
  const Monitor left{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1};
  const Monitor hidpi{1920, 0, 3840, 2160, 1920, 64, 3840, 2096, 2};  // 200 %
  const Monitor mirror{1920, 0, 1920, 1080, 1920, 0, 1920, 1080, 1};
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    std::vector<DisplayInfo> displays;
    double primary_scale;
  };
  const Case cases[] = {
      {"200 % is halved, once", {hidpi}, hidpi, {{960, 0, 1920, 1080, 960, 32, 1920, 1048, 2, std::nullopt}}, 2},
      {"primary and its mirror first, in the display's order",
       {left, hidpi, mirror},
       hidpi,
       {{960, 0, 1920, 1080, 960, 32, 1920, 1048, 2},
        {1920, 0, 1920, 1080, 1920, 0, 1920, 1080, 1},
        {0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}},
       2},
      {"no primary: the display's order",
       {hidpi, left},
       std::nullopt,
       {{960, 0, 1920, 1080, 960, 32, 1920, 1048, 2}, {0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}},
       1},
      {"no monitor", {}, std::nullopt, {}, 1},
  };
  for (const Case& c : cases) {
    DisplaySnapshot s = snapshot_of(c.monitors, c.primary);
    EXPECT_EQ(s.displays, c.displays) << c.what;
    EXPECT_EQ(s.primary_scale, c.primary_scale) << c.what;
  }
}

class DisplayRefresh : public testing::PetFixture {
 protected:
  // The stored snapshot is built from one monitor before the pet gets its channel, so the tests
  // start from a known list and with nothing sent.
  void SetUp() override {
    PetFixture::SetUp();
    app.monitor_list = {Monitor{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}};
    *state->display.lock() = build_display_snapshot(app);
    put_out("0000000a", "l_fox");
    state->pet_windows.lock()->at("pet-0000000a").channel = app.channel("pet-0000000a", 1);
  }
  // Other message types reach the same channel, so these are counted by type.
  std::size_t displays_sent() {
    std::size_t n = 0;
    for (const Json& m : received("pet-0000000a")) n += m["type"] == "displays";
    return n;
  }
  // Declared before scoped, so the clock outlives the object that installs it.
  FakeClock fake;
  ScopedClock scoped{fake};
};

TEST_F(DisplayRefresh, AreReadAgainWhenThreeSecondsOldAndThePetsHearOfChangesOnce) {
  // SetUp() has already queried the monitors, so the test compares against this count and not
  // against zero.
  const int queries = app.monitor_queries;
  EXPECT_EQ(current_displays(app).displays.size(), 1u);
  fake.advance(std::chrono::milliseconds(2999));
  current_displays(app);
  EXPECT_EQ(app.monitor_queries, queries) << "fresh enough";

  // The list is now exactly 3000 ms old, and that already counts as stale.
  fake.advance(std::chrono::milliseconds(1));
  current_displays(app);
  EXPECT_EQ(app.monitor_queries, queries + 1);
  EXPECT_EQ(displays_sent(), 0u) << "unchanged: not sent";

  // A monitor unplugged: the next refresh tells the pets, once.
  app.monitor_list.push_back(Monitor{1920, 0, 1280, 1024, 1920, 0, 1280, 1024, 1});
  // refresh_displays() reads the monitors whatever the list's age; the clock has not moved since
  // the last read. Adding a monitor sends one message, removing it a second, and the third call
  // finds no change.
  refresh_displays(app);
  app.monitor_list.pop_back();
  Displays now = refresh_displays(app);
  refresh_displays(app);
  EXPECT_EQ(now.displays.size(), 1u);
  ASSERT_EQ(displays_sent(), 2u);
  EXPECT_EQ(received("pet-0000000a").back()["displays"].size(), 1u);
}

TEST_F(DisplayRefresh, WithoutTheMainThreadTheStoredListStays) {
  // Ten seconds is well past the limit, so a new read is due, and it would find no monitors. With
  // the main thread closed it cannot happen, and the one stored display is kept instead of an
  // empty list being sent to the pets.
  fake.advance(std::chrono::seconds(10));
  app.monitor_list.clear();
  app.main_closed = true;
  EXPECT_EQ(current_displays(app).displays.size(), 1u);
  EXPECT_EQ(displays_sent(), 0u);
}

}  // namespace
}  // namespace tumbleden::pets
