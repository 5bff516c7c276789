// The application core's commands, called through the dispatcher as a page calls them.
#include "commands/manager.hpp"

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/setup.hpp"
#include "base/spans.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "library/import.hpp"
#include "settings/settings.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::FakeApp;
using testing::TempHome;

// A library entry with just the fields the snapshot sorts and shows. Any source other than "zarvo"
// counts as the library.
library::LibraryEntry pet(std::string key, std::string name, std::string source) {
  library::LibraryEntry e;
  e.key = key;
  e.display_name = name;
  e.source = source == "zarvo" ? library::PetSource::Zarvo : library::PetSource::Library;
  return e;
}

// A pet window without a channel, as before its page has connected. The lane defaults to Top, so a
// later move to Bottom can be told from a window left alone.
PetWindow window_of(std::string id, std::string key, Lane lane = Lane::Top) {
  PetWindow w;
  w.instance = Instance{id, key};
  w.instance.lane = lane;
  return w;
}

// Fixture that sends commands through the real dispatcher, so argument checks, error texts and the
// JSON writer are covered as well. The app is a fake that records what would be opened, posted or
// shown.
class ManagerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dismiss_notices();
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    // The snapshot also reports the state of updates, which lives in its own managed object beside
    // AppState. The test keeps a pointer to it to set that state directly.
    updates = std::make_shared<Updates>();
    app.manage(updates);
  }
  void TearDown() override { persist::wait_for_saver(); }  // before the folder goes
  // Calls a command as a page would; answers "ok <json>" or "err <json>".
  std::string call(std::string command, Json args = Json::object()) {
    // The reply callback shares ownership of this string. If a command never replied, the string
    // would stay empty and match neither "ok" nor "err".
    auto text = std::make_shared<std::string>();
    {
      // The invoke and its reply live only in this block, so they are gone before the answer is
      // read.
      shell::Invoke invoke;
      invoke.command = command;
      invoke.args = std::move(args);
      invoke.window = "manager";
      invoke.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
      EXPECT_TRUE(dispatch_command(app, invoke)) << command;
    }
    return *text;
  }
  // Checks for success first, then drops the three characters of "ok " and parses the rest.
  Json snapshot() {
    std::string answer = call("get_snapshot");
    EXPECT_TRUE(answer.starts_with("ok ")) << answer;
    return Json::parse(answer.substr(3));
  }
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<Updates> updates;
};

TEST_F(ManagerCommands, TheSnapshotIsTheWholeStartingPictureAndTakesThePendingTab) {
  {
    auto lib = state->library.lock();
    // The names are chosen to tell sort orders apart: Able would come first by name alone, and Cat
    // would come before bee if capitals counted.
    lib->pets = {{"z_0123456789ab", pet("z_0123456789ab", "Able", "zarvo")},
                 {"l_b", pet("l_b", "bee", "library")},
                 {"l_a", pet("l_a", "Cat", "library")}};
    // On Linux a path is plain bytes and may not be UTF-8. The byte FF can't occur in UTF-8 text
    // at all.
    lib->zarvo_dir = std::filesystem::path("/home/me/.zarvo/p\xffts");
  }
  // Added in the order b, a; the snapshot must list them by id, a first.
  state->pet_windows.lock()->emplace("pet-0000000b", window_of("0000000b", "l_b"));
  state->pet_windows.lock()->emplace("pet-0000000a", window_of("0000000a", "l_a"));
  state->settings.lock()->theme = Theme::Dark;
  *state->care.lock() = CareBook{{{"l_a", Needs{50, 60, 70, 1, false}}}, 7};
  state->paused = true;
  push_notice("settings.json was unreadable");
  *updates->news.lock() = "0.7.1";
  updates->state.lock()->kind = UpdateState::Kind::Failed;
  updates->state.lock()->error = "No network.";
  // No manager window is there to receive the tab, so it waits in the state until a snapshot takes
  // it.
  emit_open_tab(app, "habits");

  Json s = snapshot();
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // Compared as a list, so a key that is added, lost or moved fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"pets", "instances", "settings", "zarvoDir", "version", "tab", "care",
                                            "locale", "notices", "run", "update", "news", "updatesFrom", "hasNotch"}));
  // Library order, each pet as its whole entry.
  ASSERT_EQ(s["pets"].size(), 3u);
  // Library pets come before zarvo ones, and within a group the names are sorted without regard to
  // case: bee, Cat, then Able.
  const char* order[] = {"l_b", "l_a", "z_0123456789ab"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s["pets"][i]["key"], order[i]);
    EXPECT_EQ(s["pets"][i].size(), 15u);
  }
  EXPECT_EQ(s["instances"][0]["id"], "0000000a");
  EXPECT_EQ(s["instances"][1]["id"], "0000000b");
  // Compared as text, so the snapshot must hold the settings exactly as the settings file would.
  EXPECT_EQ(s["settings"].dump(), serialize_settings(state->settings.copy()));
  EXPECT_EQ(s["settings"]["theme"], "dark");
  // The bad byte is replaced by U+FFFD, written in UTF-8 as EF BF BD, so one odd path can't spoil
  // the whole snapshot.
  EXPECT_EQ(s["zarvoDir"], "/home/me/.zarvo/p\xEF\xBF\xBDts");
  EXPECT_EQ(s["version"], kVersion);
  EXPECT_EQ(s["tab"], "habits");
  EXPECT_EQ(s["care"], Json::parse(R"({"l_a":{"food":50.0,"energy":60.0,"fun":70.0,"bond":1.0,"asleep":false}})"));
  // The expected value is computed on the same machine, because the locale depends on where the
  // test runs.
  EXPECT_EQ(s["locale"], write_locale(locale_facts()));
  EXPECT_EQ(s["notices"], Json::parse(R"(["settings.json was unreadable"])"));
  EXPECT_EQ(s["run"]["paused"], true);
  EXPECT_EQ(s["run"]["inCall"], false);
  EXPECT_EQ(s["update"], Json::parse(R"({"state":"failed","error":"No network."})"));
  EXPECT_EQ(s["news"], "0.7.1");
  EXPECT_EQ(s["updatesFrom"], nullptr);
  EXPECT_EQ(s["hasNotch"], false);  // no display here has a notch

  // The tab was taken; a fresh state answers nulls and empties.
  state->library.lock()->zarvo_dir.reset();
  *updates->news.lock() = std::nullopt;
  // The first snapshot consumed the pending tab, so the second one must answer null; otherwise a
  // reloaded page would jump to that tab again.
  Json again = snapshot();
  EXPECT_EQ(again["tab"], nullptr);
  EXPECT_EQ(again["zarvoDir"], nullptr);
  EXPECT_EQ(again["news"], nullptr);
}

TEST_F(ManagerCommands, AnAnswerThatCannotBeWrittenFailsWithTheWritersMessage) {
  // Unlike the folder path above, a collection's name is not repaired. The writer refuses it, and
  // the page gets an error in place of a broken or missing answer.
  state->settings.lock()->collections = {{"c", std::string("d\xff"), false, {}}};
  std::string answer = call("get_snapshot");
  EXPECT_TRUE(answer.starts_with("err \"invalid UTF-8 byte")) << answer;
}

TEST_F(ManagerCommands, ImportReportsAreHandedOverOnce) {
  state->pending_imports.lock()->push_back(Json{{"imported", {"l_a"}}, {"errors", Json::array()}});
  // Taking the reports empties the list, so an import isn't announced twice when a page asks
  // again.
  EXPECT_EQ(call("take_imports"), R"(ok [{"imported":["l_a"],"errors":[]}])");
  EXPECT_EQ(call("take_imports"), "ok []");
}

// File names are bytes: one that is not UTF-8 is shown repaired, and no report is lost.
TEST_F(ManagerCommands, ImportReportsWithNamesThatAreNotTextAreHandedOverRepaired) {
  // The byte E9 is "é" in Latin-1 but not valid UTF-8. The file doesn't exist either, so the
  // worker leaves a report with an error that names this path.
  library::run_import_worker(app, {home.root() / "caf\xe9.zip"});
  // A second report put in place directly, with the bad byte in a key, shows that the repair
  // covers the whole report and not just error paths.
  state->pending_imports.lock()->push_back(Json{{"imported", {"l_\xff"}}, {"errors", Json::array()}});
  std::string answer = call("take_imports");
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  Json reports = Json::parse(answer.substr(3));
  // Both reports arrive in the order they were added, and the good answer is followed by an empty
  // list, so nothing was held back.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["errors"][0]["path"], (home.root() / "caf\uFFFD.zip").string());
  EXPECT_EQ(reports[1]["imported"][0], "l_\uFFFD");
  EXPECT_EQ(call("take_imports"), "ok []");
}

TEST_F(ManagerCommands, ManagerReadyShowsAWindowThatExistsAndBuildsNone) {
  // Without a manager window the call succeeds and does nothing; it must not create one as a side
  // effect.
  EXPECT_EQ(call("manager_ready"), "ok null");
  EXPECT_TRUE(app.window_labels().empty());
  auto manager = app.add_window("manager");
  EXPECT_EQ(call("manager_ready"), "ok null");
  EXPECT_TRUE(manager->visible);
  EXPECT_TRUE(manager->focused);
}

TEST_F(ManagerCommands, DismissingNoticesClearsThemWithoutAnEvent) {
  EXPECT_EQ(call("dismiss_notices"), "ok null");
  // The first dismissal ran on an empty list and was fine. Now there is a notice to remove, and
  // the list must be empty afterwards.
  push_notice("one");
  EXPECT_EQ(call("dismiss_notices"), "ok null");
  EXPECT_TRUE(pending_notices().empty());
  EXPECT_TRUE(app.events_named("notices-changed").empty());
}

TEST_F(ManagerCommands, OnlyWebAndMailAddressesAreOpened) {
  const char* refused = R"(err "Tumbleden only opens web and email links.")";
  struct Case {
    std::string url;
    bool opened;
  };
  // Just http, https and mailto pass, in any case. Blanks and control characters are refused
  // anywhere in the address, the Unicode ones included, while other non-ASCII letters such as é
  // are allowed.
  const Case cases[] = {
      {"https://pets.example/cat", true},
      {"HTTP://Example.ORG/A", true},  // handed on with its capitals
      {"mailto:me@example.org", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {" https://example.org", false},
      {"https://example.org/\nx", false},
      {"https://example.org/a b", false},
      {"https://example.org/\xC2\x85", false},      // U+0085
      {"https://example.org/\xC2\xA0", false},      // no-break space
      {"https://example.org/\xE2\x80\xA8", false},  // line separator
      {"https://example.org/\xE3\x80\x80", false},  // ideographic space
      {"https://example.org/\x7F", false},
      {"https://example.org/caf\xC3\xA9", true},
      {"https", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(call("open_link", Json{{"url", c.url}}), c.opened ? "ok null" : refused) << c.url;
    // Collected exactly as written, so the comparison after the loop shows both that no refused
    // address reached the opener and that accepted ones were not altered.
    if (c.opened) expected.push_back(c.url);
  }
  EXPECT_EQ(app.opened(), expected);
  // Asked directly, since the bytes are not valid text and would have to pass through the
  // command's JSON otherwise.
  EXPECT_FALSE(commands::is_openable_link("https://example.org/\xFF"));  // not UTF-8

  app.opener_error = "no application can open it";
  EXPECT_EQ(call("open_link", Json{{"url", "https://example.org"}}), R"(err "no application can open it")");
}

TEST_F(ManagerCommands, FixedLinksAndFoldersOpenByExactKey) {
  EXPECT_EQ(call("open_external", Json{{"target", "cc-by"}}), "ok null");
  EXPECT_EQ(call("open_external", Json{{"target", "data-folder"}}), "ok null");
  // The data folder is found as the parent of the buddy file's path.
  EXPECT_EQ(app.opened(), (std::vector<std::string>{"https://creativecommons.org/licenses/by/4.0/",
                                                    state->paths.buddy.parent_path().string()}));

  // No zarvo folder has been set in the state yet, so the message falls back to the usual place.
  EXPECT_EQ(call("open_external", Json{{"target", "zarvo-folder"}}), R"(err "~/.zarvo/pets doesn't exist yet")");
  // The folder actually used is named (ZARVO_HOME may move it), inside the home folder as "~/…".
  state->library.lock()->zarvo_dir = std::filesystem::path(std::getenv("HOME")) / "shared" / "pets";
  EXPECT_EQ(call("open_external", Json{{"target", "zarvo-folder"}}), R"(err "~/shared/pets doesn't exist yet")");
  // A folder outside the home folder can't be shortened to "~/…" and is shown in full.
  state->library.lock()->zarvo_dir = "/nonexistent/zarvo/pets";
  EXPECT_EQ(call("open_external", Json{{"target", "zarvo-folder"}}),
            R"(err "/nonexistent/zarvo/pets doesn't exist yet")");
  // Now the folder exists, so it is opened and not just named in an error.
  state->library.lock()->zarvo_dir = home.root();
  EXPECT_EQ(call("open_external", Json{{"target", "zarvo-folder"}}), "ok null");
  EXPECT_EQ(app.opened().back(), home.root().string());

  EXPECT_EQ(call("open_external", Json{{"target", "notification-settings"}}),
            R"(err "There's no notification settings page to open here.")");
  // Keys must match to the letter: other capitals, an empty key and a trailing space are all
  // unknown.
  for (const char* other : {"Data-Folder", "CC-BY", "", "zarvo-pets "})
    EXPECT_EQ(call("open_external", Json{{"target", other}}), R"(err "unknown link")") << other;

  app.opener_error = "no file manager";
  // The error is the opener's own, which shows that "zarvo-pets" without the trailing space is a
  // known key.
  EXPECT_EQ(call("open_external", Json{{"target", "zarvo-pets"}}), R"(err "no file manager")");
}

TEST_F(ManagerCommands, APetsLaneIsAlwaysTheBottomOneAndReachesItsWindows) {
  auto channel = app.channel("pet-0000000a", 3);
  {
    // The lock is held for this block only and must be free again before the command runs, since
    // that has to change the same windows.
    auto windows = state->pet_windows.lock();
    windows->emplace("pet-0000000a", window_of("0000000a", "l_cat"));
    windows->at("pet-0000000a").channel = channel;
    windows->emplace("pet-0000000b", window_of("0000000b", "l_cat"));  // no channel yet
    windows->emplace("pet-0000000c", window_of("0000000c", "l_dog"));
  }
  EXPECT_EQ(call("set_pet_lane", Json{{"key", "l_cat"}, {"lane", "top"}}), "ok null");

  // The page asked for top, but bottom is what gets stored.
  EXPECT_EQ(state->settings.lock()->pet_lanes, (std::unordered_map<std::string, Lane>{{"l_cat", Lane::Bottom}}));
  {
    auto windows = state->pet_windows.lock();
    EXPECT_EQ(windows->at("pet-0000000a").instance.lane, Lane::Bottom);
    EXPECT_EQ(windows->at("pet-0000000b").instance.lane, Lane::Bottom);
    // A window of another pet keeps the Top it was built with.
    EXPECT_EQ(windows->at("pet-0000000c").instance.lane, Lane::Top);
  }
  // Two windows show l_cat, but just one has a channel. The other has its lane changed in the
  // state and gets no message.
  ASSERT_EQ(app.channel_posts().size(), 1u);
  EXPECT_EQ(app.channel_posts()[0].payload, R"({"index":0,"message":{"type":"setLane","lane":"bottom"}})");
  EXPECT_EQ(app.events_named("settings-changed").size(), 1u);
  ASSERT_EQ(app.events_named("instances-changed").size(), 1u);
  // The save runs in the background; it has to finish before the file is read.
  ASSERT_TRUE(persist::wait_for_saver());
  Result<Settings> saved = deserialize_settings(testing::read_file(state->paths.settings));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->pet_lanes, (std::unordered_map<std::string, Lane>{{"l_cat", Lane::Bottom}}));

  // A key nobody knows still gets its entry; a lane that is none of the three changes nothing.
  EXPECT_EQ(call("set_pet_lane", Json{{"key", "l_new"}, {"lane", "notch"}}), "ok null");
  // Forgets the events of the calls so far, so the check at the end speaks for the refused call
  // alone.
  app.clear();
  EXPECT_EQ(call("set_pet_lane", Json{{"key", "l_cat"}, {"lane", "left"}}),
            "err \"invalid args `lane` for command `set_pet_lane`: unknown variant `left`, expected one of `bottom`, "
            "`top`, `notch`\"");
  // Both keys hold bottom: "notch" was accepted for l_new but stored as bottom, and the refused
  // "left" did not touch l_cat.
  EXPECT_EQ(state->settings.lock()->pet_lanes,
            (std::unordered_map<std::string, Lane>{{"l_cat", Lane::Bottom}, {"l_new", Lane::Bottom}}));
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace tumbleden
