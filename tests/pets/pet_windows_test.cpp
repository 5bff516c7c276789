// Pet windows: their size, where a pet starts, the zoom rule, what an open builds and sets up, the
// ids it accepts, the limit of 100 under concurrent opens, and closing.
#include "pets/pet.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pets/cursor.hpp"
#include "pets/pet_fixture.hpp"

namespace tumbleden::pets {
namespace {

using testing::FakeWindow;

// A size is 192 × 208 times the scale, with the scale first held to 0.25 to 1.5. So 2 gives 1.5 ×
// 192 = 288 by 1.5 × 208 = 312, and 0.1 gives 48 by 52. The product is rounded, not cut: 0.3 gives
// 57.6 and 62.4, which become 58 and 62.
TEST(PetGeometry, SizeFollowsTheClampedScaleRoundedHalfAway) {
  struct Case {
    double scale;
    int w, h;
  };
  const Case cases[] = {
      {0.5, 96, 104}, {1, 192, 208}, {2, 288, 312},
      {0.1, 48, 52},  {0.3, 58, 62}, {0.2578125, 50, 54},  // 49.5 and 53.625
  };
  for (const Case& c : cases) {
    WindowSize s = pet_window_size(c.scale);
    EXPECT_EQ(s.w, c.w) << c.scale;
    EXPECT_EQ(s.h, c.h) << c.scale;
  }
}

// The id is read as hexadecimal, and its remainder by 1000 is the fraction of the free width to go
// across. "000001f4" is 500, so x is 100 + 0.5 × (1000 - 96) = 552. With gravity on, y is a third
// down the work area, 50 + 900 / 3 = 350. With it off, the window stands on the floor, 50 + 900 -
// 104 = 846.
TEST(PetGeometry, StartColumnFollowsTheIdAndTheFloorTheGravitySetting) {
  const DisplayInfo primary{0, 0, 1920, 1080, 100, 50, 1000, 900, 1, std::nullopt};
  const DisplayInfo second{1920, 0, 1280, 1024, 1920, 0, 1280, 1024, 1, std::nullopt};
  struct Case {
    std::vector<DisplayInfo> displays;
    const char* id;
    bool gravity;
    int w, h;
    double x, y;
  };
  // With no display at all the answer is a fixed 200, 200. With two, the first in the list is
  // used. A window wider than the work area still gets a span of 1, so 100 + 0.5 rounds to 101
  // instead of going left of the edge.
  const Case cases[] = {
      {{}, "000001f4", true, 96, 104, 200, 200},
      {{primary, second}, "000003e8", false, 96, 104, 100, 846},  // 1000: the left edge
      {{primary}, "000001f4", false, 96, 104, 552, 846},          // 500 of 1000 over 904
      {{primary}, "000001f4", true, 96, 104, 552, 350},           // a third down the work area
      {{primary}, "+1F4", true, 96, 104, 552, 350},
      {{primary}, "pet", true, 96, 104, 100, 350},                // not a number: 0
      {{primary}, "10000000000000000", true, 96, 104, 100, 350},  // past 64 bits: 0
      {{primary}, "000001f4", true, 1200, 104, 101, 350},         // narrower than the window: span 1
      {{DisplayInfo{0, 0, 1440, 900, 0, 0, 1440, 900}}, "0", true, 96, 104, 0, 300},
      {{DisplayInfo{0, 0, 1440, 900, 0, 0, 1440, 900}}, "0", false, 96, 104, 0, 796},
  };
  for (const Case& c : cases) {
    auto [x, y] = start_position(c.displays, c.id, c.gravity, c.w, c.h);
    EXPECT_EQ(x, c.x) << c.id;
    EXPECT_EQ(y, c.y) << c.id;
  }
}

// The zoom is 96 / dpi, so 120 gives 0.8 and 192 gives 0.5. The major version decides before the
// minor one: 3.0 counts as new although its minor is 0, and 1.99 as old although its minor is 99.
TEST(PetGeometry, ZoomUndoesTheScreensResolutionOnNewEnginesOnly) {
  struct Case {
    shell::EngineVersion engine;
    std::optional<double> dpi;
    double zoom;
  };
  const Case cases[] = {
      {{2, 50, 0}, 96, 1},           {{2, 50, 0}, 97, 1},  // within 2 %
      {{2, 46, 0}, 120, 0.8},        {{2, 50, 0}, 192, 0.5}, {{2, 44, 0}, 120, 1},
      {{1, 99, 0}, 120, 1},          {{3, 0, 0}, 120, 0.8},  {{2, 50, 0}, -1, 1},  // unset
      {{2, 50, 0}, std::nullopt, 1},                                               // no screen
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(zoom_for(c.engine, c.dpi), c.zoom)
        << c.engine.major << "." << c.engine.minor << " at " << c.dpi.value_or(0);
}

TEST(PetGeometry, PageNumbersBecomeIntegersBySaturation) {
  EXPECT_EQ(saturate_int(10.5), 11);
  EXPECT_EQ(saturate_int(-3.5), -4);
  EXPECT_EQ(saturate_int(1e308), INT_MAX);
  EXPECT_EQ(saturate_int(-1e308), INT_MIN);
  // 2 to the 32nd would become 0 if the upper bits were merely dropped, so this case tells
  // saturation from wrapping.
  EXPECT_EQ(saturate_int(4294967296.0), INT_MAX);
  EXPECT_EQ(saturate_int(std::nan("")), 0);
}

TEST(PetIds, AreEightLowerCaseHexDigitsFromAVersion4Uuid) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_pet_id();
    EXPECT_TRUE(is_pet_id(id)) << id;
    ids.insert(id);
  }
  // Eight hex digits hold 32 bits, so a repeat among 200 random ids is possible though very
  // unlikely. The bound leaves room for that instead of demanding 200 distinct ids.
  EXPECT_GT(ids.size(), 195u);
  // The colon comes right after 9 in ASCII and g right after f, so these two catch a digit range
  // that is one character too wide. The others have a wrong length, a capital or a dash.
  for (const char* bad : {"", "0000000", "000000000", "0000000A", "pet-0000", "0000:000", "0000000g"})
    EXPECT_FALSE(is_pet_id(bad)) << bad;
}

class PetWindowOpen : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    // A 1920 × 1080 monitor with a 40-pixel panel at the bottom.
    app.monitor_list = {shell::Monitor{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}};
    app.primary = app.monitor_list[0];
  }
  // Takes the bare id and adds the "pet-" prefix that window labels carry. The cast is unchecked,
  // so it relies on the app under test handing out FakeWindow objects.
  std::shared_ptr<FakeWindow> window(const std::string& id) {
    return std::static_pointer_cast<FakeWindow>(app.window("pet-" + id));
  }
};

TEST_F(PetWindowOpen, BuildsAHiddenSeeThroughWindowAndSetsItUpInOrder) {
  // This has to come before the open, because capture protection is applied while the window is
  // being set up. The lock is a temporary and is released at the end of this statement, before the
  // open starts.
  state->settings.lock()->hide_from_capture = true;
  // The scale of 2.0 and the Notch lane below are both values an open does not keep: the record
  // must come back with 1.5 and Bottom.
  Instance pet{"000001f4", "l_fox", 2.0};
  pet.lane = Lane::Notch;
  Result<std::string> id = open_pet_window(app, pet);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, "000001f4");

  EXPECT_TRUE(app.created.empty()) << "no web view";
  ASSERT_EQ(app.drawn_created.size(), 1u);
  const shell::DrawnWindowOptions& o = app.drawn_created[0];
  EXPECT_EQ(o.label, "pet-000001f4");
  EXPECT_EQ(o.title, "Tumbleden Pet");
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(288, 312));
  // The free width is 1920 - 288 = 1632 and half of it is 816. The height comes from the work area
  // without the panel: 1040 / 3 = 346.67, rounded to 347.
  EXPECT_EQ(std::pair(o.x, o.y), std::pair(816, 347)) << "500/1000 across, a third down the work area";

  auto w = window("000001f4");
  EXPECT_EQ(w->capture_protection, std::vector<bool>{true});
  EXPECT_FALSE(w->visible) << "shown once its pet has drawn";
  EXPECT_EQ(w->map_handlers.size(), 1u) << "the card is raised above it when it maps";

  PetWindow r = record("000001f4");
  EXPECT_EQ(r.instance.scale, 1.5);
  EXPECT_EQ(r.instance.lane, Lane::Bottom);
  EXPECT_FALSE(r.instance.x) << "a new pet keeps no place until it comes to rest";
  EXPECT_EQ(std::tuple(r.frame.x, r.frame.y, r.frame.w, r.frame.h), std::tuple(816.0, 347.0, 288.0, 312.0));
  EXPECT_FALSE(r.ready || r.near || r.no_shape || r.hidden || r.channel || r.walk);
  EXPECT_TRUE(state->cursor_wake.pending);

  // The id is 1000 in decimal, whose remainder by 1000 is 0, so this pet starts at the left edge.
  // Its scale is raised to 0.25.
  ASSERT_TRUE(open_pet_window(app, Instance{"000003e8", "l_fox", 0.1}).ok());
  EXPECT_EQ(std::pair(app.drawn_created[1].width, app.drawn_created[1].height), std::pair(48, 52));
  EXPECT_EQ(std::pair(app.drawn_created[1].x, app.drawn_created[1].y), std::pair(0, 347));
}

TEST_F(PetWindowOpen, ASavedPlaceIsKeptWhileItsCentreIsOnADisplay) {
  // 96 × 104 windows; every id below starts halfway across: (912, 347).
  struct Case {
    const char* id;
    std::optional<double> x, y;
    std::pair<int, int> at;
  };
  // Half a window is 48 × 52. The ids are 500, 1500, 2500, 3500 and 4500 in decimal, all with
  // remainder 500, so a rejected place falls back to the same (1920 - 96) / 2 = 912. A place with
  // just one coordinate counts as none, and a window may hang over an edge as long as its centre
  // is inside.
  const Case cases[] = {
      {"000001f4", 100.0, 900.0, {100, 900}},
      {"000005dc", 1870.0, 1030.0, {912, 347}},  // centre 1918, 1082: below the bottom edge
      {"000009c4", -40.0, 10.0, {-40, 10}},      // centre 8, 62
      {"00000dac", -50.0, 10.0, {912, 347}},     // centre -2, 62: off every display
      {"00001194", 100.0, std::nullopt, {912, 347}},
  };
  for (const Case& c : cases) {
    Instance pet{c.id, "l_fox", 0.5};
    pet.x = c.x;
    pet.y = c.y;
    ASSERT_TRUE(open_pet_window(app, pet).ok());
    EXPECT_EQ(std::pair(app.drawn_created.back().x, app.drawn_created.back().y), c.at) << c.id;
  }
  // Without any display the saved place holds whatever it is.
  app.monitor_list.clear();
  app.primary.reset();
  *state->display.lock() = DisplaySnapshot{};  // stale: read again
  Instance far{"0000157c", "l_fox", 0.5};
  // The centre, 5048 by 5052, is far outside the monitor used above, so the window would be moved
  // if the old snapshot were still consulted.
  far.x = 5000.0;
  far.y = 5000.0;
  ASSERT_TRUE(open_pet_window(app, far).ok());
  EXPECT_EQ(std::pair(app.drawn_created.back().x, app.drawn_created.back().y), std::pair(5000, 5000));
}

TEST_F(PetWindowOpen, IdsThatAreNotOursOrAlreadyOutGetAFreshOneAndKeepTheirPlace) {
  ASSERT_TRUE(open_pet_window(app, Instance{"0000000a", "l_fox"}).ok());
  struct Case {
    const char* id;
    bool kept;
  };
  // The first row is free and well formed, the second is taken, and the rest break the id format.
  // The rows share one app, so each pet opened here stays out for the rows after it.
  const Case cases[] = {
      {"0000000b", true}, {"0000000a", false},      {"0000000A", false}, {"pet-1", false},
      {"a:b", false},     {"0000000a:menu", false}, {"", false},
  };
  for (const Case& c : cases) {
    Instance pet{c.id, "l_owl", 1.25};
    // At scale 1.25 the window is 240 × 260 and its centre is 420, 530. That is on the display, so
    // the place survives even when the id is replaced.
    pet.x = 300.0;
    pet.y = 400.0;
    Result<std::string> id = open_pet_window(app, pet);
    ASSERT_TRUE(id.ok()) << c.id;
    EXPECT_EQ(*id == c.id, c.kept) << c.id << " became " << *id;
    EXPECT_TRUE(is_pet_id(*id)) << *id;
    PetWindow r = record(*id);
    EXPECT_EQ(std::tuple(*r.instance.x, *r.instance.y, r.instance.scale), std::tuple(300.0, 400.0, 1.25));
  }
  EXPECT_EQ(record("0000000a").instance.pet_key, "l_fox") << "the first pet keeps its window";
  // A label the shell still knows (a window being destroyed) counts as taken too.
  app.add_window("pet-0000000c");
  // No pet record exists for this id, just a window label, so looking through the records alone
  // would wrongly accept it.
  EXPECT_NE(*open_pet_window(app, Instance{"0000000c", "l_owl"}), "0000000c");
}

// Two threads try 80 opens each, 160 in all, so 100 succeed and 60 are refused. Checking the count
// and taking a place must be one step under the lock, or both threads could see 99 and both go on.
TEST_F(PetWindowOpen, OpensFromTwoThreadsStopAtOneHundred) {
  std::atomic<int> refused{0};
  auto open_many = [&] {
    for (int i = 0; i < 80; ++i) {
      Result<std::string> r = open_pet_window(app, Instance{new_pet_id(), "l_fox"});
      if (!r) {
        EXPECT_EQ(r.error(), "You have 100 pets out already. Dismiss some to make room.");
        ++refused;
      }
    }
  };
  std::thread a(open_many), b(open_many);
  // Both joins must come before the checks: the threads use locals of this test by reference, and
  // the final counts hold still only once they are done.
  a.join();
  b.join();
  EXPECT_EQ(state->pet_windows.lock()->size(), 100u);
  EXPECT_EQ(refused, 60);
  EXPECT_EQ(app.drawn_created.size(), 100u) << "a refused open makes no window";
}

TEST_F(PetWindowOpen, AWindowThatCannotBeMadeLeavesNoRecord) {
  app.create_error = "no display";
  Result<std::string> r = open_pet_window(app, Instance{"0000000a", "l_fox"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no display");
  EXPECT_TRUE(state->pet_windows.lock()->empty());

  // Nothing half-made when the main thread takes no more work: no window, no record.
  app.create_error.clear();
  app.main_closed = true;
  r = open_pet_window(app, Instance{"0000000a", "l_fox"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  EXPECT_TRUE(app.drawn_created.empty());
}

TEST_F(PetWindowOpen, ClosingDropsTheRecordAndDestroysTheWindow) {
  ASSERT_TRUE(open_pet_window(app, Instance{"0000000a", "l_fox"}).ok());
  ASSERT_TRUE(open_pet_window(app, Instance{"0000000b", "l_fox"}).ok());
  close_pet_window(app, "0000000a");
  close_pet_window(app, "0000000f");  // nobody: nothing happens
  // The closed window can still be looked up here because this fixture does not have the fake app
  // remove windows when they are destroyed.
  EXPECT_TRUE(window("0000000a")->destroyed);
  EXPECT_FALSE(window("0000000b")->destroyed);
  EXPECT_EQ(state->pet_windows.lock()->size(), 1u);
  EXPECT_TRUE(app.events().empty()) << "the caller tells the pages";
}

TEST_F(PetWindowOpen, TakingInputChangesOnlyVisibleWindows) {
  // The window starts hidden, so the first call succeeds without recording a shape. Once it is
  // visible, each of the next two calls records one. A label with no window is an error, not a
  // silent success.
  auto w = put_out("0000000a", "l_fox");
  ASSERT_TRUE(set_window_interactive(app, "pet-0000000a", true).ok());
  EXPECT_TRUE(w->input_shapes.empty()) << "hidden: left as it is";
  w->visible = true;
  ASSERT_TRUE(set_window_interactive(app, "pet-0000000a", true).ok());
  ASSERT_TRUE(set_window_interactive(app, "pet-0000000a", false).ok());
  ASSERT_EQ(w->input_shapes.size(), 2u);
  EXPECT_EQ(w->input_shapes[0], std::vector<shell::InputRect>{}) << "not one pixel keeps taking clicks";
  EXPECT_EQ(w->input_shapes[1], std::nullopt);
  EXPECT_FALSE(set_window_interactive(app, "pet-0000000f", true).ok());
}

}  // namespace
}  // namespace tumbleden::pets
