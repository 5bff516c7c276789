// Launch at login: the entry as GLib reads it back, and the portal request with its answers.
#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <gmock/gmock.h>

#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "settings/settings.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;

// Checks launch at login at two levels: the object from make_autostart by itself, then the
// settings command that drives it through the app. An enable or disable call answers later through
// a callback, so run() spins until it has come and returns an empty optional if it never does;
// tests look at the optional before its Result. Entries are read back with exec_argv, and
// FakeBackgroundPortal records what was asked and plays the desktop's answer. The portal has to be
// up, with its answer chosen, before a request is made.
std::optional<Result<void>> run(const std::function<void(Autostart::Done)>& call) {
  std::optional<Result<void>> result;
  call([&](Result<void> r) { result = std::move(r); });
  testing::spin_until([&] { return result.has_value(); });
  return result;
}

// The Exec line as a desktop reads it: key-file unescaping, then shell-like unquoting, then %%.
std::vector<std::string> exec_argv(const fs::path& entry) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  // A missing or unreadable entry gives an empty list, as does an Exec line that can't be parsed,
  // so the caller's comparison fails instead of the helper crashing.
  if (!g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  g_autofree char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_auto(GStrv) argv = nullptr;
  if (!exec || !g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return {};
  std::vector<std::string> out;
  for (char** a = argv; *a; ++a) {
    std::string arg = *a, plain;
    // At the first % of a pair the character is kept and i steps over the second, so "100%%/"
    // becomes "100%/" and "%%%%" becomes "%%". A single % passes through unchanged.
    for (std::size_t i = 0; i < arg.size(); ++i) {
      plain += arg[i];
      if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
    }
    out.push_back(plain);
  }
  return out;
}

TEST(Autostart, EntryRunsTheProgramAsWrittenAndIsRemoved) {
  testing::TempHome home;
  auto autostart = make_autostart({"Tumbleden", "com.merrowgander.tumbleden", "", Autostart::Way::DesktopEntry});
  ASSERT_FALSE(autostart->uses_portal());
  // The file takes its name from the second string given to make_autostart, with .desktop added.
  const fs::path entry = home.root() / "config" / "autostart" / "com.merrowgander.tumbleden.desktop";
  // The paths cover the layers exec_argv undoes: spaces and quotes, shell characters with a
  // backslash and a percent sign, then a tab, a newline and a two-byte UTF-8 letter. Each pass
  // enables over the entry of the pass before, so this also shows that the old Exec line is
  // replaced.
  for (std::string exe : {"/usr/bin/tumbleden", "/opt/My Pets/tumble\"den\"", "/o'k/$HOME/`id`/a\\b/100%/~#;|&*?()<>",
                          "/tab\there/new\nline/\xc3\xa9"}) {
    SCOPED_TRACE(exe);
    auto enabled = run([&](auto done) { autostart->enable(exe, {"--autostart"}, done); });
    ASSERT_TRUE(enabled && enabled->ok());
    EXPECT_TRUE(autostart->is_enabled());
    EXPECT_EQ(exec_argv(entry), (std::vector<std::string>{exe, "--autostart"}));
  }
  auto disabled = run([&](auto done) { autostart->disable(done); });
  ASSERT_TRUE(disabled && disabled->ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart->is_enabled());
}

// answer() depends on this signature: the options are the second argument going in, and the reply
// is a single object path.
constexpr const char* kBackgroundXml = R"(<node>
  <interface name="org.freedesktop.portal.Background">
    <method name="RequestBackground">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// One call as it was received. The defaults remain where the caller left an option out, so a
// missing command line reads as an empty list.
struct Requested {
  std::string reason;
  bool autostart = false;
  std::vector<std::string> commandline;
};

// Answers RequestBackground with the request path the token names, then, unless `silent`, emits the
// Response as the desktop would after asking the user.
class FakeBackgroundPortal {
 public:
  // The code sent in the Response signal: 0 is success, 1 cancelled by the user, 2 ended some
  // other way. It is read when a request arrives, so tests set it beforehand.
  guint32 response = 0;
  std::optional<bool> granted;  // the "autostart" result; none: as asked
  bool silent = false;
  // In order of arrival, so the size tells how often the desktop was asked.
  std::vector<Requested> requests;

  FakeBackgroundPortal()
      : service_("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kBackgroundXml,
                 [this](const std::string&, GVariant* params, GDBusMethodInvocation* call) { answer(params, call); }) {}

 private:
  void answer(GVariant* params, GDBusMethodInvocation* call) {
    g_autoptr(GVariant) options = g_variant_get_child_value(params, 1);
    Requested r;
    // "&s" lends pointers into options, which lives to the end of this function, so token is still
    // valid when the path is built. A key that is missing leaves the empty string in place.
    const char *reason = "", *token = "";
    g_variant_lookup(options, "reason", "&s", &reason);
    g_variant_lookup(options, "handle_token", "&s", &token);
    // The "b" format writes a gboolean, which is an int, so the address of a bool must not be
    // passed here.
    gboolean autostart = FALSE;
    g_variant_lookup(options, "autostart", "b", &autostart);
    r.reason = reason;
    r.autostart = autostart;
    // "^a&s" allocates just the array and lends its strings from options. That is why g_autofree
    // is enough, and why each string is copied into the vector.
    g_autofree const char** cmd = nullptr;
    if (g_variant_lookup(options, "commandline", "^a&s", &cmd))
      for (const char** c = cmd; *c; ++c) r.commandline.push_back(*c);
    requests.push_back(r);

    // A unique bus name such as ":1.42" loses its colon and has its dots replaced, giving "1_42"
    // as the path element. The client can work out the same path from its own name and token.
    std::string sender = g_dbus_method_invocation_get_sender(call) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", path.c_str()));
    // The caller has its request path by now but gets no Response, so its own timeout has to end
    // the wait.
    if (silent) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "background", g_variant_new_boolean(TRUE));
    // With granted unset the request is echoed, true for enable and false for disable. Setting it
    // to false gives a request that succeeds but is not granted.
    g_variant_builder_add(&results, "{sv}", "autostart", g_variant_new_boolean(granted.value_or(autostart)));
    g_dbus_connection_emit_signal(service_.connection(), g_dbus_method_invocation_get_sender(call), path.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), nullptr);
  }

  // Declared last, so the fields its handler uses are built before it and destroyed after it.
  testing::FakeService service_;
};

// Ten seconds is ample when an answer comes; the test for silence passes a short limit because it
// has to wait it out.
std::unique_ptr<Autostart> portal_autostart(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return make_autostart(
      {"Tumbleden", "com.merrowgander.tumbleden", "Start Tumbleden when you log in.", Autostart::Way::Portal, timeout});
}

TEST(Autostart, PortalIsAskedAndItsAnswerReported) {
  testing::TempHome home;
  FakeBackgroundPortal portal;
  auto autostart = portal_autostart();
  ASSERT_TRUE(autostart->uses_portal());

  auto enabled = run([&](auto done) { autostart->enable("/app/bin/tumbleden", {"--autostart"}, done); });
  ASSERT_TRUE(enabled && enabled->ok()) << (enabled ? enabled->error() : "no answer");
  auto disabled = run([&](auto done) { autostart->disable(done); });
  ASSERT_TRUE(disabled && disabled->ok()) << (disabled ? disabled->error() : "no answer");

  // Two requests show that disabling also goes through the portal, as a second request with
  // autostart false.
  ASSERT_EQ(portal.requests.size(), 2u);
  EXPECT_EQ(portal.requests[0].reason, "Start Tumbleden when you log in.");
  EXPECT_TRUE(portal.requests[0].autostart);
  EXPECT_EQ(portal.requests[0].commandline, (std::vector<std::string>{"/app/bin/tumbleden", "--autostart"}));
  EXPECT_FALSE(portal.requests[1].autostart);
  // With the portal in charge no entry may be written alongside it.
  EXPECT_FALSE(fs::exists(home.root() / "config" / "autostart"));
}

TEST(Autostart, PortalRefusalsAndSilenceAreFailures) {
  struct Case {
    const char* what;
    guint32 response;
    std::optional<bool> granted;
    bool silent;
  };
  // "not allowed" has the success code 0 but autostart false, so the code alone must not count as
  // a yes.
  const Case cases[] = {
      {"cancelled", 1, std::nullopt, false},
      {"refused", 2, std::nullopt, false},
      {"not allowed", 0, false, false},
      {"no answer", 0, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBackgroundPortal portal;
    portal.response = c.response;
    portal.granted = c.granted;
    portal.silent = c.silent;
    auto autostart = portal_autostart(std::chrono::milliseconds(300));
    auto enabled = run([&](auto done) { autostart->enable("/app/bin/tumbleden", {"--autostart"}, done); });
    // Even the silent case must call back, once its 300 ms are over.
    ASSERT_TRUE(enabled.has_value());
    EXPECT_FALSE(enabled->ok());
    EXPECT_EQ(portal.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace tumbleden::shell

namespace tumbleden {
namespace {

namespace fs = std::filesystem;

// The settings switch through the real component: the entry written and removed, the portal asked
// with the fixed command line both ways, and a refusal set back and shown.
class LaunchAtLogin : public ::testing::Test {
 protected:
  void SetUp() override { app.manage(state); }
  // Runs while the fixture's members still exist, so pending saves finish before the temporary
  // home is removed.
  void TearDown() override { ASSERT_TRUE(persist::wait_for_saver()); }
  // As the page calls it: through the dispatcher.
  void update(const char* settings) {
    // The reply holds its own share of the string, so it can outlive this call.
    auto answer = std::make_shared<std::string>();
    shell::Invoke invoke;
    invoke.command = "update_settings";
    invoke.args = json::Json{{"settings", json::Json::parse(settings)}};
    invoke.window = "manager";
    invoke.reply = shell::Reply([answer](bool ok, std::string v) { *answer = (ok ? "ok " : "err ") + v; });
    ASSERT_TRUE(dispatch_command(app, invoke));
    // Nothing spins between dispatch and this check, so the reply has to come before
    // dispatch_command returns. The entry or the portal request may follow later, which is why the
    // tests wait for those.
    EXPECT_EQ(*answer, "ok null");
  }

  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

TEST_F(LaunchAtLogin, TheSwitchWritesAndRemovesTheEntry) {
  app.manage<shell::Autostart>(
      shell::make_autostart({"Tumbleden", "Tumbleden", "", shell::Autostart::Way::DesktopEntry}));
  const fs::path entry = home.root() / "config" / "autostart" / "Tumbleden.desktop";
  // The running test binary is the program here, so the entry must name its real path.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  update(R"({"launchAtLogin": true})");
  ASSERT_TRUE(testing::spin_until([&] { return fs::exists(entry); }));
  EXPECT_EQ(testing::read_file(entry), shell::autostart_entry_text("Tumbleden", self, {"--autostart"}));
  EXPECT_EQ(shell::exec_argv(entry), (std::vector<std::string>{self.string(), "--autostart"}));
  // Settings without the key turn the switch off; they don't leave it as it was.
  update("{}");
  ASSERT_TRUE(testing::spin_until([&] { return !fs::exists(entry); }));
  EXPECT_FALSE(state->settings.lock()->launch_at_login);
  EXPECT_TRUE(app.notifications().empty());
}

TEST_F(LaunchAtLogin, InsideFlatpakThePortalIsAskedBothWays) {
  shell::FakeBackgroundPortal portal;
  app.manage<shell::Autostart>(shell::make_autostart({"Tumbleden",
                                                      "Tumbleden",
                                                      "Start Tumbleden when you log in.",
                                                      shell::Autostart::Way::Portal,
                                                      std::chrono::seconds(10),
                                                      {"tumbleden", "--autostart"}}));
  update(R"({"launchAtLogin": true})");
  // Waiting for the first request before flipping the switch back fixes the order that the indexes
  // below depend on.
  ASSERT_TRUE(testing::spin_until([&] { return portal.requests.size() == 1; }));
  update(R"({"launchAtLogin": false})");
  ASSERT_TRUE(testing::spin_until([&] { return portal.requests.size() == 2; }));
  for (const auto& r : portal.requests) {
    EXPECT_EQ(r.reason, "Start Tumbleden when you log in.");
    // The command line is the one given to make_autostart, not the path of the running binary, and
    // it is sent when turning off too.
    EXPECT_EQ(r.commandline, (std::vector<std::string>{"tumbleden", "--autostart"}));
  }
  EXPECT_TRUE(portal.requests[0].autostart);
  EXPECT_FALSE(portal.requests[1].autostart);
  EXPECT_FALSE(fs::exists(home.root() / "config" / "autostart"));

  // The desktop says no: the switch goes back off and the user is told.
  portal.granted = false;
  update(R"({"launchAtLogin": true})");
  ASSERT_TRUE(testing::spin_until([&] { return !app.notifications().empty(); }));
  EXPECT_FALSE(state->settings.lock()->launch_at_login);
  // The last event must carry the settings after the switch was set back, or an open page would go
  // on showing it as on.
  EXPECT_EQ(app.events_named("settings-changed").back().payload, serialize_settings(state->settings.copy()));
  EXPECT_THAT(app.notifications()[0].body, ::testing::HasSubstr("couldn't set itself to launch at login"));
}

}  // namespace
}  // namespace tumbleden
