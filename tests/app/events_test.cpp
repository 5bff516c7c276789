// Change events, user notices and warnings.
#include "app/events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::TempHome;

// The notices hook is set once per process; it reaches whichever test's app is current.
FakeApp* hook_app = nullptr;

// Notices and their hook belong to the process and outlast a test, while the app, the state and
// the home are made anew for each one.
class EventsTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed. The hook stays installed afterwards, so without this it
  // would keep a pointer to an app that is gone.
  void TearDown() override { hook_app = nullptr; }
  void SetUp() override {
    // Drops notices left by an earlier test in the same process; they would otherwise count as
    // already known or turn up in the lists.
    dismiss_notices();
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
  }
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(EventsTest, NoticesAreKeptOnceAndEachAdditionSendsTheWholeList) {
  push_notice("early");  // before the hook: kept, nothing sent
  EXPECT_THAT(app.events(), IsEmpty());
  hook_app = &app;
  // Captures nothing and looks the app up through hook_app at each call, since the hook stays in
  // place after this test's app is gone.
  set_notices_hook([](std::vector<std::string> list) {
    if (hook_app) (void)emit_notices_changed(*hook_app, std::move(list));
  });
  // Had it replaced the first, the next new notice would reach FAIL.
  set_notices_hook([](std::vector<std::string>) { FAIL() << "a second hook must be dropped"; });

  // Of these three pushes just the first is new. The repeats of "second" and "early" change
  // nothing and send nothing, so one event is expected, and its list also holds the notice from
  // before the hook.
  push_notice("second");
  push_notice("second");
  push_notice("early");
  auto sent = app.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "*");
  EXPECT_EQ(sent[0].event, "notices-changed");
  EXPECT_EQ(sent[0].payload, R"(["early","second"])");
  EXPECT_THAT(pending_notices(), ElementsAre("early", "second"));

  // Dismissing also forgets what was seen, so the same text counts as new again and is sent in a
  // list of its own.
  dismiss_notices();
  push_notice("second");
  EXPECT_EQ(app.events().back().payload, R"(["second"])");
}

TEST_F(EventsTest, OpenTabIsRememberedForTheNextSnapshot) {
  emit_open_tab(app, "today");
  emit_open_tab(app, "habits");
  // The later tab replaces the earlier one, although both were sent as events.
  EXPECT_EQ(*state->pending_tab.copy(), "habits");
  auto sent = app.events_named("open-tab");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].to, "manager");
  EXPECT_EQ(sent[1].payload, "\"habits\"");
}

TEST_F(EventsTest, WarningGoesToTheManagerWhileItExistsElseToTheDesktop) {
  LogCapture logs;
  // No manager window exists yet, so the text goes to the desktop.
  notify_user(app, "first");
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].title, "Tumbleden");
  EXPECT_EQ(app.notifications()[0].body, "first");
  EXPECT_EQ(app.notifications()[0].sound, "message-new-instant");
  EXPECT_THAT(app.events(), IsEmpty());

  auto manager = app.add_window("manager");  // hidden, or its page not drawn yet: nobody would see a toast
  notify_user(app, "second");
  EXPECT_EQ(app.notifications().size(), 2u);
  EXPECT_THAT(app.events_named("warning"), IsEmpty());

  // The same window, now visible, takes the warning as an event, and the desktop count stays at 2.
  manager->visible = true;
  notify_user(app, "third");
  EXPECT_EQ(app.notifications().size(), 2u);
  EXPECT_EQ(app.events_named("warning").at(0).payload, "\"third\"");
  EXPECT_THAT(pending_notices(), IsEmpty());
  // The tone chooses the event name: an error is sent as "error" and does not add to the warnings.
  notify_user(app, "an error", Tone::Error);
  EXPECT_EQ(app.events_named("error").at(0).payload, "\"an error\"");
  EXPECT_EQ(app.events_named("warning").size(), 1u);

  // An app without a manager whose desktop notification fails. The failure ends in the log, and
  // that single line also proves the earlier calls logged nothing.
  FakeApp lonely;
  lonely.notification_error = "no notification daemon";
  notify_user(lonely, "fourth");
  EXPECT_THAT(logs.lines(), ElementsAre("ERROR could not show a notification: no notification daemon"));
}

TEST_F(EventsTest, LibraryAndTrashAreSentWholeAndSorted) {
  emit_library_changed(app);
  emit_trash_changed(app);
  EXPECT_EQ(app.events_named("library-changed").at(0).payload, "[]");
  EXPECT_EQ(app.events_named("trash-changed").at(0).payload, "[]");

  {
    // The lock is held to the end of this block and released before emit_library_changed reads the
    // same library.
    auto lib = state->library.lock();
    auto add = [&](std::string key, std::string name, std::string source) {
      library::LibraryEntry e;
      e.key = key;
      e.display_name = name;
      e.source = source == "zarvo" ? library::PetSource::Zarvo : library::PetSource::Library;
      lib->pets[key] = e;
    };
    add("z_000000000001", "Alpha", "zarvo");
    add("l_b", "bob", "library");
    add("l_a", "Bobby", "library");
    add("l_c", "Ann", "library");
  }
  emit_library_changed(app);
  std::vector<std::string> keys;
  // Index 1, because the empty list sent at the start of the test is index 0.
  const json::Json sent = json::parse_strict(app.events_named("library-changed").at(1).payload).value();
  for (const json::Json& e : sent) keys.push_back(e["key"]);
  // Names sort without regard to case: Ann, bob, Bobby. By plain bytes "Bobby" would come before
  // "bob". Alpha comes last despite its name, because pets from the other source follow the
  // library's own.
  EXPECT_EQ(keys, (std::vector<std::string>{"l_c", "l_b", "l_a", "z_000000000001"}));

  // The times are in seconds and an entry expires 604800 later, which is seven days: 100 becomes
  // 604900 and 200 becomes 605000. The most recently deleted comes first, and an entry without a
  // hero gets null for level and tier.
  state->trash.lock()->fields["entries"] = json::parse_strict(R"([
    {"id":"old","key":"l_o","name":"Old","source":"library","deletedAt":100},
    {"id":"new","key":"l_n","name":"New","source":"zarvo","deletedAt":200,"hero":{"level":7,"tier":1}}])")
                                               .value();
  emit_trash_changed(app);
  EXPECT_EQ(app.events_named("trash-changed").at(1).payload,
            R"([{"id":"new","key":"l_n","name":"New","source":"zarvo","expiresAt":605000,)"
            R"("thumbUrl":"tumbleden://localhost/thumb/t_new","level":7,"tier":1},)"
            R"({"id":"old","key":"l_o","name":"Old","source":"library","expiresAt":604900,)"
            R"("thumbUrl":"tumbleden://localhost/thumb/t_old","level":null,"tier":null}])");
}

TEST_F(EventsTest, SettingsAreSavedThenBroadcast) {
  state->settings.lock()->theme = Theme::Dark;
  save_and_broadcast_settings(app);
  // The file is written in the background, so it must be finished before it is read.
  ASSERT_TRUE(persist::wait_for_saver());
  const std::string file = testing::read_file(state->paths.settings);
  EXPECT_TRUE(file.starts_with("{\n  \"theme\": \"dark\",\n  \"motion\": \"system\",")) << file;
  EXPECT_EQ(deserialize_settings(file).value(), state->settings.copy());
  auto sent = app.events_named("settings-changed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "manager");
  // File and event carry the same content; parsing the indented file and dumping it again gives
  // the compact form that is sent.
  EXPECT_EQ(sent[0].payload, json::parse_strict(file).value().dump());
}

TEST(FileNameOf, TakesTheLastComponent) {
  // A trailing slash or "." does not hide the folder's name, while "/", ".." and an empty path
  // have none. The byte 0xff is not valid UTF-8 and comes out as the replacement character U+FFFD.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/run.json", "run.json"},
      {"run.json", "run.json"},
      {"/a/b/", "b"},
      {"/a/b/.", "b"},
      {"/", ""},
      {"/a/..", ""},
      {"", ""},
      {"/a/\xff.json", "\xEF\xBF\xBD.json"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
}

}  // namespace
}  // namespace tumbleden
