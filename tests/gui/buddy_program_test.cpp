// The real program's day companion left to itself, in UTC, with a stand-in notification service on
// the tests' private bus: timers that run out and reminders that come due reach the user once, on
// the card of a pet that is out or else as a desktop notification; after a restart and through
// Do-Not-Disturb too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "gui/pets_on_screen.hpp"

namespace tumbleden {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;

// Starts the real program on planted files and judges it from outside, by the notifications it
// sends, the files it saves, its log and the windows on the display. Each test first writes the
// saved state, then puts up the notification server, then starts the program, so that both are
// there from its first moment. Times are whole Unix seconds taken from the same machine's clock,
// and the checks allow a window of a few seconds instead of an exact moment.
const std::map<std::string, std::string> kUtc = {{"TZ", "UTC"}};

std::uint64_t now_secs() { return now_unix_seconds(); }

// Only the end time and label vary; secs and left stay 3 however far away the end is. The label is
// inserted as it stands, so it must already be valid inside a JSON string.
std::string timer_json(std::uint64_t ends_at, const char* label = "Tea") {
  return fmt::format(R"({{"id": 1, "label": "{}", "secs": 3, "endsAt": {}, "left": 3, "done": false}})", label, ends_at);
}

// The compositor notice was told before, so the only notifications are the companion's.
void told_compositor(const TempHome& home, std::uint64_t dnd_until = 0) {
  testing::write_file(home.data_dir() / "run.json",
                      fmt::format(R"({{"dnd_until": {}, "told_compositor": true}})", dnd_until));
}

// Both lists are JSON arrays as text. This also writes run.json with Do-Not-Disturb off, so a test
// that wants it on must call told_compositor afterwards.
void plant_book(const TempHome& home, const std::string& timers, const std::string& reminders = "[]") {
  testing::write_file(home.config_dir() / "settings.json", "{}");
  told_compositor(home);
  testing::write_file(home.data_dir() / "buddy.json",
                      fmt::format(R"({{"timers": {}, "nextTimer": 1, "reminders": {}, "nextId": 1}})", timers, reminders));
}

// The planted timers say false, so finding true means the program has saved the book since.
bool timer_done_on_disk(const TempHome& home) {
  return testing::read_file(home.data_dir() / "buddy.json").find(R"("done": true)") != std::string::npos;
}

// A viewable top-level window with the card's title.
bool card_on_screen() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool seen = false;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  // Looks only at direct children of the root, so a window that a window manager had put inside a
  // frame would not be found.
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !seen; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      // A window that is built but not mapped is passed over, as is one without a title.
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && XFetchName(d, children[i], &name) &&
          name) {
        seen = std::string(name) == "Tumbleden Card";
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return seen;
}

TEST(BuddyProgram, ATimerRunningOutWithNoPetOutIsNotifiedOnceWithinTwoSeconds) {
  TempHome home;
  // The restart test expects nothing before 8 seconds, so an end 11 seconds away makes the timer,
  // not the grace, decide when the notification comes.
  const std::uint64_t ends = now_secs() + 11;  // past the start's grace
  plant_book(home, "[" + timer_json(ends) + "]");
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, kUtc);
  ASSERT_TRUE(testing::spin_until([&] { return !notifications.received.empty(); }, 30s)) << p.log();
  const std::uint64_t at = now_secs();
  EXPECT_GE(at, ends);
  EXPECT_LE(at, ends + 2) << "within 2 s of its end";
  EXPECT_EQ(notifications.received[0].summary, "Time's up!");
  EXPECT_EQ(notifications.received[0].body, "Tea is done.");
  EXPECT_TRUE(testing::spin_until([&] { return timer_done_on_disk(home); }));
  // The condition is never true, so this simply lets three seconds pass in which a repeat would
  // show up.
  testing::spin_until([] { return false; }, 3s);
  EXPECT_EQ(notifications.received.size(), 1u) << "once";
  EXPECT_TRUE(p.logged("no pet out to say it: notifying (1 waiting)")) << p.log();
  EXPECT_EQ(p.stop(), 0);
}

TEST(BuddyProgram, AfterARestartWhatCameDueMeanwhileIsNotifiedTogetherAfterTheGrace) {
  TempHome home;
  const std::uint64_t start = now_secs();
  // Both fell due two minutes before the start, so the only thing left to hold them back is the
  // grace.
  plant_book(home, "[" + timer_json(start - 120, "<b>Tea</b>") + "]",
             fmt::format(R"([{{"id": 1, "text": "Call <b>Sam</b> \u200f back", "dueAt": {}}}])", start - 120));
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, kUtc);
  ASSERT_TRUE(testing::spin_until([&] { return !notifications.received.empty(); }, 30s)) << p.log();
  const std::uint64_t at = now_secs();
  EXPECT_GE(at, start + 8) << "not before the grace";
  EXPECT_LE(at, start + 12);
  EXPECT_EQ(notifications.received[0].summary, "Time's up!");
  // Two items share one notification: the first is named and the other counted. Notification
  // bodies can carry markup, so the label's angle brackets have to arrive escaped.
  EXPECT_EQ(notifications.received[0].body, "&lt;b&gt;Tea&lt;/b&gt; is done.\n…and 1 more") << "the label stays text";
  testing::spin_until([] { return false; }, 3s);
  EXPECT_EQ(notifications.received.size(), 1u);
  EXPECT_EQ(p.stop(), 0);
}

TEST(BuddyProgram, InDoNotDisturbNothingIsNotifiedUntilItEnds) {
  TempHome home;
  const std::uint64_t start = now_secs();
  // The timer ends at 3 seconds and the grace is over well before 16, so only Do-Not-Disturb can
  // still be holding the notification.
  const std::uint64_t quiet_until = start + 16;
  plant_book(home, "[" + timer_json(start + 3) + "]");
  told_compositor(home, quiet_until);
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, kUtc);
  ASSERT_TRUE(testing::spin_until([&] { return !notifications.received.empty(); }, 40s)) << p.log();
  const std::uint64_t at = now_secs();
  EXPECT_GE(at, quiet_until);
  EXPECT_LE(at, quiet_until + 2);
  EXPECT_EQ(notifications.received[0].body, "Tea is done.");
  // The end of the quiet time must also be saved as 0; both spacings of the JSON are accepted.
  EXPECT_TRUE(testing::spin_until([&] {
    const std::string run = testing::read_file(home.data_dir() / "run.json");
    return run.find(R"("dnd_until": 0)") != std::string::npos || run.find(R"("dnd_until":0)") != std::string::npos;
  })) << testing::read_file(home.data_dir() / "run.json");
  EXPECT_EQ(p.stop(), 0);
}

TEST(BuddyProgram, WithAPetOutItsCardShowsTheNudgeAndNothingIsNotified) {
  TempHome home;
  testing::saved_fox_pets(home, R"([{"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500,
                                     "stay": false, "lane": "bottom"}])");
  const std::uint64_t ends = now_secs() + 11;
  // Written directly because plant_book would also put an empty object in settings.json.
  testing::write_file(home.data_dir() / "buddy.json",
                      fmt::format(R"({{"timers": [{}], "nextTimer": 1}})", timer_json(ends)));
  told_compositor(home);
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, kUtc);
  ASSERT_TRUE(testing::spin_until([] { return card_on_screen(); }, 40s)) << p.log();
  // A card seen before the timer's end could not be its nudge.
  EXPECT_GE(now_secs(), ends);
  // Gives a notification sent in addition to the card time to arrive.
  testing::spin_until([] { return false; }, 3s);
  EXPECT_TRUE(notifications.received.empty());
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
