// Notifications reach the desktop's notification service with escaped bodies and sound hints.
#include "shell/notifications.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"

namespace tumbleden::shell {
namespace {

using testing::FakeNotificationServer;

// Sends a table of notifications through show_notification to a fake server on the session bus,
// then compares what arrived with the table by index, so arrival order must match sending order.
// The failure case runs in a child process with an unusable bus address and passes its result back
// through the exit code and stderr.
TEST(Notifications, ReachTheServerWithEscapedBodyAndSound) {
  struct Case {
    Notification sent;
    std::string body;
    std::optional<std::string> sound;
  };
  // Bodies count as plain text, so the ampersand of an existing &amp; is escaped again to
  // &amp;amp;. The byte ff is not valid UTF-8 and becomes U+FFFD, the bytes ef bf bd. An empty
  // sound must arrive as no hint at all.
  const std::vector<Case> cases = {
      {{"Tumbleden", "plain text", ""}, "plain text", std::nullopt},
      {{"Tumbleden", "<b>Tom & Jerry</b> > 3", "message-new-instant"},
       "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &gt; 3",
       "message-new-instant"},
      {{"Time for water", "already &amp; escaped?", "bell"}, "already &amp;amp; escaped?", "bell"},
      {{"Tumbleden", "bad \xff byte", ""}, "bad \xef\xbf\xbd byte", std::nullopt},
  };
  FakeNotificationServer server;
  for (const auto& c : cases) ASSERT_TRUE(show_notification(c.sent).ok());
  // Stops the test unless every notification arrived, so received[i] below stays in range.
  ASSERT_TRUE(testing::spin_until([&] { return server.received.size() == cases.size(); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].sent.body);
    const testing::ReceivedNotification& r = server.received[i];
    EXPECT_EQ(r.app_name, "Tumbleden");
    EXPECT_EQ(r.summary, cases[i].sent.title);
    EXPECT_EQ(r.body, cases[i].body);
    EXPECT_EQ(r.sound, cases[i].sound);
    // In the notification protocol -1 leaves the expiry time to the server.
    EXPECT_EQ(r.timeout, -1);
  }
}

TEST(Notifications, FailWithATextWithoutSessionBus) {
  // A fresh process: the bus connection of this one may already be shared.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tumbleden-bus", 1);
        auto r = show_notification({"Tumbleden", "hello", ""});
        if (!r.ok()) fputs(r.error().c_str(), stderr);
        std::exit(r.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "no session bus");
}

}  // namespace
}  // namespace tumbleden::shell
