// The quick-capture box: one builder for quick presses, placement under the pointer, its commands.
#include "desktop/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "desktop/hotkey.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

// The left display loses 30 at the top to its work area and the right one 40 at the bottom, so
// placing from the full bounds gives a wrong y: 270 instead of 292 on the left, 256 instead of 246
// on the right.
const pets::DisplayInfo kLeft{0, 0, 1920, 1080, 0, 30, 1920, 1050, 1.0};
const pets::DisplayInfo kRight{1920, 0, 1280, 1024, 1920, 0, 1280, 984, 1.0};

TEST(CapturePlace, CentresInTheWorkAreaUnderThePointer) {
  EXPECT_EQ(capture_place({kLeft, kRight}, std::pair{2000, 500}), (std::pair{1920 + (1280 - 560) / 2, 984 / 4}));
  EXPECT_EQ(capture_place({kLeft, kRight}, std::pair{10, 10}), (std::pair{(1920 - 560) / 2, 30 + 1050 / 4}));
  // 1050 / 4 is 262.5 and integer division drops the half, so the box lands at y 292.
  EXPECT_EQ(capture_place({kLeft, kRight}, std::nullopt), (std::pair{680, 30 + 262})) << "unknown: the first";
  EXPECT_EQ(capture_place({kRight, kLeft}, std::pair{-5, -5}), (std::pair{2280, 246})) << "on none: the first";
  // A display's right edge is exclusive: x 1920 is one past the left display's last column.
  // Counting it as left would give 680.
  EXPECT_EQ(capture_place({kLeft, kRight}, std::pair{1920, 0}).first, 2280) << "edges belong to the right";
  EXPECT_EQ(capture_place({}, std::pair{5, 5}), (std::pair{0, 0}));
}

class CaptureBox : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(state);
    desk->displays = [] { return std::vector<pets::DisplayInfo>{kLeft, kRight}; };
    // Reads the member at each call, so a test can move or clear the pointer between two openings.
    desk->pointer = [this] { return pointer; };
    desk->present = [this](shell::Window& w) {
      ++presented;
      w.show();
    };
    desk->prepare = [this](shell::Window&) { ++prepared; };
    app.manage(desk);
  }
  // Waits for the building thread to finish, one way or the other.
  void wait_built() {
    // Gives up after about a second without failing by itself. The window can exist while the
    // builder is still busy with it, hence the short extra sleep after the loop.
    for (int i = 0; i < 500 && state->capture_building && !app.window("capture"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  json::Json init() { return capture_init(CommandContext{app, *state, label, body}); }

  testing::TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  std::shared_ptr<CaptureDesk> desk = std::make_shared<CaptureDesk>();
  std::optional<std::pair<int, int>> pointer = std::pair{2000, 100};
  int presented = 0;
  int prepared = 0;
  const std::string label = "capture";
  const std::optional<std::string> body;
};

TEST_F(CaptureBox, TwoQuickPressesBuildOneBoxThatOpensWhenItsPageIsReady) {
  toggle_capture(app);
  // The second press follows at once, normally while the builder is still running. It must neither
  // start another builder nor cancel the pending opening.
  toggle_capture(app);
  wait_built();
  ASSERT_EQ(app.created.size(), 1u);
  const shell::WindowOptions& o = app.created[0];
  EXPECT_EQ(o.url, "capture.html");
  EXPECT_EQ(o.title, "Tumbleden Capture");
  EXPECT_EQ(o.min_size, (std::pair{560, 80}));
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top && o.all_workspaces && o.skip_taskbar && o.utility && o.companion);
  EXPECT_FALSE(o.file_drop);
  auto box = std::static_pointer_cast<FakeWindow>(app.window("capture"));
  EXPECT_EQ(box->capture_protection, std::vector<bool>{false});
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(box->visible);

  // The page's start call does two jobs: it returns the page's settings and carries out the
  // opening that was left waiting. Only the first 26 characters are compared, which fixes the key
  // order but leaves the water value open.
  const json::Json answer = init();
  EXPECT_EQ(json::to_compact(answer).value().substr(0, 26), R"({"theme":"system","water":)");
  EXPECT_TRUE(answer.contains("locale"));
  EXPECT_TRUE(box->visible);
  EXPECT_EQ(box->position, (std::pair{2280, 246}));
  EXPECT_EQ(box->size, (std::pair{560, 80}));
  EXPECT_EQ(app.events_named("capture-show").size(), 1u);

  // The page's later start calls do not open it again.
  box->visible = false;
  init();
  EXPECT_FALSE(box->visible);
}

TEST_F(CaptureBox, TheKeysHideAShownBoxAndReshowItWhereThePointerIsNow) {
  open_capture(app);
  wait_built();
  init();
  auto box = std::static_pointer_cast<FakeWindow>(app.window("capture"));
  ASSERT_TRUE(box->visible);
  toggle_capture(app);
  EXPECT_FALSE(box->visible);
  pointer.reset();
  toggle_capture(app);
  EXPECT_TRUE(box->visible);
  EXPECT_EQ(box->position, (std::pair{680, 292}));
  // One presentation came from the start call and one from the second toggle, both on the same
  // window.
  EXPECT_EQ(presented, 2);
  EXPECT_EQ(app.created.size(), 1u);
  capture_hide(CommandContext{app, *state, label, body});
  EXPECT_FALSE(box->visible);
  EXPECT_EQ(capture_blur(CommandContext{app, *state, label, body}), json::Json(false));
}

TEST_F(CaptureBox, AFailedBuildIsTriedAgainAtTheNextOpening) {
  app.add_window("capture");  // the label is taken, so building fails
  open_capture(app);
  // wait_built would stop at once here because a window named "capture" already exists, so only
  // the flag is watched.
  for (int i = 0; i < 500 && state->capture_building; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(state->capture_building);
  // The wish to open outlives the failed build, while the cleared flag lets the next opening start
  // a builder.
  EXPECT_TRUE(state->capture_show_wanted);
  open_capture(app);
  for (int i = 0; i < 500 && state->capture_building; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(state->capture_building) << "a second builder ran and failed the same way";
}

}  // namespace
}  // namespace tumbleden
