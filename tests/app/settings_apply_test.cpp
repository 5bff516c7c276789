// Applying settings and the update_settings command, against a fake shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings_apply.hpp"
#include "app/dispatch.hpp"
#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "settings/settings.hpp"
#include "shell/autostart.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the desktop: it records each request as one line of text and answers at once, or
// keeps the answer back while hold is set. failure, when set, becomes the answer to every request.
class FakeAutostart final : public shell::Autostart {
 public:
  void enable(const std::filesystem::path& exec, const std::vector<std::string>& args, Done done) override {
    std::string call = "enable " + exec.string();
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    finish(true, std::move(done));
  }
  void disable(Done done) override {
    calls.push_back("disable");
    finish(false, std::move(done));
  }
  bool is_enabled() const override { return false; }
  bool uses_portal() const override { return portal; }

  std::vector<std::string> calls;
  std::optional<std::string> failure;
  bool portal = false;
  bool hold = false;                        // answers wait until the test gives them
  std::vector<std::pair<bool, Done>> held;  // the value asked for, and its answer
  std::optional<bool> desktop;              // what the desktop was last set to

  // Answers the newest waiting request first, as a desktop that asks the user may.
  void answer_newest_first() {
    // Each request leaves the list before its answer is given, because the answer may make the
    // caller send another request, which lands in the same list. The loop then answers that one
    // too, so it ends only when nobody asks for more.
    while (!held.empty()) {
      auto [value, done] = std::move(held.back());
      held.pop_back();
      // A refused request leaves the desktop as it was, so desktop shows what really took effect
      // rather than what was asked.
      if (!failure) desktop = value;
      done(answer());
    }
  }

 private:
  Result<void> answer() const { return failure ? Result<void>(make_error(*failure)) : Result<void>(); }
  void finish(bool value, Done done) {
    // A held request is already in calls but has not yet touched desktop.
    if (hold) {
      held.emplace_back(value, std::move(done));
      return;
    }
    if (!failure) desktop = value;
    done(answer());
  }
};

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes no app, so what it clears is shared by the whole process and could be left from an
    // earlier test.
    dismiss_notices();
    app.manage(state);
    // Registered under the interface's type, since that is the type the code under test knows.
    app.manage<shell::Autostart>(autostart);
  }

  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  testing::LogCapture logs;
};

// No earlier settings means start-up. Launch at login is on in the record, yet nothing is asked of
// the desktop, because there is no change to carry out, and no page is sent an event.
TEST_F(ApplyTest, StartUpSetsTheThemeAndMonitorFlagOnly) {
  Settings s;
  s.launch_at_login = true;
  s.sysmon.enabled = true;
  apply_settings(app, std::nullopt, s);
  EXPECT_THAT(app.themes, ElementsAre(shell::WindowTheme::System));
  EXPECT_TRUE(state->sysmon_on);
  EXPECT_THAT(autostart->calls, IsEmpty());
  EXPECT_THAT(app.events(), IsEmpty());
}

// The first call goes from the default theme to dark; the second compares a record with itself.
// One entry in the list of themes shows that the second did nothing.
TEST_F(ApplyTest, OnlyWhatDiffersIsApplied) {
  Settings was, now;
  now.theme = Theme::Dark;
  apply_settings(app, was, now);
  apply_settings(app, now, now);
  EXPECT_THAT(app.themes, ElementsAre(shell::WindowTheme::Dark));
  EXPECT_THAT(autostart->calls, IsEmpty());

  // The monitor flag follows every call, changed or not.
  state->sysmon_on = true;
  // The flag was just set against the settings, so this call has to overwrite it although the two
  // records are equal.
  apply_settings(app, now, now);
  EXPECT_FALSE(state->sysmon_on);
}

// Without the portal the entry needs the full path of the running program; the portal gets the
// plain name "tumbleden". Switching off takes neither.
TEST_F(ApplyTest, LaunchAtLoginWritesTheEntryOrAsksThePortal) {
  Settings off, on;
  on.launch_at_login = true;
  apply_settings(app, off, on);
  apply_settings(app, on, off);
  autostart->portal = true;
  apply_settings(app, off, on);
  ASSERT_EQ(autostart->calls.size(), 3u);
  EXPECT_THAT(autostart->calls[0], ::testing::MatchesRegex("enable /.+ --autostart"));
  EXPECT_EQ(autostart->calls[1], "disable");
  EXPECT_EQ(autostart->calls[2], "enable tumbleden --autostart");
  EXPECT_THAT(app.notifications(), IsEmpty());
}

TEST_F(ApplyTest, LaunchAtLoginThatFailsIsSetBackAndShown) {
  autostart->failure = "the desktop did not allow it";
  Settings off, on;
  on.launch_at_login = true;
  // The caller stores the new settings before applying them, so a failure has to undo the stored
  // value and not merely report.
  state->settings.lock()->launch_at_login = true;  // as the update stored it
  apply_settings(app, off, on);
  // The fake answers inside apply_settings, so everything but the queued file is settled by now.
  ASSERT_TRUE(persist::wait_for_saver());

  EXPECT_FALSE(state->settings.lock()->launch_at_login);
  auto changed = app.events_named("settings-changed");
  ASSERT_EQ(changed.size(), 1u);
  // The page gets the whole record with the switch back off, so it can't go on showing a value
  // that didn't take.
  EXPECT_EQ(changed[0].payload, serialize_settings(off));
  EXPECT_EQ(deserialize_settings(testing::read_file(state->paths.settings)).value(), off);
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].body,
            "Tumbleden couldn't set itself to launch at login: the desktop did not allow it.");
  EXPECT_THAT(logs.lines(),
              ::testing::Contains("ERROR could not change launch at login: the desktop did not allow it"));

  // A manager that is open shows it as an error instead.
  app.add_window("manager")->visible = true;
  // The failure is still set, so switching off fails as well and has a sentence of its own.
  apply_settings(app, on, off);
  EXPECT_THAT(app.events_named("error").at(0).payload, ::testing::HasSubstr("couldn't stop launching at login"));
  EXPECT_THAT(app.events_named("warning"), IsEmpty());
}

// After a package upgrade replaced the running program's file, the entry names the file the next
// login runs; with no program file there any more, the switch is set back and the user told. The test
// runs itself again from a link of its own to its program file, which the copy then replaces or
// removes.
TEST_F(ApplyTest, LaunchAtLoginAfterTheProgramFileWasReplacedOrRemoved) {
  namespace fs = std::filesystem;
  // The variable is set only in the child process, which plays the part of the program whose file
  // changes; the parent skips this block and starts the children below.
  if (const char* role = std::getenv("TUMBLEDEN_TEST_OWN_FILE")) {
    // Read before the removal, because Linux adds " (deleted)" to this link once the file is gone.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The name is removed before anything new is written. Writing straight into a hard link would
    // change the test program itself, as both names share one file.
    fs::remove(self);
    if (std::string_view(role) == "replaced") {
      testing::write_file(self, "#!/bin/sh\n");
      fs::permissions(self, fs::perms::owner_all);
    }
    Settings off, on;
    on.launch_at_login = true;
    state->settings.lock()->launch_at_login = true;
    apply_settings(app, off, on);
    ASSERT_TRUE(persist::wait_for_saver());
    if (std::string_view(role) == "replaced") {
      // The exact path is expected, with no " (deleted)" at its end, or the entry would name a
      // file that doesn't exist.
      EXPECT_THAT(autostart->calls, ElementsAre("enable " + self.string() + " --autostart"));
    } else {
      // With nothing to start at login, the desktop isn't even asked.
      EXPECT_THAT(autostart->calls, IsEmpty());
      EXPECT_FALSE(state->settings.lock()->launch_at_login);
      ASSERT_EQ(app.notifications().size(), 1u);
      EXPECT_EQ(app.notifications()[0].body,
                "Tumbleden couldn't set itself to launch at login: its program file was moved or removed, so "
                "restart Tumbleden and try again.");
    }
    // The child must stop here, or it would start children of its own.
    return;
  }
  for (const char* role : {"replaced", "removed"}) {
    SCOPED_TRACE(role);
    const fs::path copy = home.root() / "tumbleden_tests";
    std::error_code ec;
    // A link is quick but can't cross file systems, so a copy is the fallback. Either way the
    // child can delete its own name and leave this program's file in place.
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), copy, ec);
    if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), copy, fs::copy_options::overwrite_existing);
    // The child runs this one test and no other.
    std::string filter =
        "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The quotes keep the shell from splitting paths. The output goes to a file, which is shown if
    // the child fails.
    std::string command = "TUMBLEDEN_TEST_OWN_FILE=" + std::string(role) + " '" + copy.string() + "' '" + filter +
                          "' >'" + (home.root() / "out.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << testing::read_file(home.root() / "out.txt");
    // Clears away the script left by "replaced", so that "removed" starts from a real program
    // again.
    fs::remove(copy, ec);
  }
}

// The portal may take its time (it can ask the user) and answer requests out of order: they go one
// at a time, and the desktop ends with what the switch shows.
TEST_F(ApplyTest, LaunchAtLoginRequestsGoOneAtATimeAndEndWithTheNewest) {
  autostart->portal = true;
  autostart->hold = true;
  Settings off, on;
  on.launch_at_login = true;
  // On, off, on, off: the first goes out and the other three only change what is wanted in the
  // end.
  apply_settings(app, off, on);
  apply_settings(app, on, off);
  apply_settings(app, off, on);
  apply_settings(app, on, off);
  EXPECT_EQ(autostart->calls.size(), 1u) << "the others wait for the first answer";
  // The first answer leaves the desktop on while off is wanted, so a single "disable" follows and
  // is answered by the same loop. The on and off in between are never sent.
  autostart->answer_newest_first();
  EXPECT_EQ(autostart->desktop, false);
  EXPECT_THAT(autostart->calls, ElementsAre("enable tumbleden --autostart", "disable"));

  // Back where the first request left it: nothing more is asked.
  apply_settings(app, off, on);
  apply_settings(app, on, off);
  apply_settings(app, off, on);
  // The third request left the desktop on, and on is what the last of these changes wants, so its
  // answer brings no fourth request.
  autostart->answer_newest_first();
  EXPECT_EQ(autostart->desktop, true);
  EXPECT_EQ(autostart->calls.size(), 3u);
  EXPECT_THAT(app.notifications(), IsEmpty());
}

TEST_F(ApplyTest, CaptureProtectionReachesPetAndCompanionWindowsOnly) {
  // "pet-" matches by its prefix even with nothing after it, while "pets" has no hyphen and must
  // be left alone.
  const std::vector<std::string> labels = {"pet-1a2b3c4d", "pet-",    "card",    "notch",
                                           "flyout",       "manager", "capture", "pets"};
  for (const auto& l : labels) app.add_window(l);
  Settings was, now;
  now.hide_from_capture = true;
  apply_settings(app, was, now);
  for (const auto& l : labels) {
    auto w = std::static_pointer_cast<testing::FakeWindow>(app.window(l));
    const bool affected = l.starts_with("pet-") || l == "card" || l == "notch" || l == "flyout";
    // The whole list of calls is compared, so an affected window must be told exactly once and the
    // others not at all.
    EXPECT_EQ(w->capture_protection, affected ? std::vector<bool>{true} : std::vector<bool>{}) << l;
  }
}

class UpdateTest : public ApplyTest {
 protected:
  // Calls update_settings through the dispatcher, as the page does; answers "ok null" or "err ...".
  std::string update(const Json& settings) { return call(Json{{"settings", settings}}); }
  // The text is shared with the reply, so it stays valid for as long as the reply is kept.
  // Dispatch returns true even for refused arguments, because the refusal travels in the reply.
  std::string call(Json args) {
    auto text = std::make_shared<std::string>();
    shell::Invoke invoke;
    invoke.command = "update_settings";
    invoke.args = std::move(args);
    invoke.window = "manager";
    invoke.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
    EXPECT_TRUE(dispatch_command(app, invoke));
    return *text;
  }
};

// The sent record replaces the stored one: quest was false and isn't sent, so it returns to its
// default. The fields that other commands own stay as stored, even where the page sends them, as
// with petScales and collections here.
TEST_F(UpdateTest, APartialRecordResetsTheRestButKeepsWhatOtherCommandsOwn) {
  {
    auto s = state->settings.lock();
    s->quest = false;
    s->hidden_zarvo = {"z_1"};
    s->pet_scales = {{"l_a", 0.75}};
    s->run_flipped = {"l_a"};
    s->pet_lanes = {{"l_a", Lane::Top}};
    s->collections = {{"c", "Cats", true, {"l_a"}}};
    s->unsorted_collapsed = true;
  }
  Settings owned = state->settings.copy();
  // 150 is brought down to 100, and the unknown key is ignored. Of the steps, " a " is trimmed,
  // the second "a" is a duplicate and the empty one is dropped, which leaves one "a".
  Json sent = Json::parse(R"({"theme": "dark", "questVolume": 150, "petScales": {"l_b": 1}, "collections": [],
                              "unknownKey": [1, 2], "morning": {"steps": [" a ", "a", ""]}})");
  EXPECT_EQ(update(sent), "ok null");
  ASSERT_TRUE(persist::wait_for_saver());

  // Starts from the defaults, so each field not set below is expected to be reset.
  Settings want;
  want.theme = Theme::Dark;
  want.quest_volume = 100;
  want.morning = {false, 480, {"a"}};
  want.hidden_zarvo = owned.hidden_zarvo;
  want.pet_scales = owned.pet_scales;
  want.run_flipped = owned.run_flipped;
  want.pet_lanes = owned.pet_lanes;
  want.collections = owned.collections;
  want.unsorted_collapsed = owned.unsorted_collapsed;
  EXPECT_EQ(state->settings.copy(), want);
  EXPECT_EQ(deserialize_settings(testing::read_file(state->paths.settings)).value(), want);
  auto changed = app.events_named("settings-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, serialize_settings(want));
  EXPECT_THAT(app.themes, ElementsAre(shell::WindowTheme::Dark));
}

// One bad field refuses the whole record. A volume of 300 is an error, whereas 150 is merely
// reduced, and theme names are matched by case. The incomplete collection is refused although a
// good one would have been ignored.
TEST_F(UpdateTest, ARefusedArgumentChangesNothing) {
  const Settings before = state->settings.copy();
  for (std::string_view bad : {R"("dark")", "null", R"({"theme": "Dark"})", R"({"questVolume": 300})",
                               R"({"collections": [{"id": "a"}]})", R"({"water": null})"}) {
    EXPECT_THAT(update(Json::parse(bad)),
                ::testing::StartsWith("err \"invalid args `settings` for command `update_settings`: "))
        << bad;
  }
  // A missing "settings" key has its own message, unlike a key whose value is null.
  EXPECT_EQ(call(Json::object()),
            "err \"invalid args `settings` for command `update_settings`: command update_settings missing required key "
            "settings\"");
  EXPECT_EQ(state->settings.copy(), before);
  EXPECT_THAT(app.events(), IsEmpty());
  EXPECT_THAT(app.themes, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(state->paths.settings));
}

// The second update repeats the value, so its new theme causes no request. The third leaves the
// field out, which means the default, off, and so asks to disable.
TEST_F(UpdateTest, SwitchingLaunchAtLoginGoesThroughTheComponent) {
  EXPECT_EQ(update(Json::parse(R"({"launchAtLogin": true})")), "ok null");
  EXPECT_EQ(update(Json::parse(R"({"launchAtLogin": true, "theme": "light"})")), "ok null");
  EXPECT_EQ(update(Json::object()), "ok null");
  ASSERT_EQ(autostart->calls.size(), 2u);
  EXPECT_THAT(autostart->calls[0], ::testing::StartsWith("enable "));
  EXPECT_EQ(autostart->calls[1], "disable");
  // The queued saves write into the temporary home, so they are finished before it goes.
  ASSERT_TRUE(persist::wait_for_saver());
}

}  // namespace
}  // namespace tumbleden
