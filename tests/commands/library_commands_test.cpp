// The library's commands as a page calls them: rescan, the collections, the pet edits, the mirrored
// run and the pet menu's flip, showing hidden zarvo pets again, and revealing a pet's folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/manager.hpp"
#include "commands/roster.hpp"
#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "library/sheet.hpp"
#include "settings/settings.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "trash/trash.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::read_file;
using testing::write_file;

// Fixture for running the commands against a real folder tree in a temporary home, with a fake app
// that records events, channel posts and revealed paths. Each test gets its own AppState, so
// nothing carries over through it.
class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Notices are reached through free functions and not through AppState, so a new state doesn't
    // clear them. They are emptied by hand before each test.
    dismiss_notices();
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    {
      // The inner block frees the library lock before SetUp goes on. Both pet folders and the
      // cache are pointed into the temporary home, so a rescan can't pick up pets of the user
      // running the tests.
      auto lib = state->library.lock();
      lib->pets_dir = home.data_dir() / "pets";
      lib->zarvo_dir = home.root() / "zarvo" / "pets";
      lib->zarvo_cache_dir = home.cache_dir() / "zarvo";
      lib->trash_dir = state->paths.trash_dir;
    }
    fs::create_directories(home.root() / "zarvo" / "pets");
    app.manage(state);
  }
  // Settings and trash are written in the background. Waiting here keeps a late save from running
  // into the folder while it is being torn down with the fixture.
  void TearDown() override { persist::wait_for_saver(); }
  // Runs a command as the manager window would and gives the whole answer as text: "ok " or "err "
  // followed by JSON. Tests that need the JSON cut the first three characters off.
  std::string call(std::string command, const Json& args = Json::object()) {
    return testing::call_command(app, state, command, args.dump(), "manager");
  }
  fs::path pets(std::string_view name) const { return home.data_dir() / "pets" / name; }
  fs::path zarvo(std::string_view name) const { return home.root() / "zarvo" / "pets" / name; }
  // A zarvo pet's key is derived from its folder's path, which differs from run to run, so tests
  // compute it and never spell it out.
  std::string zarvo_key(std::string_view name) const { return library::zarvo_pet_key(zarvo(name)); }
  std::size_t count(const std::string& event) { return app.events_named(event).size(); }
  // A pet window that is out for the key, with a page channel.
  void out(std::string id, std::string key) {
    // The label "pet-" plus the id is used twice, as the key in pet_windows and as the channel's
    // name. posts_to finds a window's messages by that same label.
    PetWindow w{Instance{id, key}};
    w.channel = app.channel("pet-" + id, 7);
    state->pet_windows.lock()->emplace("pet-" + id, std::move(w));
  }
  // Messages sent to one window, oldest first. Each payload wraps its message in an envelope with
  // an index, and only the "message" part is kept.
  std::vector<Json> posts_to(const std::string& label) {
    std::vector<Json> out;
    for (const auto& p : app.channel_posts())
      if (p.to == label) out.push_back(Json::parse(p.payload)["message"]);
    return out;
  }
  // Reads the settings back from disk. It must wait for the saver first, or it could see the file
  // as it was before the command under test.
  Settings settings_file() {
    persist::wait_for_saver();
    return deserialize_settings(read_file(state->paths.settings)).value();
  }

  // Declared first and so destroyed last: the app, the state and the log capture are gone before
  // the folder's owner is.
  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state;
  testing::LogCapture log;
};

TEST_F(LibraryCommands, RescanAnswersTheCountAndSendsAnEventOnlyOnAChange) {
  // An empty library equals the empty list the state started with, so the first rescan counts 0
  // and sends nothing.
  EXPECT_EQ(call("rescan"), "ok 0");
  EXPECT_EQ(count("library-changed"), 0u);

  testing::write_animation_pet(pets("fox"), "fox", "Fox", R"("extra": 1.50, )");
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  // Neither folder counts as a pet, but they are treated differently: the staging leftover is
  // deleted by the rescan, while the folder without a pet.json stays and is reported in the log.
  fs::create_directories(pets(".staging-7"));
  fs::create_directories(pets("broken"));
  EXPECT_EQ(call("rescan"), "ok 2");
  ASSERT_EQ(count("library-changed"), 1u);
  // The event carries the whole new list as its payload, so a page can replace its list without
  // asking again.
  const Json list = Json::parse(app.events_named("library-changed")[0].payload);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["key"], "l_fox");
  EXPECT_EQ(list[1]["key"], zarvo_key("owl"));
  EXPECT_FALSE(fs::exists(pets(".staging-7")));
  const std::string skipped = "WARN skipped " + pets("broken").string() + ": No such file or directory";
  const auto times_logged = [&] {
    // Whole lines are compared, so level, path and reason must all match. The lines are fetched
    // anew at each call, which lets the same lambda see 1 after the first scan and 2 after the
    // next.
    const auto lines = log.lines();
    return std::count(lines.begin(), lines.end(), skipped);
  };
  EXPECT_EQ(times_logged(), 1);

  EXPECT_EQ(call("rescan"), "ok 2");
  EXPECT_EQ(count("library-changed"), 1u) << "nothing changed";
  EXPECT_EQ(times_logged(), 2) << "logged at every rescan";

  // The number of pets, their keys and their names all stay the same here. Only the sheet's
  // content differs, so comparing counts or names would miss this change.
  write_file(pets("fox") / "s.gif", testing::tiny_gif(2));
  EXPECT_EQ(call("rescan"), "ok 2");
  EXPECT_EQ(count("library-changed"), 2u) << "an edited sheet changes its URLs";

  // The snapshot carries the same sorted list and the zarvo folder.
  const Json snap = Json::parse(call("get_snapshot").substr(3));
  EXPECT_EQ(snap["pets"].size(), 2u);
  EXPECT_EQ(snap["zarvoDir"], (home.root() / "zarvo" / "pets").string());
}

TEST_F(LibraryCommands, EditCollectionsSavesAndBroadcastsAfterEveryValidAction) {
  const std::string created =
      call("edit_collections", {{"action", {{"type", "create"}, {"name", "Cats"}, {"petKey", "l_a"}}}});
  ASSERT_TRUE(created.starts_with("ok \"")) << created;
  const std::string id = Json::parse(created.substr(3));
  EXPECT_EQ(settings_file().collections, (std::vector<Collection>{{id, "Cats", false, {"l_a"}}}));
  EXPECT_EQ(count("settings-changed"), 1u);

  // An unknown id is not an error: the action is well formed, finds nothing to delete and still
  // goes through the save and the broadcast.
  EXPECT_EQ(call("edit_collections", {{"action", {{"type", "delete"}, {"id", "nope"}}}}), "ok null");
  EXPECT_EQ(count("settings-changed"), 2u) << "also when nothing changed";
  // An extreme step for a list of one. INT32_MIN has no positive counterpart in 32 bits, so
  // negating it would overflow; the command has to cope with the full range of delta.
  EXPECT_EQ(call("edit_collections", {{"action", {{"type", "reorder"}, {"id", id}, {"delta", INT32_MIN}}}}), "ok null");

  EXPECT_EQ(call("edit_collections", {{"action", {{"type", "move"}, {"id", id}}}}),
            "err \"invalid args `action` for command `edit_collections`: unknown variant `move`, expected one of "
            "`create`, `rename`, `delete`, `reorder`, `setCollapsed`, `assign`, `assignMany`\"");
  EXPECT_EQ(call("edit_collections", Json::object()),
            "err \"invalid args `action` for command `edit_collections`: command edit_collections missing required key "
            "action\"");
  // Create, delete and reorder make three events. The two calls with bad arguments were turned
  // down before any action ran, so they add none.
  EXPECT_EQ(count("settings-changed"), 3u);
}

TEST_F(LibraryCommands, EditsRewritePetJsonReloadThePetsWindowsAndTellThePage) {
  testing::write_animation_pet(pets("fox"), "fox", "Fox", R"("extra": 1.50, )");
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  ASSERT_EQ(call("rescan"), "ok 2");
  // Two pet windows with different keys: the edits below concern l_fox, and the window showing
  // l_other must not hear of them.
  out("0000000a", "l_fox");
  out("0000000b", "l_other");
  const auto zarvo_before = read_file(zarvo("owl") / "pet.json");

  EXPECT_EQ(call("rename_pet", {{"key", "l_fox"}, {"name", "Fox"}}), "ok null") << "the same name";
  EXPECT_EQ(call("rename_pet", {{"key", "l_fox"}, {"name", "  Red\u202e fox  "}}), "ok null");
  EXPECT_EQ(call("set_pet_facing", {{"key", "l_fox"}, {"faces", "left"}}), "ok null");
  const Json written = Json::parse(read_file(pets("fox") / "pet.json"));
  EXPECT_EQ(written["displayName"], "Red fox");
  EXPECT_EQ(written["tumbleden"]["animation"]["faces"], "left");
  // Searched as text on purpose. Parsed, 1.50 and 1.5 are the same number, so only the raw file
  // shows that fields the edit doesn't know keep their exact spelling.
  EXPECT_NE(read_file(pets("fox") / "pet.json").find("\"extra\": 1.50"), std::string::npos);

  const std::vector<Json> reloads = posts_to("pet-0000000a");
  // One reload for each of the three edits, including the rename to the name it already had. The
  // last one carries the results of both the rename and the turn.
  ASSERT_EQ(reloads.size(), 3u);
  EXPECT_EQ(reloads[2]["type"], "reload");
  EXPECT_EQ(reloads[2]["pet"]["displayName"], "Red fox");
  EXPECT_EQ(reloads[2]["pet"]["layout"]["faces"], "left");
  EXPECT_TRUE(posts_to("pet-0000000b").empty());
  EXPECT_EQ(count("library-changed"), 4u);  // the first rescan, then one per edit
  const Json last = Json::parse(app.events_named("library-changed").back().payload);
  EXPECT_EQ(last[0]["displayName"], "Red fox");

  // Calls that must be turned down, with the exact answer. The first row shows the order of
  // checks: its key is unknown too, but a name that is empty once cleaned is reported before the
  // pet is looked up.
  const struct {
    const char* command;
    Json args;
    std::string answer;
  } refusals[] = {
      {"rename_pet", {{"key", "l_nope"}, {"name", "\u0001 "}}, "err \"the name can't be empty\""},
      {"rename_pet", {{"key", "l_nope"}, {"name", "X"}}, "err \"pet not found: l_nope\""},
      {"rename_pet", {{"key", zarvo_key("owl")}, {"name", "X"}}, "err \"pets in ~/.zarvo/pets are read-only here\""},
      {"set_pet_facing",
       {{"key", zarvo_key("owl")}, {"faces", "left"}},
       "err \"pets in ~/.zarvo/pets are read-only here\""},
      {"set_pet_facing",
       {{"key", "l_fox"}, {"faces", "up"}},
       "err \"invalid args `faces` for command `set_pet_facing`: unknown variant `up`, expected `left` or `right`\""},
      {"rename_pet",
       {{"key", "l_fox"}},
       "err \"invalid args `name` for command `rename_pet`: command rename_pet missing required key name\""},
  };
  for (const auto& r : refusals) {
    // Names the arguments of the failing row, since all rows share the same expectation line.
    SCOPED_TRACE(r.args.dump());
    EXPECT_EQ(call(r.command, r.args), r.answer);
  }
  // Still the four events from before the table: a refused edit neither announces a change nor
  // touches the zarvo pet's file.
  EXPECT_EQ(count("library-changed"), 4u);
  EXPECT_EQ(read_file(zarvo("owl") / "pet.json"), zarvo_before);
}

TEST_F(LibraryCommands, RunFlippedKeepsAKeyOnceAndTellsThePetsFirst) {
  out("0000000a", "l_fox");
  // Starts from a list that already holds l_fox twice, as a settings file could.
  state->settings.lock()->run_flipped = {"l_fox", "l_b", "l_fox"};
  EXPECT_EQ(call("set_run_flipped", {{"key", "l_fox"}, {"flipped", true}}), "ok null");
  EXPECT_EQ(call("set_run_flipped", {{"key", "l_fox"}, {"flipped", true}}), "ok null");
  // Both copies collapse into one at the end: l_fox, l_b, l_fox becomes l_b, l_fox. The second
  // identical call leaves that list as it is.
  EXPECT_EQ(state->settings.lock()->run_flipped, (std::vector<std::string>{"l_b", "l_fox"}));
  EXPECT_EQ(settings_file().run_flipped, (std::vector<std::string>{"l_b", "l_fox"}));
  const std::vector<Json> posts = posts_to("pet-0000000a");
  // Each call posts the settings to the open pet window, even the second one, which changed
  // nothing.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0]["type"], "settings");
  EXPECT_EQ(posts[0]["settings"]["runFlipped"], Json::parse(R"(["l_b","l_fox"])"));
  EXPECT_EQ(count("settings-changed"), 2u);

  EXPECT_EQ(call("set_run_flipped", {{"key", "l_fox"}, {"flipped", false}}), "ok null");
  EXPECT_EQ(state->settings.lock()->run_flipped, (std::vector<std::string>{"l_b"}));
}

TEST_F(LibraryCommands, FlipRunTurnsAnAnimationPetAndMirrorsAGridPet) {
  testing::write_animation_pet(pets("fox"), "fox", "Fox", R"("extra": 1.50, )");
  // This pet has a plain sheet and no animation block, so there is no facing in its pet.json to
  // turn.
  testing::write_pet(pets("grid"), R"({"id": "grid", "spritesheetPath": "s.png"})", "s.png",
                     testing::png(testing::zarvo_sheet(1)));
  ASSERT_EQ(call("rescan"), "ok 2");
  // Reads pet.json from disk at every call, so it shows what the last flip wrote and not a
  // remembered value.
  const auto faces = [&] {
    return Json::parse(read_file(pets("fox") / "pet.json"))["tumbleden"]["animation"]["faces"];
  };

  commands::flip_run_action(app, "l_fox");
  EXPECT_EQ(faces(), "left") << "an animation faces right unless it says otherwise";
  commands::flip_run_action(app, "l_fox");
  EXPECT_EQ(faces(), "right");

  // For a grid pet the flip is kept in the settings: the first call adds the key to run_flipped
  // and the second takes it out again.
  commands::flip_run_action(app, "l_grid");
  EXPECT_EQ(state->settings.lock()->run_flipped, (std::vector<std::string>{"l_grid"}));
  commands::flip_run_action(app, "l_grid");
  EXPECT_TRUE(state->settings.lock()->run_flipped.empty());

  // An unknown key changes nothing and ends up in the log, with the same "pet not found" text the
  // commands answer.
  commands::flip_run_action(app, "l_nope");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR could not flip l_nope: pet not found: l_nope"), lines.end());
}

TEST_F(LibraryCommands, ShowHiddenZarvoBringsBackEveryZarvoPetOfTheTrash) {
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  testing::write_animation_pet(zarvo("bat"), "bat", "Bat");
  testing::write_animation_pet(zarvo("orphan"), "orphan", "Orphan");
  state->settings.lock()->collections = {{"c1", "Birds", false, {"l_x"}}};
  // Four hidden keys for four cases: owl and bat have a folder and a trash entry, gone has only
  // the entry, and orphan has only the folder.
  state->settings.lock()->hidden_zarvo = {zarvo_key("owl"), zarvo_key("gone"), zarvo_key("orphan"), zarvo_key("bat")};
  // The entries carry what a pet had when it was put away. Owl's collection c1 still exists; bat's
  // collection "deleted" doesn't, and its scale of 40 is above the allowed maximum.
  state->trash.lock()->fields["entries"] = Json::array({
      {{"id", "t1"},
       {"key", zarvo_key("owl")},
       {"name", "Owl"},
       {"source", "zarvo"},
       {"collection", "c1"},
       {"scale", 0.75},
       {"lane", "top"},
       {"deletedAt", 1}},
      {{"id", "t2"}, {"key", "l_cat"}, {"name", "Cat"}, {"source", "library"}, {"folder", "cat"}, {"deletedAt", 2}},
      {{"id", "t3"}, {"key", zarvo_key("gone")}, {"name", "Gone"}, {"source", "zarvo"}, {"deletedAt", 3}},
      {{"id", "t4"},
       {"key", zarvo_key("bat")},
       {"name", "Bat"},
       {"source", "zarvo"},
       {"collection", "deleted"},
       {"scale", 40.0},
       {"deletedAt", 4}},
  });
  // Three zarvo folders are on disk, yet the count is 0, because hidden pets are left out of the
  // library.
  ASSERT_EQ(call("rescan"), "ok 0");

  EXPECT_EQ(call("show_hidden_zarvo"), "ok null");
  Settings s = state->settings.copy();
  EXPECT_TRUE(s.hidden_zarvo.empty());
  EXPECT_EQ(s.pet_scales.at(zarvo_key("owl")), 0.75);
  EXPECT_EQ(s.pet_scales.at(zarvo_key("bat")), kMaxPetScale) << "a size from trash.json is kept within bounds";
  EXPECT_EQ(s.pet_lanes.at(zarvo_key("owl")), Lane::Top);
  // Owl is appended behind the pet already there. Bat is in no collection afterwards, since the
  // one it names doesn't exist, and that doesn't stop its return.
  EXPECT_EQ(s.collections[0].pets, (std::vector<std::string>{"l_x", zarvo_key("owl")}));
  EXPECT_TRUE(settings_file().hidden_zarvo.empty());
  {
    auto lib = state->library.lock();
    // All three pets with a folder are back, orphan included: clearing the hidden list is enough
    // for it, without a trash entry.
    EXPECT_EQ(lib->pets.size(), 3u);
    for (const char* name : {"owl", "bat", "orphan"}) EXPECT_TRUE(lib->pets.contains(zarvo_key(name))) << name;
  }
  const Json entries = state->trash.lock()->fields["entries"];
  // The entry for gone is dropped although its pet couldn't be brought back; the warning below is
  // what remains of it.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], "t2") << "the library pet stays in the Trash";
  persist::wait_for_saver();
  EXPECT_EQ(Json::parse(read_file(state->paths.trash))["entries"], entries);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN couldn't bring a Zarvo pet back from the Trash: “Gone” is no longer in ~/.zarvo/pets."),
            lines.end());
  EXPECT_GE(count("library-changed"), 1u);
  // The pets come back as one batch, with a single trash event and a single settings event for all
  // of them.
  EXPECT_EQ(count("trash-changed"), 1u);
  EXPECT_EQ(count("settings-changed"), 1u);

  // A second restore of an entry that is gone by now.
  EXPECT_EQ(restore_from_trash(app, "t1").error().text, "That pet isn't in the Trash any more.");
}

TEST_F(LibraryCommands, RevealShowsThePetsResolvedFolder) {
  testing::write_animation_pet(home.root() / "real" / "fox", "fox", "Fox");
  // The pet is loaded through the linked path, so its stored folder differs from the real one and
  // the reveal has to resolve it.
  fs::create_directory_symlink(home.root() / "real", home.root() / "linked");
  {
    auto lib = state->library.lock();
    lib->pets["l_fox"] =
        library::load_pet(home.root() / "linked" / "fox", home.root() / "cache", "l_fox", library::PetSource::Library)
            .value();
    // A copy of a valid entry whose folder is missing on disk. The library still knows the key, so
    // the failure comes from resolving the path and not from the lookup.
    lib->pets["l_gone"] = lib->pets["l_fox"];
    lib->pets["l_gone"].dir = (home.root() / "deleted").string();
  }
  EXPECT_EQ(call("reveal_pet", {{"key", "l_fox"}}), "ok null");
  EXPECT_EQ(app.revealed(), (std::vector<std::string>{(home.root() / "real" / "fox").string()}));
  EXPECT_EQ(call("reveal_pet", {{"key", "l_nope"}}), "err \"pet not found: l_nope\"");
  EXPECT_EQ(call("reveal_pet", {{"key", "l_gone"}}), "err \"No such file or directory\"");
  // Makes the fake opener fail; its message reaches the page unchanged as the command's error.
  app.opener_error = "no file manager could show it";
  EXPECT_EQ(call("reveal_pet", {{"key", "l_fox"}}), "err \"no file manager could show it\"");
}

}  // namespace
}  // namespace tumbleden
