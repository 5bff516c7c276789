// The window layer's watchers: the Wayland test, the compositor notice, the resolution zoom and
// pages whose web process ended.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "pets/layer.hpp"
#include "pets/pet_fixture.hpp"
#include "pets/screen.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"

namespace tumbleden::pets {
namespace {

using namespace std::chrono_literals;
using shell::PageGone;

// A null pointer stands for an unset variable. A display that is set settles the matter even when
// empty, and even against a session type of x11. Otherwise the session type must equal "wayland"
// in lower case.
TEST(WaylandTest, IsWaylandDisplayPresentOrTheSessionTypeExactly) {
  struct Case {
    const char* display;
    const char* session;
    bool wayland;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},  {"wayland-0", nullptr, true}, {"", nullptr, true},     {"", "x11", true},
      {nullptr, "wayland", true}, {nullptr, "Wayland", false},  {nullptr, "x11", false}, {nullptr, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wayland_session(c.display, c.session), c.wayland)
        << (c.display ? c.display : "(unset)") << " / " << (c.session ? c.session : "(unset)");
}

// The policy keeps the time of the last reload for each label. A death less than 30 s after it is
// left alone, and one at exactly 30 s reloads again. A page ended through the API is ignored and
// leaves no time behind, which is why the crash at the same t0 still reloads.
TEST(ReloadPolicy, ReloadsOnceAndLeavesASecondDeathWithin30sPerLabel) {
  ReloadPolicy p;
  const Mono t0 = Mono(std::chrono::hours(1));
  const PageGone crashed{PageGone::Reason::Crashed};
  EXPECT_EQ(p.on_gone("pet-a", {PageGone::Reason::TerminatedByApi}, t0), ReloadPolicy::Verdict::Ignore);
  EXPECT_EQ(p.on_gone("pet-a", crashed, t0), ReloadPolicy::Verdict::Reload);
  EXPECT_EQ(p.on_gone("pet-b", crashed, t0 + 1s), ReloadPolicy::Verdict::Reload);
  // Had this death been stored as the latest time, the one at 30 s would come 1 ms later and be
  // left dead.
  EXPECT_EQ(p.on_gone("pet-a", crashed, t0 + 29999ms), ReloadPolicy::Verdict::LeaveDead);
  EXPECT_EQ(p.on_gone("pet-a", {PageGone::Reason::TerminatedByApi}, t0 + 1s), ReloadPolicy::Verdict::Ignore);
  // A death it left alone does not move the last reload.
  EXPECT_EQ(p.on_gone("pet-a", crashed, t0 + 30s), ReloadPolicy::Verdict::Reload);
  // The last reload of pet-b was at 1 s, so a crash at 2 s would be left dead. Forgetting the
  // label removes that time and the crash counts as a first one.
  p.forget("pet-b");
  EXPECT_EQ(p.on_gone("pet-b", crashed, t0 + 2s), ReloadPolicy::Verdict::Reload);
  EXPECT_EQ(page_gone_reason({PageGone::Reason::ExceededMemoryLimit}), "ExceededMemoryLimit");
  EXPECT_EQ(page_gone_reason({PageGone::Reason::Unknown, 7}), "__Unknown(7)");
  EXPECT_EQ(page_gone_reason(crashed), "Crashed");
}

class Screen : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    set_clock(&clock_);
    app.destroy_removes = true;
    // Deferred work is collected here instead of being run, so a test decides when it happens by
    // calling run_later.
    layer->later = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    app.manage(layer);
  }
  void TearDown() override {
    // The clock is set globally by pointer while clock_ is a member of the fixture, so it must be
    // unset before the fixture is destroyed or the pointer would dangle.
    set_clock(nullptr);
    PetFixture::TearDown();
  }
  void run_later() {
    // The queue is moved out before anything runs. A job may queue another, which would otherwise
    // grow the vector being walked; such a job waits for the next run_later.
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& j : now) j();
  }
  std::string run_file() {
    // Saving finishes in the background, so reading without this wait could see the old text. A
    // file that does not exist yet reads as an empty string, and a search in it finds nothing.
    persist::wait_for_saver();
    std::ifstream in(state->paths.run);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  FakeClock clock_;
  std::shared_ptr<WindowLayer> layer = std::make_shared<WindowLayer>();
  std::vector<std::function<void()>> jobs;
};

TEST_F(Screen, WarnsEachTimeTheCompositorIsMissingAndTellsTheUserOncePerInstallation) {
  testing::LogCapture log;
  compositor_seen(app, true);
  compositor_seen(app, false);
  // The first notification has not been answered yet, so nothing is recorded as told. What holds
  // back a second one is that a telling is already under way; the log warning is repeated
  // regardless.
  compositor_seen(app, false);
  const std::string warning = "WARN no compositing manager is running: pets can't be see-through";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{warning, warning}));
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_NE(app.notifications()[0].body.find("Pets need a compositor to be see-through"), std::string::npos);
  EXPECT_EQ(run_file().find("\"told_compositor\": true"), std::string::npos) << "not before the desktop showed it";
  ASSERT_TRUE(app.notifications()[0].answered);
  // Plays the desktop's reply with a notification id. That success is what gets the flag written
  // to the run file.
  app.notifications()[0].answered(1u);
  EXPECT_NE(run_file().find("\"told_compositor\": true"), std::string::npos);
  EXPECT_TRUE(pending_notices().empty());
}

TEST_F(Screen, AUserNoDesktopNotificationReachedSeesTheNoticeInTheManagerAndIsNotRecordedAsTold) {
  for (bool refused : {true, false}) {  // the service refused, or there is no bus at all
    SCOPED_TRACE(refused);
    // The notices are global and both flags outlast a pass of the loop, so all are reset.
    // Otherwise the second pass would start with the first one's notice still pending.
    dismiss_notices();
    state->told_compositor = false;
    state->telling_compositor = false;
    app.clear();
    // An empty error lets the sending go through, and the refusal then arrives as the answer. With
    // "no session bus" the sending itself fails and there is no answer to wait for. Both paths
    // must end with one pending notice.
    app.notification_error = refused ? "" : "no session bus";
    compositor_seen(app, false);
    if (refused) {
      ASSERT_EQ(app.notifications().size(), 1u);
      app.notifications()[0].answered(make_error("org.freedesktop.DBus.Error.ServiceUnknown"));
    }
    ASSERT_EQ(pending_notices().size(), 1u);
    EXPECT_NE(pending_notices()[0].find("Pets need a compositor to be see-through"), std::string::npos);
    EXPECT_FALSE(state->told_compositor.load());
  }
  // Dismissed in the manager, it has been seen: recorded, not shown again at the next start.
  notices_dismissed(app, {"Some other notice."});
  EXPECT_FALSE(state->told_compositor.load());
  notices_dismissed(app, pending_notices());
  EXPECT_TRUE(state->told_compositor.load());
  EXPECT_NE(run_file().find("\"told_compositor\": true"), std::string::npos);
  // Told is now true, and left so the next compositor_seen would just log. The error is cleared
  // too, so that the empty notification list below is due to the visible manager and not to a
  // failed send.
  state->told_compositor = false;
  app.notification_error.clear();
  // With the manager on screen the notice is its warning, and that has told the user.
  app.clear();
  dismiss_notices();
  state->telling_compositor = false;
  app.add_window("manager")->visible = true;
  compositor_seen(app, false);
  EXPECT_TRUE(app.notifications().empty());
  EXPECT_EQ(app.events_named("warning").size(), 1u);
  EXPECT_TRUE(state->told_compositor.load());
}

// The flag silences the notification but not the log: a missing compositor still leaves one
// warning line at each start.
TEST_F(Screen, ARestartThatWasToldBeforeOnlyLogs) {
  state->told_compositor = true;  // as setup reads it from run.json
  testing::LogCapture log;
  compositor_seen(app, false);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(app.notifications().empty());
}

TEST_F(Screen, ANewResolutionZoomsThePetCardCaptureAndFlyoutPagesButNotTheManager) {
  for (const char* label : {"pet-0000000a", "card", "capture", "flyout", "manager", "notch"}) app.add_window(label);
  // The caller keeps this between calls, and it is how a repeated resolution is recognised. It
  // starts empty, so the first resolution is applied: 96 / 120 = 0.8.
  std::optional<double> last;
  resolution_seen(app, 120, last);
  auto zoom = [&](const char* label) { return std::static_pointer_cast<testing::FakeWindow>(app.window(label))->zoom; };
  for (const char* label : {"pet-0000000a", "card", "capture", "flyout"}) EXPECT_DOUBLE_EQ(zoom(label), 0.8) << label;
  for (const char* label : {"manager", "notch"}) EXPECT_DOUBLE_EQ(zoom(label), 1.0) << label;
  // 120 dpi again, or a resolution giving the same factor, does nothing.
  auto pet = std::static_pointer_cast<testing::FakeWindow>(app.window("pet-0000000a"));
  pet->calls.clear();
  resolution_seen(app, 120, last);
  EXPECT_TRUE(pet->calls.empty());
  // The factor goes from 0.8 back to 1, which is a change, so the pages are zoomed again although
  // 97 dpi by itself needs no correction.
  resolution_seen(app, 97, last);  // within 2 % of 96
  EXPECT_DOUBLE_EQ(pet->zoom, 1.0);
}

TEST_F(Screen, ADeadCardIsClosedAndMadeAgainAtItsNextShowing) {
  // The test holds its own pointer because this fixture's app drops a window once it is destroyed,
  // and the checks at the end still read it.
  auto card = app.add_window("card");
  state->card.lock()->pet = "pet-0000000a";
  on_page_gone(app, *card, {PageGone::Reason::Crashed});
  EXPECT_FALSE(state->card.lock()->pet) << "the card is closed";
  run_later();
  EXPECT_EQ(card->reloads, 0);
  EXPECT_TRUE(card->destroyed);
}

TEST_F(Screen, OtherPagesReloadInPlace) {
  auto manager = app.add_window("manager");
  on_page_gone(app, *manager, {PageGone::Reason::ExceededMemoryLimit});
  // The clock is not moved between the two deaths, so this one falls within 30 s of the reload and
  // the count stays at 1.
  on_page_gone(app, *manager, {PageGone::Reason::Crashed});
  EXPECT_EQ(manager->reloads, 1);
  forget_page_reloads("manager");  // the window went; a new one starts clean
  on_page_gone(app, *manager, {PageGone::Reason::Crashed});
  EXPECT_EQ(manager->reloads, 2);
  EXPECT_TRUE(app.created.empty());
}

}  // namespace
}  // namespace tumbleden::pets
