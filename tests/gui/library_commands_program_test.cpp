// The library's commands end to end: the program's own shell options and start-up, its manager page
// calling them, with temporary XDG folders and ZARVO_HOME; and the real binary rescanning when its
// manager window comes to the front.
#include <ctime>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>

#include "app/context.hpp"
#include "base/json.hpp"
#include "app/run.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "library/library.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
// Last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace tumbleden {
namespace {

// Takes the keyboard focus away from every window.
void focus_root_window() {
  Display* display = XOpenDisplay(nullptr);
  // A failed ASSERT returns from this helper alone; the calling test records the failure and goes
  // on.
  ASSERT_NE(display, nullptr);
  XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
  // Waits until the server has handled the request, so the focus has moved by the time the caller
  // continues.
  XSync(display, False);
  XCloseDisplay(display);
}

namespace fs = std::filesystem;
using json::Json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Every path below the folder with its type, size and modification time.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    // lstat describes a symbolic link itself and not its target. The time goes down to
    // nanoseconds, so rewriting a file with the same size still shows as a change. File contents
    // are not read.
    out[it->path().string()] =
        fmt::format("{} {} {}.{}", st.st_mode, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }
  return out;
}

// "z_" and twelve lowercase hex digits make 14 characters. "z_0123456789ab" passes;
// "z_0123456789AB" does not, because the search from position 2 stops at the A.
bool is_zarvo_key(const std::string& key) {
  return key.size() == 14 && key.starts_with("z_") && key.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// The variable belongs to the whole process, so the object has to live across the run. The
// destructor also unsets it when an ASSERT leaves the test early.
class ZarvoHome {
 public:
  explicit ZarvoHome(const fs::path& folder) {
    fs::create_directories(folder / "pets");
    setenv("ZARVO_HOME", folder.c_str(), 1);
  }
  ~ZarvoHome() { unsetenv("ZARVO_HOME"); }
};

// Describes just the one method the test answers: a list of URIs and a string, which the handler
// does not read.
constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Lays out pets, settings and trash on disk, runs the program's own shell options inside the test
// process and lets a script in the manager page call the commands. The replies come back as one
// JSON object. They are checked first, then the snapshot, then the files that are left once the
// run has ended.
TEST(LibraryCommandsProgram, TheManagerPageRescansEditsFilesAndBringsHiddenPetsBack) {
  TempHome home;
  ZarvoHome zarvo_home(home.root() / "zarvo");
  const fs::path zarvo = home.root() / "zarvo" / "pets";
  const fs::path pets = home.data_dir() / "pets";
  // The extra text goes into pet.json as it stands. 1.50 is chosen because a number that was read
  // and written again would come out as 1.5.
  testing::write_animation_pet(pets / "fox", "fox", "Fox", R"("price": 1.50, )");
  testing::write_animation_pet(zarvo / "owl", "owl", "Owl");
  testing::write_animation_pet(zarvo / "bat", "bat", "Bat");
  const std::string bat = library::zarvo_pet_key(zarvo / "bat");
  const std::string owl = library::zarvo_pet_key(zarvo / "owl");
  // The bat is hidden in the settings and also has a trash entry with scale 0.75.
  // show_hidden_zarvo must undo both and carry the scale over to petScales.
  write_file(home.config_dir() / "settings.json", fmt::format(R"({{"hiddenZarvo": ["{}"]}})", bat));
  write_file(home.data_dir() / "trash.json",
             fmt::format(R"({{"entries": [{{"id": "t1", "key": "{}", "name": "Bat", "source": "zarvo", "scale": 0.75,
             "deletedAt": {}}}]}})",
                         bat, static_cast<long long>(std::time(nullptr)) - 60));  // a minute ago: not yet purged
  // Taken after the pets are written and before the program runs, so each later difference is the
  // program's doing.
  const auto zarvo_before = tree_of(zarvo);

  std::vector<std::string> shown;
  // Has to be on the bus before the run, so that the page's reveal_pet call finds it. It adds to
  // shown, which is declared first and so outlives it.
  testing::FakeService file_manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
                                    [&](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
                                      g_autofree const char** uris = nullptr;
                                      // This format allocates the array but borrows the strings
                                      // from params. So g_autofree releases the array alone, and
                                      // each URI is copied into shown before the call is answered.
                                      g_variant_get_child(params, 0, "^a&s", &uris);
                                      for (const char** u = uris; u && *u; ++u) shown.emplace_back(*u);
                                      // An empty reply still has to be sent; a caller that waits
                                      // for an answer would otherwise run into its timeout.
                                      g_dbus_method_invocation_return_value(call, nullptr);
                                    });

  auto context = std::make_shared<const AppContext>(generated_context());
  Json got;
  ASSERT_EQ(
      testing::run_driven(shell_options(context),
                          [&](shell::App& app) {
                            std::shared_ptr<shell::Window> w;
                            // The condition also stores the window in w, so the script below runs
                            // in the window that was found visible. The null check comes first
                            // because the manager may not exist yet.
                            ASSERT_TRUE(testing::spin_until(
                                [&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
                            // Leftovers of an interrupted import since the start.
                            fs::create_directories(pets / ".staging-42" / "x");
                            fs::create_directories(pets / ".trash-9");
                            // The text passes through fmt, so the script's own braces are doubled
                            // and {0} becomes the owl's key. The script wraps the page's callback
                            // to note each event name and then passes the call on, so the page
                            // keeps working. A refused command becomes an object with err instead
                            // of an exception, and the steps after it still run. The 300 ms at the
                            // end give late events time to arrive before seen is returned.
                            got = testing::run_js(*w, fmt::format(R"JS(
const seen = [];
const original = globalThis.__tumbleden_callback;
globalThis.__tumbleden_callback = (id, data) => {{
  if (data && typeof data === "object" && typeof data.event === "string") seen.push(data.event);
  original(id, data);
}};
const call = async (cmd, args = {{}}) => {{
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({{cmd, json: JSON.stringify(args)}}));
  return "err" in reply ? {{err: reply.err}} : reply.ok;
}};
await call("plugin:event|listen", {{event: "trash-changed", handler: 424242}});
const out = {{}};
out.rescan = await call("rescan");
out.created = await call("edit_collections", {{action: {{type: "create", name: "Cats", petKey: "l_fox"}}}});
out.move = await call("edit_collections", {{action: {{type: "move", id: "x"}}}});
out.rename = await call("rename_pet", {{key: "l_fox", name: "Red <b>fox</b> #1?"}});
out.facing = await call("set_pet_facing", {{key: "l_fox", faces: "left"}});
out.zarvoRename = await call("rename_pet", {{key: "{0}", name: "X"}});
out.flipped = await call("set_run_flipped", {{key: "{0}", flipped: true}});
out.shown = await call("show_hidden_zarvo");
out.rescanAfter = await call("rescan");
out.reveal = await call("reveal_pet", {{key: "l_fox"}});
out.revealMissing = await call("reveal_pet", {{key: "l_nope"}});
out.snapshot = await call("get_snapshot");
await new Promise((r) => setTimeout(r, 300));
out.seen = seen;
return out;
)JS",
                                                                  owl));
                          }),
      0);

  // Stops here if the script gave no object, since each check below looks up a key in it.
  ASSERT_TRUE(got.is_object()) << got.dump();
  // Two are counted, the fox and the owl, because the bat is hidden. After show_hidden_zarvo the
  // second rescan counts 3.
  EXPECT_EQ(got["rescan"], 2) << got.dump();
  EXPECT_FALSE(fs::exists(pets / ".staging-42"));
  EXPECT_FALSE(fs::exists(pets / ".trash-9"));
  ASSERT_TRUE(got["created"].is_string()) << got.dump();
  const std::string collection = got["created"];
  // The command has no action type called move. Just the start of the text is compared, which
  // leaves the rest of the message open.
  EXPECT_TRUE(got["move"]["err"].get<std::string>().starts_with(
      "invalid args `action` for command `edit_collections`: unknown variant `move`"));
  // A command that succeeds with nothing to return answers null.
  EXPECT_EQ(got["rename"], nullptr) << got.dump();
  EXPECT_EQ(got["facing"], nullptr) << got.dump();
  EXPECT_EQ(got["zarvoRename"]["err"], "pets in ~/.zarvo/pets are read-only here");
  // Allowed for the same owl whose rename was refused, because the flip is kept in settings.json
  // and not in the pet's folder.
  EXPECT_EQ(got["flipped"], nullptr);
  EXPECT_EQ(got["shown"], nullptr);
  EXPECT_EQ(got["rescanAfter"], 3);
  EXPECT_EQ(got["reveal"], nullptr) << got.dump();
  EXPECT_EQ(got["revealMissing"]["err"], "pet not found: l_nope");
  g_autofree char* fox_uri = g_filename_to_uri((pets / "fox").c_str(), nullptr, nullptr);
  // One entry, so the file manager was called for the fox and not for the missing pet. GLib builds
  // the expected URI, escapes included.
  EXPECT_EQ(shown, (std::vector<std::string>{fox_uri}));

  // The snapshot: the sorted list, with the zarvo keys made from the folders.
  const Json& snap = got["snapshot"];
  EXPECT_EQ(snap["zarvoDir"], zarvo.string());
  std::vector<std::string> keys, names;
  for (const Json& p : snap["pets"]) {
    keys.push_back(p["key"]);
    names.push_back(p["displayName"]);
  }
  // The user's own pet comes first although Red sorts after Bat and Owl; the two zarvo pets follow
  // by name. The markup, the # and the ? in the new name come back unchanged.
  EXPECT_EQ(names, (std::vector<std::string>{"Red <b>fox</b> #1?", "Bat", "Owl"}));
  EXPECT_EQ(keys[0], "l_fox");
  EXPECT_TRUE(is_zarvo_key(keys[1]) && is_zarvo_key(keys[2])) << keys[1] << " " << keys[2];
  EXPECT_EQ(snap["pets"][0]["layout"]["faces"], "left");
  EXPECT_EQ(snap["settings"]["hiddenZarvo"], Json::array());
  EXPECT_EQ(snap["settings"]["runFlipped"], Json::array({owl}));

  // A set, because an event may come more than once and the order is not part of the check.
  const std::set<std::string> seen(got["seen"].begin(), got["seen"].end());
  for (const char* event : {"library-changed", "settings-changed", "trash-changed"})
    EXPECT_TRUE(seen.contains(event)) << event;

  // The files: settings.json, pet.json (sorted, unknown keys and number text kept), trash.json; the
  // zarvo folder untouched.
  const Json settings = Json::parse(read_file(home.config_dir() / "settings.json"));
  EXPECT_EQ(settings["hiddenZarvo"], Json::array());
  EXPECT_EQ(settings["runFlipped"], Json::array({owl}));
  ASSERT_EQ(settings["collections"].size(), 1u);
  EXPECT_EQ(settings["collections"][0]["id"], collection);
  // The fox is in the collection because the create action carried its key as petKey.
  EXPECT_EQ(settings["collections"][0]["pets"], Json::array({"l_fox"}));
  ASSERT_TRUE(settings.contains("petScales") && settings["petScales"].contains(bat)) << settings.dump();
  // The scale from the trash entry, now kept under the bat's key.
  EXPECT_EQ(settings["petScales"][bat], 0.75);
  const std::string pet_json = read_file(pets / "fox" / "pet.json");
  EXPECT_NE(pet_json.find("\"price\": 1.50"), std::string::npos) << pet_json;
  EXPECT_LT(pet_json.find("\"displayName\""), pet_json.find("\"id\""));
  // The facing shown in the snapshot's layout is stored in the pet's own file, under tumbleden and
  // animation.
  EXPECT_EQ(Json::parse(pet_json)["tumbleden"]["animation"]["faces"], "left");
  EXPECT_EQ(Json::parse(read_file(home.data_dir() / "trash.json"))["entries"], Json::array());
  EXPECT_EQ(tree_of(zarvo), zarvo_before) << "nothing is written in the zarvo folder";
}

// Starts the real binary as a separate process and checks two scans: the one at start-up, and the
// one that follows when its window gets the focus back.
TEST(LibraryCommandsProgram, TheRealProgramRescansWhenItsManagerComesToTheFront) {
  TempHome home;
  const fs::path zarvo = home.root() / "zarvo" / "pets";
  const fs::path pets = home.data_dir() / "pets";
  write_file(home.config_dir() / "settings.json", "{}");
  testing::write_animation_pet(pets / "fox", "fox", "Fox", R"("price": 1.50, )");
  testing::write_animation_pet(zarvo / "owl", "owl", "Owl");
  fs::create_directories(pets / ".staging-1" / "x");
  // Differs from .staging-1 by the missing dash. It has to survive, which shows that the clean-up
  // goes by the prefix with its dash.
  fs::create_directories(pets / ".stagingx");
  const auto zarvo_before = tree_of(zarvo);

  // The variable is handed to the child process alone, so no ZarvoHome object is needed here.
  testing::Program p(home, {}, {}, {{"ZARVO_HOME", (home.root() / "zarvo").string()}});
  ASSERT_TRUE(testing::eventually(testing::manager_visible)) << p.log();
  EXPECT_FALSE(fs::exists(pets / ".staging-1")) << "the start-up scan cleans up";
  EXPECT_TRUE(fs::exists(pets / ".stagingx"));
  // The zarvo pet's cache lies in the cache folder under its key.
  std::vector<std::string> cached;
  for (const auto& e : fs::directory_iterator(home.cache_dir() / "zarvo")) cached.push_back(e.path().filename());
  // Two pets are in the library but one folder is in this cache, so the fox has none here.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_TRUE(is_zarvo_key(cached[0])) << cached[0];

  fs::create_directories(pets / ".trash-2");
  // A folder without a pet.json. It is made after the start-up scan, so the skipped line in the
  // log can come from a later scan alone.
  fs::create_directories(pets / "broken");
  // Away and back: the page rescans on the window's focus.
  focus_root_window();
  // The focus was moved to the root window first, because focusing a window that already has it
  // changes nothing. The name pattern is anchored to match the whole title, and --sync waits until
  // the focus has arrived.
  ASSERT_EQ(std::system("xdotool search --onlyvisible --name '^Tumbleden$' windowfocus --sync"), 0);
  const std::string skipped =
      "[tumbleden_lib::commands::manager][WARN] skipped " + (pets / "broken").string() + ": No such file or directory";
  EXPECT_TRUE(testing::eventually([&] { return p.logged(skipped); }, std::chrono::seconds(10))) << p.log();
  // Checked without a wait of its own: the clean-up must be done by the time the skipped folder is
  // logged.
  EXPECT_FALSE(fs::exists(pets / ".trash-2"));
  // Stopped before the last comparison, so that anything written on the way out would show up too.
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(tree_of(zarvo), zarvo_before) << "nothing is written in the zarvo folder";
}

}  // namespace
}  // namespace tumbleden
