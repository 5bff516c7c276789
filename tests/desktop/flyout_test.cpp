// The Today flyout: where it is placed, its fit per opening, its page's start and its actions.
// Nothing in the program opens it, so the tests set its state the way an opener would.
#include "desktop/flyout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/flyout.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::call_command;

// 1920 × 1080 with a taskbar 40 points tall at the bottom.
const pets::DisplayInfo kScreen{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};
// The tray icon in the taskbar's right corner, physical pixels.
constexpr FlyoutAnchor kIcon{1800, 1050, 24, 24};

TEST(FlyoutPlace, AgainstTheTaskbarBesideTheIconInsideTheWorkArea) {
  struct Case {
    const char* what;
    std::vector<pets::DisplayInfo> displays;
    FlyoutAnchor anchor;
    double h;
    FlyoutFrame want;
  };
  // The side on which the work area falls short of the display tells where the taskbar is. These
  // displays cover left, none, top and bottom.
  const pets::DisplayInfo left_bar{0, 0, 1920, 1080, 48, 0, 1872, 1080, 1.0};
  const pets::DisplayInfo no_bar{0, 0, 1920, 1080, 0, 0, 1920, 1080, 1.0};
  const pets::DisplayInfo top_bar{0, 0, 1920, 1080, 0, 30, 1920, 1050, 1.0};
  const pets::DisplayInfo second{1920, 0, 1280, 1024, 1920, 0, 1280, 1000, 1.0};
  // Displays are given in points, so at scale 2 this is a 1920 × 1080 screen in physical pixels.
  // The anchor and the resulting frame are physical.
  const pets::DisplayInfo hidpi{0, 0, 960, 540, 0, 0, 960, 520, 2.0};
  // The flyout is 380 wide and keeps 12 from the work area's edges. In the first row the icon's
  // centre is 1812, so x would be 1622, but the right limit is 1920 − 12 − 380 = 1528; y is 1040 −
  // 12 − 300 = 728. Without a taskbar the icon is 12 from the right edge and 13 from the top, so
  // the right edge wins and x is 1900 − 12 − 380 = 1508. Scale 2 doubles size and margin: 1920 −
  // 24 − 760 = 1136.
  const Case cases[] = {
      {"bottom taskbar, pushed left to stay inside", {kScreen}, kIcon, 300, {1528, 728, 380, 300}},
      {"content taller than 720 points is cut", {kScreen}, kIcon, 900, {1528, 308, 380, 720}},
      {"taskbar on the left: 12 right of the work area, centred on the icon",
       {left_bar},
       {10, 500, 24, 24},
       300,
       {60, 362, 380, 300}},
      {"taskbar at the top", {top_bar}, {960, 4, 24, 24}, 200, {782, 42, 380, 200}},
      {"no taskbar gap: the nearest screen edge, next to the icon",
       {no_bar},
       {1900, 5, 16, 16},
       300,
       {1508, 12, 380, 300}},
      {"the display under the icon", {kScreen, second}, {3100, 1010, 24, 24}, 100, {2808, 888, 380, 100}},
      {"an icon on no display uses the first", {kScreen}, {5000, 5000, 24, 24}, 100, {1528, 928, 380, 100}},
      {"scale 2: physical pixels", {hidpi}, {1800, 1050, 48, 48}, 300, {1136, 416, 760, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // front() needs at least one display, which is why the empty list is checked on its own below.
    EXPECT_EQ(place_flyout(c.displays, c.displays.front().scale, c.anchor, c.h), c.want);
  }
  EXPECT_EQ(place_flyout({}, 1.0, kIcon, 300), std::nullopt);
}

TEST(FlyoutTip, OnlyWithTheLiveTrayTheIconTuckedAwayAndNotClosedBefore) {
  // Each refusal below changes just one argument of this accepted combination, so all three
  // conditions are shown to matter.
  EXPECT_TRUE(flyout_tip_applies(true, true, false));
  EXPECT_FALSE(flyout_tip_applies(false, true, false));
  EXPECT_FALSE(flyout_tip_applies(true, false, false));
  EXPECT_FALSE(flyout_tip_applies(true, true, true));
}

// Drives the flyout as its page would: commands go through the dispatcher under the label "flyout"
// and come back as text starting with "ok" or "err". The opening itself is written straight into
// the shared state, and the number given to it ties later fits to that opening.
class Flyout : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(state);
    state->display.lock()->displays = {kScreen};
  }
  // What an opener does for one opening.
  void open(std::uint32_t seq, bool icon_hidden = false) {
    // The lock is held to the end of the function, so a command sees either the whole opening or
    // none of it.
    auto f = state->flyout.lock();
    f->anchor = kIcon;
    f->seq = seq;
    f->shown = true;
    // Makes the next accepted fit count as the first of this opening, the one that shows the
    // window.
    f->placed = false;
    f->icon_hidden = icon_hidden;
  }
  std::string call(std::string_view name, std::string_view args) {
    return call_command(app, state, name, args, "flyout");
  }
  std::vector<Json> page_messages() {
    std::vector<Json> out;
    for (const auto& post : app.channel_posts())
      if (post.to == "flyout") out.push_back(Json::parse(post.payload)["message"]);
    return out;
  }

  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

TEST_F(Flyout, TheFirstFitOfAnOpeningShowsTheWindowAndStaleFitsMoveNothing) {
  auto window = app.add_window("flyout");
  EXPECT_EQ(call("flyout_fit", R"({"seq":0,"h":300})"), "ok false") << "not shown";
  open(4);
  // Well-formed but useless fits: one from an earlier opening, two without a positive height. They
  // are answered with false and are not errors.
  for (const char* stale : {R"({"seq":3,"h":300})", R"({"seq":4,"h":0})", R"({"seq":4,"h":-1})"}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(call("flyout_fit", stale), "ok false");
  }
  // These fail while the arguments are read, before the flyout's state matters: 4294967296 is one
  // more than a 32-bit unsigned number can hold, and the heights are not numbers.
  for (const char* refused : {R"({"seq":4294967296,"h":300})", R"({"seq":4,"h":"300"})", R"({"seq":4,"h":null})"}) {
    SCOPED_TRACE(refused);
    EXPECT_THAT(call("flyout_fit", refused), ::testing::StartsWith(R"(err "invalid args `)"));
  }
  // None of the six calls above may have shown or moved the window.
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(window->position, (std::pair{0, 0}));

  EXPECT_EQ(call("flyout_fit", R"({"seq":4,"h":300})"), "ok true");
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->position, (std::pair{1528, 728}));
  EXPECT_EQ(window->size, (std::pair{380, 300}));

  // A later fit of the same opening only moves it.
  EXPECT_EQ(call("flyout_fit", R"({"seq":4,"h":400.5})"), "ok false");
  EXPECT_EQ(window->size, (std::pair{380, 401}));

  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"close"}})"), "ok null");
  EXPECT_FALSE(window->visible);
  // The number still matches, but closing cleared the shown flag, so a late fit cannot bring the
  // window back.
  EXPECT_EQ(call("flyout_fit", R"({"seq":4,"h":300})"), "ok false") << "hidden";

  // A reloaded page's first fit of a new opening shows it again.
  open(5);
  // Starting the page does not use up the first fit, so the one after it still shows the window.
  EXPECT_EQ(call("flyout_init", R"({"channel":"__CHANNEL__:2"})"), "ok null");
  EXPECT_EQ(call("flyout_fit", R"({"seq":5,"h":300})"), "ok true");
  EXPECT_TRUE(window->visible);
}

TEST_F(Flyout, WithoutAWindowOrDisplaysAFitAnswersFalse) {
  open(1);
  EXPECT_EQ(call("flyout_fit", R"({"seq":1,"h":300})"), "ok false");
  open(2);
  // Now the window exists but there is nothing to place it on.
  state->display.lock()->displays.clear();
  app.add_window("flyout");
  EXPECT_EQ(call("flyout_fit", R"({"seq":2,"h":300})"), "ok false");
}

TEST_F(Flyout, ThePageGetsItsOpeningOnlyWhileShown) {
  // The channel is remembered although nothing is open, and the page counts as ready without being
  // sent a message.
  EXPECT_EQ(call("flyout_init", R"({"channel":"__CHANNEL__:1"})"), "ok null");
  EXPECT_THAT(page_messages(), ::testing::IsEmpty());
  EXPECT_TRUE(state->flyout.lock()->page_ready);

  open(7, true);
  state->settings.lock()->theme = Theme::Dark;
  EXPECT_EQ(call("flyout_init", R"({"channel":"__CHANNEL__:2"})"), "ok null");
  std::vector<Json> messages = page_messages();
  ASSERT_EQ(messages.size(), 1u);
  const Json& m = messages[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : m.items()) keys.push_back(key);
  // The order is checked too, and it is not alphabetical, so the message has to keep the order in
  // which its keys were added.
  EXPECT_THAT(keys, ::testing::ElementsAre("type", "seq", "glance", "theme", "motion", "tip"));
  EXPECT_EQ(m["type"], "open");
  EXPECT_EQ(m["seq"], 7);
  EXPECT_EQ(m["theme"], "dark");
  EXPECT_EQ(m["motion"], "system");
  // Needs the hidden icon passed to open() above; a plain open() leaves the tip out.
  EXPECT_EQ(m["tip"], true);
  EXPECT_EQ(m["glance"]["focusMin"], 25);

  // Once the tip was closed it stays closed; the flyout stays open meanwhile.
  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"closeTip"}})"), "ok null");
  EXPECT_TRUE(state->tray_tip_closed);
  EXPECT_TRUE(state->flyout.lock()->shown);
  // Saving runs in the background, so the file may be read only once the saver has finished.
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_EQ(json::Json::parse(testing::read_file(state->paths.run))["tray_tip_closed"], true);
  EXPECT_EQ(call("flyout_init", R"({"channel":"__CHANNEL__:3"})"), "ok null");
  EXPECT_EQ(page_messages().back()["tip"], false);

  send_flyout_update(app, Json{{"type", "glance"}, {"glance", 1}});
  // The event carries the number from the channel argument, here the 3 of the third start call.
  EXPECT_EQ(app.channel_posts().back().event, "3") << "only the newest channel gets messages";
}

TEST_F(Flyout, ActionsHideTheFlyoutAndGoWhereTheySay) {
  testing::LogCapture logs;
  auto window = app.add_window("flyout");
  auto manager = app.add_window("manager");

  for (const char* type : {"close", "blur"}) {
    SCOPED_TRACE(type);
    open(1);
    // open() changes only the state, so the window is made visible by hand for the hiding to be
    // noticeable.
    window->visible = true;
    EXPECT_EQ(call("flyout_action", std::string(R"({"action":{"type":")") + type + "\"}}"), "ok null");
    EXPECT_FALSE(state->flyout.lock()->shown);
    EXPECT_FALSE(window->visible);
  }

  open(2);
  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"openToday"}})"), "ok null");
  EXPECT_FALSE(state->flyout.lock()->shown);
  EXPECT_TRUE(manager->visible);
  ASSERT_EQ(app.events_named("open-tab").size(), 1u);
  // The payload is JSON text, which is why the tab name keeps its quotes.
  EXPECT_EQ(app.events_named("open-tab")[0].payload, R"("today")");

  // The settings address goes to the opener whole; here nothing opens it and that is logged.
  open(3);
  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"taskbarSettings"}})"), "ok null");
  EXPECT_THAT(app.opened(), ::testing::ElementsAre("ms-settings:taskbar"));
  app.opener_error = "only web and email addresses can be opened";
  // The first call has already hidden the flyout, yet the action is still carried out. A failing
  // opener is only logged, and the page gets the same answer as on success.
  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"taskbarSettings"}})"), "ok null");
  EXPECT_THAT(logs.lines(),
              ::testing::Contains("WARN could not open Taskbar settings: only web and email addresses can be opened"));

  const std::string variants = "expected one of `close`, `blur`, `openToday`, `taskbarSettings`, `closeTip`";
  struct Case {
    const char* action;
    std::string answer;
  };
  // Names must match exactly, including case and style. The last three rows fail earlier, on a
  // type that is not a string, a missing type and an action that is not an object.
  const Case refused[] = {
      {R"({"type":"Close"})", "unknown variant `Close`, " + variants},
      {R"({"type":"taskbar_settings"})", "unknown variant `taskbar_settings`, " + variants},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({})", "missing field `type`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum FlyoutAction"},
  };
  // Opened first, so that the check after the loop can show that a refused action leaves the
  // flyout open.
  open(4);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(call("flyout_action", std::string(R"({"action":)") + c.action + "}"),
              R"(err "invalid args `action` for command `flyout_action`: )" + c.answer + "\"");
  }
  EXPECT_TRUE(state->flyout.lock()->shown);
  // The 9 differs from the current opening's 4 and still does no harm, because actions are not
  // tied to an opening.
  EXPECT_EQ(call("flyout_action", R"({"action":{"type":"close","seq":9}})"), "ok null") << "extra keys are ignored";
}

}  // namespace
}  // namespace tumbleden
