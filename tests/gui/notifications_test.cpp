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

constexpr const char* kServerXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

struct Received {
  std::string app_name;
  std::string summary;
  std::string body;
  std::optional<std::string> sound;
  int timeout = 0;
};

// Records every Notify call, as a desktop's notification server would receive it.
class FakeNotificationServer {
 public:
  FakeNotificationServer()
      : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kServerXml,
                 [this](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
                   const char *app, *icon, *summary, *body;
                   guint32 replaces;
                   GVariant *actions, *hints;
                   gint32 timeout;
                   g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                 &hints, &timeout);
                   Received r{app, summary, body, std::nullopt, timeout};
                   const char* sound = nullptr;
                   if (g_variant_lookup(hints, "sound-name", "&s", &sound)) r.sound = sound;
                   g_variant_unref(actions);
                   g_variant_unref(hints);
                   received.push_back(r);
                   g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
                 }) {}

  std::vector<Received> received;

 private:
  testing::FakeService service_;
};

TEST(Notifications, ReachTheServerWithEscapedBodyAndSound) {
  struct Case {
    Notification sent;
    std::string body;
    std::optional<std::string> sound;
  };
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
  ASSERT_TRUE(testing::spin_until([&] { return server.received.size() == cases.size(); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].sent.body);
    const Received& r = server.received[i];
    EXPECT_EQ(r.app_name, "Tumbleden");
    EXPECT_EQ(r.summary, cases[i].sent.title);
    EXPECT_EQ(r.body, cases[i].body);
    EXPECT_EQ(r.sound, cases[i].sound);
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
