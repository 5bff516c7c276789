// The notch island with a fake clock. Nothing in the program brings the island up, so the tests do
// it themselves the way a bring-up would: they put the island's rectangle into the state.
#include "desktop/notch.hpp"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/notch.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "desktop/glance.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;
using namespace std::chrono_literals;
using testing::call_command;

// A 200 × 32 notch at the top centre of a 1920 pixels wide screen.
constexpr IslandRect kIsland{0, 32, 860, 1060};
// In the middle of the island: (860 + 1060) / 2 = 960. The rectangle above lists its top, bottom,
// left and right in that order.
constexpr pets::LogicalPoint kOverIsland{960, 10};

// A nudge with markup in its text and a fixed start, so its JSON can be compared word for word.
buddy::Nudge water_nudge() {
  buddy::Nudge n;
  n.key = {buddy::NudgeKind::Water, 0};
  n.icon = buddy::NudgeIcon::Drop;
  n.title = "Water";
  n.text = "<b>Time</b> for a glass";
  n.since = 1767225000;
  n.buttons.push_back({"Drank one", buddy::DrinkAction{250}, true});
  return n;
}

// Starts with one pet out and the island down. Whatever the code sends to the pet or the page is
// collected by the fake app, and the helpers read it back from there. The page has no channel
// until a test calls init_page.
class Notch : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(state);
    PetWindow pet;
    pet.instance = Instance{"0a0b0c0d", "l_ada"};
    // Gives the pet a channel, without which no den could be observed.
    pet.channel = app.channel("pet-0a0b0c0d", 3);
    state->pet_windows.lock()->emplace("pet-0a0b0c0d", std::move(pet));
  }

  // Test-only bring-up: the island is up once its rectangle is in the state.
  void bring_up(IslandRect island = kIsland) { state->notch.lock()->island = island; }
  // Sends the command in the name of the notch window.
  std::string call(std::string_view name, std::string_view args) {
    return call_command(app, state, name, args, "notch");
  }
  // Hands over the page's channel the way a page does, as a text with its id. From then on posts
  // to "notch" can arrive.
  std::string init_page() { return call("notch_init", R"({"channel":"__CHANNEL__:7"})"); }

  // What reached the notch page, and the dens that reached the pet, in order.
  std::vector<Json> page_messages() { return posts_to("notch"); }
  // Takes only the den messages. A null den is kept as a null entry, which is how taking the
  // island down shows up.
  std::vector<Json> dens() {
    std::vector<Json> out;
    for (const Json& m : posts_to("pet-0a0b0c0d"))
      if (m["type"] == "den") out.push_back(m["den"]);
    return out;
  }
  std::vector<Json> views() {
    std::vector<Json> out;
    for (const Json& m : page_messages())
      if (m["type"] == "view") out.push_back(m["view"]);
    return out;
  }
  OpenState open_state() { return state->notch.lock()->open_state; }
  // Stands in for the pointer entering the island: it only notes the time, and a later pass
  // decides whether to open.
  void stamp_hover() { state->notch.lock()->hover_since = clock.mono(); }
  // Time until the next pass is needed; no value means the thread sleeps until something wakes it.
  std::optional<std::chrono::steady_clock::duration> wait() { return notch_wait(*state->notch.lock(), clock.mono()); }

  // The order of these members counts: the clock comes before the scope that uses it, and the home
  // before the state built on its directories.
  FakeClock clock;
  ScopedClock scoped{clock};
  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));

 private:
  // Each post wraps its content in an envelope, so only the "message" part is returned.
  std::vector<Json> posts_to(const std::string& window) {
    std::vector<Json> out;
    for (const auto& post : app.channel_posts())
      if (post.to == window) out.push_back(Json::parse(post.payload)["message"]);
    return out;
  }
};

// The island stays centred while it grows. For 500 wide the extra 300 is split into 150 on each
// side, so the left edge goes from 860 to 710. For 201 the extra half pixel becomes a whole one on
// both sides, giving 859 and a width of 202.
TEST(NotchZone, ContentGrowsTheIslandWithinItsLimits) {
  struct Case {
    double w, h;
    ZoneRect want;
  };
  const Case cases[] = {
      {500, 300, {710, 0, 500, 300}}, {900, 800, {640, 0, 640, 560}},  // at most 640 wide and 560 tall
      {100, 10, {860, 0, 200, 32}},                                    // never smaller than the notch
      {201, 32.5, {859, 0, 202, 33}},  // half the extra width rounded up; the height half away from zero
      {0, 0, {860, 0, 200, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(notch_zone(kIsland, c.w, c.h), c.want);
  }
  // A notch wider than 640 keeps its own width.
  EXPECT_EQ(notch_zone({0, 40, 0, 700}, 900, 100), (ZoneRect{0, 0, 700, 100}));
}

// Calls the operations with no island rectangle in the state, then checks that nothing was sent,
// stored or logged. The user's close is the one thing that is remembered.
TEST_F(Notch, WhileDownEveryOperationIsIdleAndSilent) {
  testing::LogCapture logs;
  EXPECT_EQ(wait(), std::nullopt) << "the thread sleeps until woken";
  set_notch_open(app, true);
  EXPECT_FALSE(show_nudge_in_notch(app, water_nudge(), true));
  refresh_notch(app);
  push_notch_den(app);
  set_notch_badge(app, buddy::NudgeIcon::Bell);
  take_notch_down(app);
  run_notch_pass(app, kOverIsland);
  // The size is valid, so only the missing island keeps it from being stored; the zero content
  // width and band below prove it.
  EXPECT_EQ(call("notch_fit", R"({"w":500,"h":300,"band":400})"), "ok null");
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"open"}})"), "ok null");

  // The page's init answers null and its channel is not kept.
  EXPECT_EQ(init_page(), "ok null");
  // Had the init kept the channel, this message would show up among the posts.
  send_to_notch(app, Json{{"type", "motion"}, {"motion", "full"}});
  EXPECT_THAT(app.channel_posts(), ::testing::IsEmpty());
  EXPECT_FALSE(nudges_go_to_notch(app));

  // A close still marks the user's close, and the thread still sleeps.
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"close"}})"), "ok null");
  EXPECT_EQ(wait(), std::nullopt);
  {
    auto s = state->notch.lock();
    EXPECT_TRUE(s->closed_by_user);
    EXPECT_EQ(s->open_state, OpenState::Closed);
    EXPECT_FALSE(s->page_ready);
    EXPECT_EQ(s->last_view, std::nullopt);
    EXPECT_EQ(s->den_sent, std::nullopt);
    EXPECT_EQ(s->content_w, 0);
    EXPECT_EQ(s->band, 0);
  }
  EXPECT_THAT(logs.lines(), ::testing::IsEmpty());
}

// Follows one island from its first den to the null one. The counts build on each other, so a step
// added in the middle shifts those after it.
TEST_F(Notch, InitFitAndOpeningMoveTheDenAndTakingItDownSendsOneNullDen) {
  bring_up();
  // Being up is not enough for a den: it takes the page's init as well.
  EXPECT_EQ(dens().size(), 0u) << "no den before the page is ready";
  EXPECT_EQ(
      init_page(),
      R"(ok {"view":{"notchW":200.0,"notchH":32.0,"open":{"kind":"closed"},"status":null,"badge":null,"alert":null},"motion":"system"})");
  // The hiding range is the notch itself, 860 to 1060, and the den reaches 40 pixels further on
  // each side, from 820 to 1100.
  EXPECT_EQ(
      dens(),
      std::vector<Json>{Json::parse(
          R"({"left":820.0,"right":1100.0,"top":0.0,"floor":32.0,"hideLeft":860.0,"hideRight":1060.0,"open":false,"duck":false,"hot":false})")});

  // The den follows the band the page draws, capped at 640.
  EXPECT_EQ(call("notch_fit", R"({"w":500,"h":300,"band":1000})"), "ok null");
  // The 640 wide band lies around the centre at 960, so it hides from 640 to 1280, and the den
  // begins 40 pixels before that, at 600.
  EXPECT_EQ(state->notch.lock()->band, 640);
  EXPECT_EQ(dens().back()["left"], 600.0);
  EXPECT_EQ(dens().back()["hideRight"], 1280.0);
  {
    auto s = state->notch.lock();
    EXPECT_EQ(s->content_w, 500);
    EXPECT_EQ(s->content_h, 300);
  }
  // The same size with a new band moves only the den; the same again sends nothing.
  EXPECT_EQ(call("notch_fit", R"({"w":500,"h":300,"band":300})"), "ok null");
  EXPECT_EQ(dens().size(), 3u);
  // Half of 300 to the left of the centre: 960 - 150 = 810.
  EXPECT_EQ(dens().back()["hideLeft"], 810.0);
  EXPECT_EQ(call("notch_fit", R"({"w":500,"h":300,"band":300})"), "ok null");
  EXPECT_EQ(dens().size(), 3u);

  // Opening tells the pets at once; the page gets the view, then the glance.
  set_notch_open(app, true);
  EXPECT_EQ(dens().back()["open"], true);
  std::vector<Json> messages = page_messages();
  // Only two messages so far: the first view was the answer to the init, and the fits reached the
  // pets but not the page.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["view"]["open"], Json::parse(R"({"kind":"panel"})"));
  EXPECT_EQ(messages[1]["type"], "glance");
  EXPECT_EQ(messages[1]["glance"]["focusMin"], 25);
  set_notch_open(app, true);
  EXPECT_EQ(page_messages().size(), 2u) << "already open";

  testing::LogCapture logs;
  // Counted first, so the two calls that follow can be shown to send a single null den and log a
  // single line.
  const std::size_t before = dens().size();
  take_notch_down(app);
  take_notch_down(app);
  ASSERT_EQ(dens().size(), before + 1);
  EXPECT_TRUE(dens().back().is_null());
  EXPECT_THAT(logs.lines(), ::testing::ElementsAre("INFO the notch island is down"));
  // With the island gone there is no den for a pet to be in.
  EXPECT_EQ(notch_den_bounds(*state), std::nullopt);
  send_to_notch(app, Json{{"type", "motion"}, {"motion", "full"}});
  EXPECT_EQ(page_messages().size(), 2u) << "the channel went with the island";
}

TEST_F(Notch, HoverOpensAfter300msWithThePointerInside) {
  // The rows sit on the edges of the hover area. It reaches one pixel above the top, so -1 counts
  // and -2 does not, and the left, right and bottom edges belong to it.
  struct Case {
    const char* what;
    std::optional<pets::LogicalPoint> pointer;
    bool hover_setting;
    bool opens;
  };
  const Case cases[] = {
      {"over the island", kOverIsland, true, true},
      {"one pixel above its top", pets::LogicalPoint{860, -1}, true, true},
      {"on its bottom right corner", pets::LogicalPoint{1060, 32}, true, true},
      {"two pixels above", pets::LogicalPoint{960, -2}, true, false},
      {"just right of it", pets::LogicalPoint{1061, 10}, true, false},
      {"pointer unknown", std::nullopt, true, false},
      {"hover setting off", kOverIsland, false, false},
  };
  // Every row brings the island up and takes it down again, so a row that opened it does not
  // affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->settings.lock()->notch.hover = c.hover_setting;
    bring_up();
    init_page();
    stamp_hover();
    // The wait looks only at the hover's start. It is 300 ms even for the rows that will not open,
    // because the pointer and the setting are checked in the pass.
    EXPECT_EQ(wait(), std::optional<std::chrono::steady_clock::duration>(300ms));
    clock.advance(299ms);
    EXPECT_EQ(wait(), std::optional<std::chrono::steady_clock::duration>(1ms));
    // One millisecond early, the pass must leave the hover running rather than drop it.
    run_notch_pass(app, c.pointer);
    EXPECT_EQ(open_state(), OpenState::Closed);
    clock.advance(1ms);
    run_notch_pass(app, c.pointer);
    EXPECT_EQ(open_state(), c.opens ? OpenState::Panel : OpenState::Closed);
    // The hover is used up whether or not it opened the island, so a failed one is not tried again
    // until the pointer enters anew.
    EXPECT_EQ(state->notch.lock()->hover_since, std::nullopt);
    take_notch_down(app);
  }
}

TEST_F(Notch, AnOpenIslandClosesOnlyAfter450msOutsideItsWidenedZone) {
  bring_up();
  init_page();
  set_notch_open(app, true);
  // An open island has to look for the pointer itself, so it is checked every 100 ms.
  EXPECT_EQ(wait(), std::optional<std::chrono::steady_clock::duration>(100ms)) << "polls while open";

  // The zone reaches 12 pixels beyond the island at the sides and below.
  const pets::LogicalPoint edge{1072, 44}, right13{1073, 10}, below13{960, 45};
  run_notch_pass(app, edge);
  EXPECT_EQ(state->notch.lock()->outside_since, std::nullopt);
  run_notch_pass(app, right13);
  // The first pass outside only notes the time; closing is left to a later one.
  EXPECT_EQ(state->notch.lock()->outside_since, clock.mono());

  // Back after 400 ms: it stays open.
  clock.advance(400ms);
  run_notch_pass(app, below13);
  EXPECT_EQ(open_state(), OpenState::Panel);
  run_notch_pass(app, kOverIsland);
  // Coming back clears the start, so separate trips outside do not add up.
  EXPECT_EQ(state->notch.lock()->outside_since, std::nullopt);

  // An unknown pointer never closes it.
  run_notch_pass(app, std::nullopt);
  clock.advance(1s);
  run_notch_pass(app, std::nullopt);
  EXPECT_EQ(open_state(), OpenState::Panel);

  // Held by the page's text field, it stays open wherever the pointer is.
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"hold","on":true}})"), "ok null");
  run_notch_pass(app, right13);
  // Far longer than 450 ms, so only the hold can be keeping the island open.
  clock.advance(2s);
  run_notch_pass(app, right13);
  EXPECT_EQ(open_state(), OpenState::Panel);
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"hold","on":false}})"), "ok null");

  // The count begins with this pass. If the two seconds under the hold had counted, the island
  // would have closed here and not 450 ms later.
  run_notch_pass(app, right13);
  clock.advance(449ms);
  run_notch_pass(app, right13);
  EXPECT_EQ(open_state(), OpenState::Panel);
  clock.advance(1ms);
  run_notch_pass(app, right13);
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_EQ(dens().back()["open"], false);
  EXPECT_EQ(wait(), std::nullopt) << "closed with nothing to watch: asleep";
}

// A user who closes the island still has the pointer on it, so without the flag the next hover
// would open it again at once. The flag lasts until a pass finds the pointer elsewhere.
TEST_F(Notch, AfterAUserCloseHoveringReopensOnlyOnceThePointerLeft) {
  bring_up();
  init_page();
  set_notch_open(app, true);
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"close"}})"), "ok null");
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_EQ(wait(), std::optional<std::chrono::steady_clock::duration>(100ms)) << "watches for the pointer to leave";

  // A full hover with the pointer still inside: it neither opens the island nor clears the flag.
  stamp_hover();
  clock.advance(300ms);
  run_notch_pass(app, kOverIsland);
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_TRUE(state->notch.lock()->closed_by_user);

  // This pass sees the pointer away from the island, drops the flag and with it the need to poll.
  run_notch_pass(app, pets::LogicalPoint{960, 200});
  EXPECT_FALSE(state->notch.lock()->closed_by_user);
  EXPECT_EQ(wait(), std::nullopt);

  stamp_hover();
  clock.advance(300ms);
  run_notch_pass(app, kOverIsland);
  EXPECT_EQ(open_state(), OpenState::Panel);
}

TEST_F(Notch, ANudgeTakesTheIslandUntilItIsTakenBack) {
  bring_up();
  // With the setting off the nudge is refused and false is returned, even though the island is up
  // and its page is ready.
  state->settings.lock()->notch.nudges = false;
  init_page();
  EXPECT_FALSE(nudges_go_to_notch(app));
  EXPECT_FALSE(show_nudge_in_notch(app, water_nudge(), false));
  state->settings.lock()->notch.nudges = true;

  ASSERT_TRUE(show_nudge_in_notch(app, water_nudge(), false));
  EXPECT_EQ(open_state(), OpenState::Nudge);
  EXPECT_EQ(views().back()["open"]["nudge"],
            Json::parse(R"({"key":{"kind":"water"},"icon":"drop","title":"Water","text":"<b>Time</b> for a glass",
                            "since":1767225000,"steps":[],"buttons":[{"label":"Drank one","action":{"type":"drink","ml":250},"primary":true}]})"));
  // To the pets an island showing a nudge counts as open, just like the panel.
  EXPECT_EQ(dens().back()["open"], true);
  EXPECT_EQ(wait(), std::nullopt) << "a nudge stays without polling";

  // Shown again without a restart it keeps its start; a restart starts it anew.
  const MonoTime first = state->notch.lock()->nudge_since;
  clock.advance(5s);
  ASSERT_TRUE(show_nudge_in_notch(app, water_nudge(), false));
  EXPECT_EQ(state->notch.lock()->nudge_since, first);
  ASSERT_TRUE(show_nudge_in_notch(app, water_nudge(), true));
  EXPECT_EQ(state->notch.lock()->nudge_since, clock.mono());

  // The waiting icon becomes the badge; the same icon again sends nothing.
  const std::size_t before = views().size();
  // The notch is addressed by name like a pet. Three messages are sent, but only the first changes
  // the badge, so only one view goes out.
  resolve_nudge_target(app, "notch", pets::msg::Nudge{buddy::NudgeIcon::Bell});
  resolve_nudge_target(app, "notch", pets::msg::Nudge{buddy::NudgeIcon::Bell});
  resolve_nudge_target(app, "notch", pets::msg::Quiet{true});
  ASSERT_EQ(views().size(), before + 1);
  EXPECT_EQ(views().back()["badge"], "bell");

  withdraw_nudge(app, "notch");
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_EQ(state->notch.lock()->nudge, std::nullopt);
  // A second withdrawal finds no nudge and must leave the closed island alone.
  withdraw_nudge(app, "notch");
  EXPECT_EQ(open_state(), OpenState::Closed);
}

TEST_F(Notch, AlertsShowUntilTheirEndAndTheLiveStatusFillsTheEars) {
  bring_up();
  init_page();
  {
    // The test writes these fields straight into the state, which sends nothing by itself; that is
    // why refresh_notch is called after the block. The lock has to be released first.
    auto s = state->notch.lock();
    s->reactions = true;
    s->alert = Alert{AlertKind::Charging, 80};
    s->alert_until = clock.mono() + 2s;
    s->live = Countdown{std::nullopt, 61, buddy::NudgeIcon::Tomato};
  }
  refresh_notch(app);
  EXPECT_EQ(views().back()["alert"], Json::parse(R"({"kind":"charging","percent":80})"));
  EXPECT_EQ(views().back()["status"], Json::parse(R"({"kind":"countdown","icon":"tomato","endsAt":null,"left":61})"));
  EXPECT_EQ(wait(), std::optional<std::chrono::steady_clock::duration>(2s)) << "wakes when the alert ends";

  // The call starts while the charging alert is still up. The timed alert has priority until its
  // end, and then the pass puts the call in its place. A call has no end of its own, so there is
  // nothing left to wake for.
  state->notch.lock()->in_call = true;
  clock.advance(2s);
  run_notch_pass(app, std::nullopt);
  EXPECT_EQ(views().back()["alert"], Json::parse(R"({"kind":"call"})"));
  EXPECT_EQ(wait(), std::nullopt);

  // With the status setting off the ears get no status.
  state->settings.lock()->notch.status = false;
  // The live status is stored although the setting is off. It is only left out of the view, so
  // turning the setting back on shows it without a new sync.
  state->notch.lock()->live = Stopwatch{61000, 1767225600000};
  refresh_notch(app);
  EXPECT_TRUE(views().back()["status"].is_null());
  state->settings.lock()->notch.status = true;
  refresh_notch(app);
  EXPECT_EQ(views().back()["status"], Json::parse(R"({"kind":"stopwatch","elapsedMs":61000,"since":1767225600000})"));
}

TEST(NotchPanel, AFocusPhaseThenTheFirstTimerThenTheStopwatch) {
  using buddy::FocusPhase;
  using buddy::NudgeIcon;
  // Each timer gives its id, label, length, end, remaining seconds and done flag. Timer 4 has no
  // end, which makes it a paused one.
  const std::vector<buddy::Timer> two = {{1, "late", 60, 2000, 60, false}, {2, "soon", 60, 1500, 60, false},
                                         {3, "same", 60, 1500, 60, false}, {4, "paused", 60, std::nullopt, 9, false}};
  // The rows go down the order of choice: a focus phase wins even when paused, then the running
  // timer with the nearest end, then a running stopwatch. A paused timer is passed over, so the
  // row with only timer 4 falls through to the stopwatch.
  struct Case {
    const char* what;
    buddy::FocusFigures focus;
    std::vector<buddy::Timer> timers;
    std::optional<std::uint64_t> stopwatch_since;
    std::optional<LiveStatus> panel;
  } cases[] = {
      {"focus running", {FocusPhase::Focus, false, 1800, 0}, two, 5, Countdown{1800, 0, NudgeIcon::Tomato}},
      {"focus paused", {FocusPhase::Focus, true, std::nullopt, 420}, {}, {}, Countdown{std::nullopt, 420, NudgeIcon::Tomato}},
      {"a break before a timer", {FocusPhase::Break, false, 1700, 0}, two, {}, Countdown{1700, 0, NudgeIcon::Coffee}},
      {"a long break paused", {FocusPhase::LongBreak, true, std::nullopt, 60}, {}, {}, Countdown{std::nullopt, 60, NudgeIcon::Coffee}},
      {"the timer that ends first, of equals the earlier", {}, two, 5, Countdown{1500, 60, NudgeIcon::Hourglass}},
      {"a stopwatch running", {}, {two[3]}, 5, Stopwatch{1234, 5}},
      {"nothing runs", {}, {two[3]}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    TodayView v;
    v.focus = c.focus;
    v.timers = c.timers;
    // The elapsed 1234 ms is there in every row; a stopwatch without a start time is not running
    // and is not picked.
    v.stopwatch = {1234, c.stopwatch_since, {}};
    EXPECT_EQ(pick_notch_panel(v), c.panel) << c.what;
  }
  TodayView v;
  v.stopwatch = {1234, 5, {}};
  const std::optional<LiveStatus> before = pick_notch_panel(v);
  // The picked status holds no laps, so a lap leaves it equal and causes no refresh.
  v.stopwatch.laps.push_back(900);
  EXPECT_EQ(pick_notch_panel(v), before) << "a new lap alone changes nothing";
  EXPECT_NE(pick_notch_panel(v), std::optional<LiveStatus>(Countdown{std::nullopt, 0, NudgeIcon::Hourglass}));
  // Both have 5 seconds left and the same icon, so the comparison has to look at whether there is
  // an end at all.
  EXPECT_NE(std::optional<LiveStatus>(Countdown{std::nullopt, 5, NudgeIcon::Tomato}),
            std::optional<LiveStatus>(Countdown{5, 5, NudgeIcon::Tomato}))
      << "an end present on one side only differs";
}

TEST_F(Notch, TheBuddySyncsStoreThePanelRefreshOnChangeAndSendOpenSurfacesAGlance) {
  TodayView running;
  running.focus = {buddy::FocusPhase::Focus, false, 1800, 0};
  // Because nothing is stored while the island is down, the first sync after it comes up still
  // counts as a change.
  sync_notch_with_buddy(app, running);
  EXPECT_FALSE(state->notch.lock()->live.has_value()) << "the island is down: nothing is stored";

  bring_up();
  init_page();
  const std::size_t first = views().size();
  sync_notch_with_buddy(app, running);
  EXPECT_EQ(state->notch.lock()->live, std::optional<LiveStatus>(Countdown{1800, 0, buddy::NudgeIcon::Tomato}));
  EXPECT_EQ(views().size(), first + 1) << "changed from none";
  sync_notch_with_buddy(app, running);
  EXPECT_EQ(views().size(), first + 1) << "the same panel refreshes nothing";
  // The same focus phase, now paused: it has no end but 600 seconds left, which makes a different
  // panel and so one more view.
  TodayView paused = running;
  paused.focus = {buddy::FocusPhase::Focus, true, std::nullopt, 600};
  sync_notch_with_buddy(app, paused);
  EXPECT_EQ(views().size(), first + 2);
  auto glances = [&] {
    std::size_t n = 0;
    for (const Json& m : page_messages()) n += m["type"] == "glance";
    return n;
  };
  EXPECT_EQ(glances(), 0u) << "up but not open: no glance";

  set_notch_open(app, true);
  // Opening sends a glance of its own, so the check below counts from here.
  const std::size_t opened = glances();
  // The panel is unchanged and no view is due, yet an open island gets fresh glance figures at
  // every sync.
  sync_notch_with_buddy(app, paused);
  ASSERT_EQ(glances(), opened + 1);
  EXPECT_EQ(page_messages().back()["glance"]["buddy"]["focus"]["left"], 600);

  // The flyout hears only while it is shown; the manager alone hears "buddy-changed".
  *state->flyout_channel.lock() = app.channel("flyout", 9);
  auto flyout_glances = [&] {
    std::size_t n = 0;
    for (const auto& post : app.channel_posts()) n += post.to == "flyout";
    return n;
  };
  sync_flyout_with_buddy(app, paused);
  EXPECT_EQ(flyout_glances(), 0u);
  // The channel alone was not enough above; this flag is what lets the glance through.
  state->flyout.lock()->shown = true;
  sync_flyout_with_buddy(app, paused);
  EXPECT_EQ(flyout_glances(), 1u);
  emit_buddy_changed(app, paused);
  // The only event in the whole test, so neither the notch sync nor the flyout sync emits one.
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].to, "manager");
  EXPECT_EQ(app.events()[0].event, "buddy-changed");
  EXPECT_EQ(Json::parse(app.events()[0].payload), write_buddy_glance(paused));
}

TEST_F(Notch, DensAndViewsLeaveInTheOrderTheyWereStored) {
  bring_up();
  init_page();
  // Whatever a page is handed must be what the state holds as last sent at that moment: a newer
  // value stored in between would otherwise be overtaken by the older one.
  std::atomic<int> dens_seen{0}, views_seen{0}, stale{0};
  // Replaces the channel from the fixture with one that checks each den as it arrives. The
  // callback takes the notch lock to read what the state holds as last sent.
  auto pet = std::make_shared<shell::Channel>("pet-0a0b0c0d", 4, [&](std::string data) {
    ++dens_seen;
    const Json den = Json::parse(data)["message"]["den"];
    if (den != write_den(state->notch.lock()->den_sent)) ++stale;
  });
  state->pet_windows.lock()->at("pet-0a0b0c0d").channel = pet;
  *state->notch_channel.lock() = std::make_shared<shell::Channel>("notch", 8, [&](std::string data) {
    const Json m = Json::parse(data)["message"];
    // Opening also sends a glance, which has no stored copy to compare with.
    if (m["type"] != "view") return;
    ++views_seen;
    if (m["view"] != write_notch_view(*state->notch.lock()->last_view)) ++stale;
  });
  // The first thread opens on even rounds and the second on odd ones, so in step they always ask
  // for opposite states. That gives 4000 calls in which an older value could overtake a newer one.
  auto flip = [this](bool first) {
    for (int i = 0; i < 2000; ++i) set_notch_open(app, (i % 2 == 0) == first);
  };
  std::thread a(flip, true), b(flip, false);
  // Both threads must end before the counters are read, and before the locals they use go out of
  // scope.
  a.join();
  b.join();
  // Without these two checks the test would also pass if nothing had been sent.
  EXPECT_GT(dens_seen, 0);
  EXPECT_GT(views_seen, 0);
  EXPECT_EQ(stale, 0);
}

TEST_F(Notch, ActionsAreReadStrictlyAndActAsTheirTableSays) {
  struct Case {
    const char* action;
    const char* answer;
  };
  // The quotes inside the answers are escaped because the whole error is itself a JSON string.
  // Names are matched by exact case, and a field of the right name still needs the right type.
  const Case refused[] = {
      {R"({"type":"hold"})", "missing field `on`"},
      {R"({"type":"hold","on":"yes"})", R"(invalid type: string \"yes\", expected a boolean)"},
      {R"({"type":"Open"})", "unknown variant `Open`, expected one of `open`, `close`, `hold`, `openApp`, `reopen`"},
      {R"({"type":"openapp"})",
       "unknown variant `openapp`, expected one of `open`, `close`, `hold`, `openApp`, `reopen`"},
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"on":true})", "missing field `type`"},
      {R"("open")", R"(invalid type: string \"open\", expected internally tagged enum NotchAction)"},
      {R"({"type":"openApp","tab":3})", "invalid type: integer `3`, expected a string"},
  };
  bring_up();
  init_page();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(call("notch_action", std::string(R"({"action":)") + c.action + "}"),
              std::string(R"(err "invalid args `action` for command `notch_action`: )") + c.answer + "\"");
  }
  // None of the refused actions did anything, not even in part.
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_FALSE(state->notch.lock()->closed_by_user);

  // Extra keys are ignored.
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"open","tab":"x","on":5}})"), "ok null");
  EXPECT_EQ(open_state(), OpenState::Panel);

  auto manager = app.add_window("manager");
  // A null tab counts as none: the island closes and the manager comes up, but no tab is asked
  // for.
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"openApp","tab":null}})"), "ok null");
  EXPECT_EQ(open_state(), OpenState::Closed);
  EXPECT_TRUE(manager->visible);
  EXPECT_THAT(app.events_named("open-tab"), ::testing::IsEmpty());
  // The island is closed already, and the action still opens the manager's tab.
  EXPECT_EQ(call("notch_action", R"({"action":{"type":"openApp","tab":"today"}})"), "ok null");
  ASSERT_EQ(app.events_named("open-tab").size(), 1u);
  EXPECT_EQ(app.events_named("open-tab")[0].payload, R"("today")");

  EXPECT_EQ(call("notch_action", R"({"action":{"type":"reopen"}})"), "ok null");
  {
    // The wake has a mutex of its own, separate from the notch lock, and its fields are read under
    // it.
    std::lock_guard lock(state->buddy_wake.mu);
    EXPECT_EQ(state->buddy_wake.show_on, "notch");
    EXPECT_TRUE(state->buddy_wake.woken);
  }
}

TEST_F(Notch, FitsWithNumbersThatAreNoSizeChangeNothing) {
  bring_up();
  init_page();
  const std::size_t dens_before = dens().size();
  // One number in each row is out of range, and the whole fit is dropped with it. The row with a
  // height of 1e308 shows that being finite is not enough. The page still gets a normal answer.
  for (const char* args : {R"({"w":-1,"h":300,"band":400})", R"({"w":500,"h":1e308,"band":400})",
                           R"({"w":500,"h":300,"band":-5})", R"({"w":500,"h":300,"band":16385})"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("notch_fit", args), "ok null");
  }
  // A wrong type or a missing field is different from a bad number: it fails while the arguments
  // are read, so the page gets an error.
  for (const char* args :
       {R"({"w":"500","h":300,"band":400})", R"({"w":null,"h":300,"band":400})", R"({"w":500,"h":300})"}) {
    SCOPED_TRACE(args);
    EXPECT_THAT(call("notch_fit", args), ::testing::StartsWith(R"(err "invalid args `)"));
  }
  auto s = state->notch.lock();
  EXPECT_EQ(s->content_w, 0);
  EXPECT_EQ(s->band, 0);
  EXPECT_EQ(dens().size(), dens_before);
}

// CPU readings that advance by `busy` percent of 100 ticks each sample; none is a failed read.
struct CpuFeed {
  // Running totals, as a system reports them. A sample's load is the difference from the one
  // before, so the starting values do not matter.
  sysmon::CpuTimes at{1000, 1000, 1000};
  int reads = 0;
  std::optional<sysmon::CpuTimes> next(std::optional<std::uint64_t> busy) {
    ++reads;
    // A failed read is counted but leaves the totals as they were.
    if (!busy) return std::nullopt;
    at.user += *busy;
    at.idle += 100 - *busy;
    return at;
  }
};

// The time and the reader are passed in, so the test needs neither a clock nor a real processor
// load.
TEST(NotchHeat, HotAfter20sOfBusySamplesAndOffAtTheFirstOtherOne) {
  Guarded<NotchState> notch;
  CpuFeed feed;
  const MonoTime t0{};
  auto sample = [&](int secs, std::optional<std::uint64_t> busy) {
    return sample_notch_heat(notch, [&] { return feed.next(busy); }, t0 + std::chrono::seconds(secs));
  };
  // Down, or up without its status flag: no reading, "hot" kept.
  notch.lock()->hot = true;
  // Without an island, and then without the flag, the answer is false since nothing changed. The
  // read count of 0 shows that the reader was not even called.
  EXPECT_FALSE(sample(0, 90));
  notch.lock()->island = kIsland;
  EXPECT_FALSE(sample(0, 90));
  EXPECT_EQ(feed.reads, 0);
  EXPECT_TRUE(notch.lock()->hot);
  notch.lock()->reactions = true;

  // The 20 seconds run from the first busy sample, not from the baseline: 5 to 25, then 40 to 60,
  // and after the failed read, whose follower at 70 is a new baseline, 75 to 95. The uneven gaps
  // show that time is counted and not samples. 90 percent is busy and 80 is not.
  const struct {
    int secs;
    std::optional<std::uint64_t> busy;
    bool hot;
  } steps[] = {
      {0, 90, false},  // the first sample only sets the baseline, and clears "hot"
      {5, 90, false},  {10, 90, false}, {15, 90, false}, {20, 90, false},
      {25, 90, true},  // 20 s after the first busy sample
      {30, 90, true},
      {35, 80, false},  // one lower sample restarts the count
      {40, 90, false},  {55, 90, false},
      {60, 90, true},
      {65, std::nullopt, false},  // a failed read: not hot, and the next one starts afresh
      {70, 90, false},  {75, 90, false}, {90, 90, false},
      {95, 90, true},
  };
  // "hot" was left on above, so the first step turns it off and has to answer true.
  bool was = true;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.secs);
    EXPECT_EQ(sample(s.secs, s.busy), s.hot != was) << "answers a change only";
    EXPECT_EQ(notch.lock()->hot, s.hot);
    was = s.hot;
  }
}

}  // namespace
}  // namespace tumbleden::desktop
