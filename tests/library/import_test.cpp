// Importing: what a path is taken for, the three policies on a taken name, staging and the trash,
// the commands that lead into it, and the starter pets (those that ship with the program too).
#include "library/import.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "library/manifest.hpp"
#include "library/sheet.hpp"
#include "shell/dialogs.hpp"
#include "shell/paths.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/lock_probe.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::write_file;

// The sheet is drawn and encoded once, on first use, and the tests here get the same bytes by
// reference. That makes it cheap to give to many pets, and lets a test compare a stored sheet with
// it byte for byte.
const std::string& v2_sheet() {
  static const std::string sheet = testing::png(testing::zarvo_sheet(2));
  return sheet;
}

// Writes three fields and leaves out the description and the sprite version, so whatever the
// imported pet.json holds for those two was filled in by the import.
std::string manifest_json(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"displayName", name}, {"spritesheetPath", "spritesheet.png"}}.dump();
}

// The folder and the id are separate arguments, so two source folders can claim one id: `src/fox2`
// with id `fox` is how the tests below make a name clash.
void make_pet(const fs::path& folder, const std::string& id, const std::string& name) {
  testing::write_pet(folder, manifest_json(id, name), "spritesheet.png", v2_sheet());
}

// Two full-size frames in different colour indexes, so the file is a real animation and not a
// still picture in a GIF wrapper.
std::string small_gif() {
  testing::GifFrame a{0, 0, 2, 2, {1, 1, 1, 1}, DISPOSE_BACKGROUND, 10, NO_TRANSPARENT_COLOR};
  testing::GifFrame b{0, 0, 2, 2, {2, 2, 2, 2}, DISPOSE_BACKGROUND, 10, NO_TRANSPARENT_COLOR};
  return testing::gif_bytes(2, 2, {a, b});
}

// A dialog that answers with what the test chose, on the spot.
class ChosenDialogs final : public shell::Dialogs {
 public:
  // Handed to the callback as the chosen paths. Left empty, it stands for a dialog in which
  // nothing was picked.
  std::vector<std::string> answer;
  // Options of the latest `open` call, unset until a dialog has been opened, so a test can tell
  // whether one was asked for at all.
  std::optional<shell::OpenDialogOptions> asked;
  // Runs `done` before returning, so whatever the command does with the answer starts inside the
  // same call. The options are stored first so that they are already there when the callback runs.
  void open(shell::OpenDialogOptions options, shell::OpenDialogDone done) override {
    asked = options;
    done(answer);
  }
  void message(shell::MessageDialogOptions, shell::MessageDialogDone done) override { done(false); }
  void save(shell::SaveDialogOptions, shell::SaveDialogDone done) override { done({}); }
};

class Import : public ::testing::Test {
 protected:
  // Notices are kept outside the fixture, so those of an earlier test are dismissed first; a later
  // test compares the pending list exactly. The state goes into the app before any command or
  // import asks for it.
  void SetUp() override {
    dismiss_notices();
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    {
      // The inner block lets go of the library lock as soon as the two folders are set, before the
      // state is shared with the app.
      auto lib = state->library.lock();
      lib->pets_dir = home.data_dir() / "pets";
      lib->trash_dir = state->paths.trash_dir;
    }
    app.manage(state);
    dialogs = std::make_shared<ChosenDialogs>();
    // The cast hands the dialogs over as the interface type, while the fixture keeps its own
    // pointer to set `answer` and read `asked`.
    app.manage(std::shared_ptr<shell::Dialogs>(dialogs));
    src = home.root() / "src";
  }
  void TearDown() override {
    persist::wait_for_saver();  // before the folder goes
    // The override does not belong to the fixture object, so one set by a test would carry over
    // into the next if it were not cleared here.
    shell::set_resource_dir_override(std::nullopt);
  }
  fs::path pets_dir() { return home.data_dir() / "pets"; }
  // Calls the import directly and returns its report, without going through a command or the
  // import line. The default policy is Ask, so a plain `run` on a taken name gives a conflict and
  // never overwrites.
  ImportReport run(std::vector<fs::path> paths, ImportPolicy policy = ImportPolicy::Ask) {
    return import_pets(app, paths, policy);
  }
  // The answer comes back as text: "ok " and the JSON, or "err " and a message. It is an empty
  // string when the command has not replied by the time the call returns.
  std::string call(const std::string& command, const Json& args = Json::object()) {
    return testing::call_command(app, state, command, args.dump(), "manager");
  }
  // Uses the `error_code` forms of the iterator, so a pets folder that does not exist yet gives an
  // empty list and not an exception.
  std::vector<std::string> staging_left() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(pets_dir(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().native().starts_with(".staging-")) out.push_back(it->path().filename());
    return out;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.event);
    return out;
  }

  // Declared first and therefore destroyed last: the app and the state are gone before the
  // temporary home is.
  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<ChosenDialogs> dialogs;
  fs::path src;
};

TEST_F(Import, AnEmptyListReportsNothingAndSendsNothing) {
  ImportReport r = run({});
  EXPECT_EQ(write_import_report(r).dump(), R"({"imported":[],"errors":[],"conflicts":[]})");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Import, ThePoliciesOnATakenName) {
  make_pet(src / "fox", "fox", "Fox");
  // The key is "l_" followed by the folder name in the library, which here is also the id from the
  // manifest.
  ASSERT_EQ(run({src / "fox"}).imported, std::vector<std::string>{"l_fox"});
  const std::string first_json = testing::read_file(pets_dir() / "fox" / "pet.json");
  // The stored manifest is rewritten, not copied: the source had three fields, and the import
  // added an empty description and version 2, which the source never stated. The text is kept to
  // show later that Ask leaves the file alone and that Replace moves it unchanged.
  EXPECT_EQ(first_json,
            "{\n  \"id\": \"fox\",\n  \"displayName\": \"Fox\",\n  \"description\": \"\",\n  \"spritesheetPath\": "
            "\"spritesheet.png\",\n  \"spriteVersionNumber\": 2\n}");
  // The analysis results are stored inside the pet's own folder, so they travel with it when it is
  // moved.
  EXPECT_TRUE(fs::exists(pets_dir() / "fox" / ".tumbleden" / "masks.bin"));

  // ask: a conflict, nothing written
  make_pet(src / "fox2", "fox", "Other fox");
  ImportReport asked = run({src / "fox2"});
  EXPECT_TRUE(asked.imported.empty());
  ASSERT_EQ(asked.conflicts.size(), 1u);
  Json c = write_import_report(asked)["conflicts"][0];
  EXPECT_EQ(c["id"], "fox");
  EXPECT_EQ(c["displayName"], "Other fox");
  EXPECT_EQ(c["existingName"], "Fox");
  // Only the start of the URL is compared, because the part after `v=` depends on the sheet's
  // contents.
  EXPECT_TRUE(c["existingThumbUrl"].get<std::string>().starts_with("tumbleden://localhost/thumb/l_fox?v="));
  EXPECT_EQ(c["existingSource"], "library");
  EXPECT_EQ(testing::read_file(pets_dir() / "fox" / "pet.json"), first_json);

  // keepboth: fox-2 with that id, then fox-3
  EXPECT_EQ(run({src / "fox2"}, ImportPolicy::KeepBoth).imported, std::vector<std::string>{"l_fox-2"});
  // The id inside the copy has to follow the new folder name. With the old id `fox` kept in the
  // file, the copy would still claim the name it was renamed to avoid.
  Json kept = Json::parse(testing::read_file(pets_dir() / "fox-2" / "pet.json"));
  EXPECT_EQ(kept["id"], "fox-2");
  EXPECT_EQ(kept["displayName"], "Other fox");
  EXPECT_EQ(run({src / "fox2"}, ImportPolicy::KeepBoth).imported, std::vector<std::string>{"l_fox-3"});

  // replace: the old fox goes to the trash with its entry, a fox on the desktop reloads
  PetWindow w;
  // A window entry made by hand. The same label, "pet-" plus the instance id, names both the
  // channel and the map entry, and the instance's pet key `l_fox` is what ties this window to the
  // pet being replaced.
  w.instance = Instance{"0a0b0c0d", "l_fox", 0.5};
  w.channel = app.channel("pet-0a0b0c0d", 1);
  state->pet_windows.lock()->emplace("pet-0a0b0c0d", std::move(w));
  // Forgets the events of the earlier imports, so the exact list checked below comes from the
  // replace alone.
  app.clear();
  ImportReport replaced = run({src / "fox2"}, ImportPolicy::Replace);
  EXPECT_EQ(replaced.imported, std::vector<std::string>{"l_fox"});
  EXPECT_EQ(Json::parse(testing::read_file(pets_dir() / "fox" / "pet.json"))["displayName"], "Other fox");
  // Takes a copy of the entries; the lock is released at the end of this statement, and the checks
  // below work on the copy.
  Json entries = state->trash.lock()->fields["entries"];
  ASSERT_EQ(entries.size(), 1u);
  const std::string trash_id = entries[0]["id"];
  // The trash id doubles as the name of the folder in the trash, which is how the old pet's files
  // are found a few lines down.
  EXPECT_EQ(trash_id.size(), 32u);
  EXPECT_EQ(entries[0]["key"], "l_fox");
  EXPECT_EQ(entries[0]["name"], "Fox");
  EXPECT_EQ(entries[0]["folder"], "fox");
  EXPECT_EQ(testing::read_file(state->paths.trash_dir / trash_id / "pet.json"), first_json);
  // The order counts as well as the names: the library change is announced before the trash
  // change.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"library-changed", "trash-changed"}));
  const auto posts = app.channel_posts();
  ASSERT_EQ(posts.size(), 1u);
  // The reload message carries the new pet's data along with its type, so the new display name
  // must be in the payload.
  EXPECT_NE(posts[0].payload.find("\"type\":\"reload\""), std::string::npos);
  EXPECT_NE(posts[0].payload.find("Other fox"), std::string::npos);
  // The trash list is saved in the background, so its file can only be read reliably once the
  // saver has finished.
  persist::wait_for_saver();
  EXPECT_NE(testing::read_file(state->paths.trash).find(trash_id), std::string::npos);
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(Import, AReplaceStoppedBetweenItsStepsLeavesAPetInTheLibrary) {
  make_pet(src / "fox", "fox", "Fox");
  make_pet(src / "fox2", "fox", "Other fox");
  ASSERT_EQ(run({src / "fox"}).imported, std::vector<std::string>{"l_fox"});
  // The program killed once the new pet is in: nothing after that step runs, nothing is cleaned up.
  struct Killed {};
  // The hook is called between the steps of a replace. Throwing a type local to this test means
  // nothing else can be taken for it, and the exception must pass through `import_pets` uncaught
  // for the next line to hold.
  replace_step_hook = [] { throw Killed{}; };
  EXPECT_THROW(run({src / "fox2"}, ImportPolicy::Replace), Killed);
  // The hook is global, so it is reset before anything else can fail; otherwise the next replace
  // in this process would throw too.
  replace_step_hook = nullptr;
  auto lib = state->library.lock();
  // Stands for the next start of the program, when the library is known only from what is on disk.
  // The lock stays held to the end of the test because `fox` points into the library's map.
  scan_library(*lib, {});
  const LibraryEntry* fox = find_pet(*lib, "l_fox");
  ASSERT_NE(fox, nullptr);
  EXPECT_EQ(fox->display_name, "Other fox");
  // The interrupted replace could not tidy up after itself, so it is the scan that has to leave no
  // staging folder behind.
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(Import, ReplacingWorksWhenThePetsFolderIsOnAnotherFileSystem) {
  // `mkdtemp` writes the chosen name over the six X's, so it needs a mutable string and `tmpl`
  // holds the real path afterwards.
  std::string tmpl = "/dev/shm/tumbleden-pets-XXXXXX";
  if (!::mkdtemp(tmpl.data())) GTEST_SKIP() << "no /dev/shm here";
  const fs::path elsewhere = tmpl;
  // The data folder must exist before `stat` can read its device number and before the `pets` link
  // can be made in it.
  fs::create_directories(home.data_dir());
  struct stat a {}, b {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &a), 0);
  ASSERT_EQ(::stat(home.data_dir().c_str(), &b), 0);
  // With both folders on one device a plain rename would do, and the test would pass without
  // touching the case it is for. The folder just made is removed before skipping.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(elsewhere);
    GTEST_SKIP() << "/dev/shm is on the data folder's file system";
  }
  // The library still uses its usual path, but everything under it now lands on the other file
  // system. The trash stays with the data folder, so moving a pet there crosses devices, where
  // `rename` fails with EXDEV.
  fs::create_directory_symlink(elsewhere, pets_dir());
  make_pet(src / "fox", "fox", "Fox");
  make_pet(src / "fox2", "fox", "Other fox");
  ASSERT_EQ(run({src / "fox"}).imported, std::vector<std::string>{"l_fox"});
  ImportReport r = run({src / "fox2"}, ImportPolicy::Replace);
  // The streamed message is evaluated only when the check fails, so `at(0)` is never reached on an
  // empty list.
  EXPECT_TRUE(r.errors.empty()) << r.errors.at(0).message;
  EXPECT_EQ(r.imported, std::vector<std::string>{"l_fox"});
  Json entries = state->trash.lock()->fields["entries"];
  ASSERT_EQ(entries.size(), 1u);
  const fs::path trashed = state->paths.trash_dir / entries[0]["id"].get<std::string>();
  EXPECT_EQ(Json::parse(testing::read_file(trashed / "pet.json"))["displayName"], "Fox");
  // The sheet is compared as well as the manifest, since a move across devices has to carry the
  // whole folder and not just its first file.
  EXPECT_EQ(testing::read_file(trashed / "spritesheet.png"), v2_sheet());
  EXPECT_EQ(Json::parse(testing::read_file(elsewhere / "fox" / "pet.json"))["displayName"], "Other fox");
  EXPECT_TRUE(staging_left().empty());
  // This folder lies outside the temporary home, so the test removes it itself.
  fs::remove_all(elsewhere);
}

TEST_F(Import, APetIsAnalysedWithoutHoldingTheLibrary) {
  make_pet(src / "fox", "fox", "Fox");
  // The probe tries to take the library lock while a pet is being analysed and records each try. A
  // single `true` means there was one analysis and the lock was free during it, so other users of
  // the library need not wait for a slow sheet.
  testing::LockWhileAnalysing probe(state->library);
  EXPECT_EQ(run({src / "fox"}).imported, std::vector<std::string>{"l_fox"});
  EXPECT_EQ(probe.took, std::vector<bool>{true});
}

TEST_F(Import, APetMovedAsideReachesTheTrashEvenWhenItsReplacementWillNotLoad) {
  // The outcome is built by hand: the old pet has already been moved aside, but the new one failed
  // to load. No files are involved, so this checks only how an outcome is turned into a report and
  // a trash entry.
  AddOutcome outcome;
  outcome.kind = AddOutcome::Kind::Replaced;
  outcome.key = "l_fox";
  outcome.replaced = ReplacedPet{"0123456789abcdef0123456789abcdef", "fox", "Fox"};
  outcome.load_error = LibraryError::invalid("spritesheet is larger than 40 MB");
  ImportReport report;
  // One outcome has two effects here: the load error goes into the report, and the replaced pet is
  // still recorded in the trash. Were the error to end the work early, the old pet's files would
  // lie in the trash with no entry leading to them.
  EXPECT_TRUE(settle_outcome(app, report, "/x/fox.zip", outcome));
  EXPECT_TRUE(report.imported.empty());
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].message, "spritesheet is larger than 40 MB");
  Json entries = state->trash.lock()->fields["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(entries[0]["key"], "l_fox");
}

TEST_F(Import, ReplacingOnlyAZarvoPetHidesItAndTrashesNothing) {
  // A Zarvo pet that exists only as a record, with no folder under the pets folder. It holds the
  // name through its id, `fox`, since its key has nothing in common with `l_fox`.
  LibraryEntry z;
  z.key = "z_0123456789ab";
  z.id = "fox";
  z.display_name = "Zarvo fox";
  z.source = PetSource::Zarvo;
  state->library.lock()->pets[z.key] = z;
  make_pet(src / "fox", "fox", "Fox");
  EXPECT_EQ(run({src / "fox"}).conflicts.at(0).existing_source, PetSource::Zarvo);
  EXPECT_EQ(run({src / "fox"}, ImportPolicy::Replace).imported, std::vector<std::string>{"l_fox"});
  EXPECT_FALSE(find_pet(*state->library.lock(), z.key));
  // Replace takes the Zarvo pet out of the library's record only. None of its files are moved, so
  // there is nothing to list in the trash.
  EXPECT_TRUE(state->trash.lock()->fields["entries"].empty());
}

TEST_F(Import, DroppedFoldersAreOpenedOneLevelDeep) {
  // `pets` has no pet.json of its own, so its subfolders are taken as the pets. `fox` is made
  // first but `l_cat` is reported first: the results follow the names, not the order of creation.
  make_pet(src / "pets" / "fox", "fox", "Fox");
  make_pet(src / "pets" / "cat", "cat", "Cat");
  EXPECT_EQ(run({src / "pets"}).imported, (std::vector<std::string>{"l_cat", "l_fox"}));

  // A folder of loose pictures works too: the extension is matched in any case, and each pet is
  // named after its file, so `b.PNG` becomes `l_b`.
  write_file(src / "images" / "b.PNG", v2_sheet());
  write_file(src / "images" / "a.gif", small_gif());
  EXPECT_EQ(run({src / "images"}).imported, (std::vector<std::string>{"l_a", "l_b"}));

  // An archive inside a dropped folder is not opened. The folder then holds nothing that can be
  // imported, and the single error is about the folder itself, not the zip.
  write_file(src / "zips" / "fox.zip", "PK\x03\x04");
  ImportReport zips = run({src / "zips"});
  ASSERT_EQ(zips.errors.size(), 1u);
  EXPECT_EQ(zips.errors[0].message, "this folder has no pet.json");
}

TEST_F(Import, WhatAPathIsTakenFor) {
  make_pet(src / "fox", "fox", "Fox");
  fs::create_symlink(src / "fox", src / "fox-link");
  fs::create_symlink(src / "fox" / "spritesheet.png", src / "sheet-link.png");
  // Opening a FIFO for reading blocks until someone writes to it, so the import has to recognise
  // one by its type and not by trying to read it.
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);
  const fs::path sock = src / "sock";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `snprintf` keeps the path within the fixed-size `sun_path` and ends it with a zero. The `bind`
  // below is what creates the socket file.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  write_file(src / "pet.zip", "just some text");
  // Two bytes begin like a zip but are too short for the four-byte signature, so the file is
  // judged as the picture its extension claims.
  write_file(src / "tiny.png", "PK");
  write_file(src / "empty" / "readme.txt", "x");
  // The name is not valid UTF-8, so the report can only show a lossy form of it, which the loop
  // below compares with `lossy_utf8`.
  write_file(src / "\xff-bad.png", "nope");
  std::filesystem::create_directories(src / "notes");
  // A manifest can be given directly, under another name and with its extension in capitals; its
  // sheet is then found beside it.
  write_file(src / "notes" / "notes.JSON", manifest_json("notes", "Notes"));
  write_file(src / "notes" / "spritesheet.png", v2_sheet());
  // The contents win over the extension: this is a complete zip called .png, and it is imported as
  // an archive. Its pet is named `zipped`, after the manifest, not `zip` after the file.
  write_file(src / "zip.png",
             testing::zip_bytes({{"pet.json", manifest_json("zipped", "Zipped")}, {"spritesheet.png", v2_sheet(), 0}}));
  // Analysis fails on a sheet whose header is right and whose pixels are not there.
  testing::write_pet(src / "broken", manifest_json("broken", "Broken"), "spritesheet.png",
                     testing::png_header_only(1536, 2288));

  const std::string drop = "drop a .zarvo-pet.zip, a pet folder, a pet.json, a spritesheet or an animated GIF/WebP";
  struct Case {
    fs::path path;
    std::string message;  // empty: imported
  };
  const std::vector<Case> cases = {
      {src / "fox-link", "this is a link to another file or folder; import that instead"},
      {src / "sheet-link.png", "this is a link to another file or folder; import that instead"},
      {src / "fifo", "this isn't a file Tumbleden can read"},
      {sock, "this isn't a file Tumbleden can read"},
      {src / "pet.zip", drop},
      {src / "tiny.png", "this .png file isn't an image"},
      {src / "empty", "this folder has no pet.json"},
      {src / "\xff-bad.png", "this .png file isn't an image"},
      {src / "notes" / "notes.JSON", ""},
      {src / "zip.png", ""},
  };
  for (const Case& c : cases) {
    ImportReport r = run({c.path});
    if (c.message.empty()) {
      EXPECT_EQ(r.imported.size(), 1u) << c.path << (r.errors.empty() ? "" : r.errors[0].message);
      continue;
    }
    // An ASSERT, because the lines after it index `errors[0]`.
    ASSERT_EQ(r.errors.size(), 1u) << c.path;
    EXPECT_EQ(r.errors[0].message, c.message) << c.path;
    EXPECT_EQ(r.errors[0].path, lossy_utf8(c.path.native()));
  }
  ::close(s);
  // Checked outside the table since only the failure matters here, not its wording. The pet fails
  // after staging has begun, so neither its folder nor a staging folder may remain.
  ImportReport broken = run({src / "broken"});
  ASSERT_EQ(broken.errors.size(), 1u);
  EXPECT_FALSE(fs::exists(pets_dir() / "broken"));
  EXPECT_TRUE(staging_left().empty());
  // Nothing was written outside the new pets' folders.
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted before the comparison. Only the two
  // table rows with an empty message may have left a folder.
  for (const auto& e : fs::directory_iterator(pets_dir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes", "zipped"}));
}

TEST_F(Import, TheScanClearsLeftoverStagingFolders) {
  fs::create_directories(pets_dir() / ".staging-1234" / ".tumbleden");
  // This name lacks the hyphen, so it does not match the prefix `.staging-` and must survive. It
  // guards against a match that is too wide and deletes a folder the program did not make.
  fs::create_directories(pets_dir() / ".stagingx");
  fs::create_directories(pets_dir() / ".trash-old");
  scan_library(*state->library.lock(), {});
  EXPECT_FALSE(fs::exists(pets_dir() / ".staging-1234"));
  EXPECT_FALSE(fs::exists(pets_dir() / ".trash-old"));
  EXPECT_TRUE(fs::exists(pets_dir() / ".stagingx"));
}

TEST_F(Import, ANameInAnotherEncodingCanBeDroppedAndItsConflictAnswered) {
  make_pet(src / "fox", "fox", "Fox");
  ASSERT_EQ(run({src / "fox"}).imported, std::vector<std::string>{"l_fox"});
  // The byte 0xFC is not valid UTF-8 here, so the path could not pass through JSON as it stands.
  const fs::path odd = src / "Fuchs_gr\xfcn";  // Latin-1, as an old archive or disk names it
  make_pet(odd, "fox", "Fuchs");
  // Dropped: the shell hands the name over as a token, and the conflict comes back with one.
  const std::string asked = call("import_paths", {{"paths", {path_token(odd.native())}}, {"policy", "ask"}});
  ASSERT_TRUE(asked.starts_with("ok ")) << asked;
  // Drops the three characters of "ok " to get at the JSON.
  const Json conflict = Json::parse(asked.substr(3))["conflicts"].at(0);
  EXPECT_EQ(conflict["path"], path_token(odd.native()));
  EXPECT_TRUE(conflict["path"].get<std::string>().ends_with("/Fuchs_gr%FCn"));
  // The conflict's own path is sent back, as a page would do. The order matters for the names
  // checked below: replace fills `fox` again, so keepboth then finds it taken and makes `fox-2`.
  for (const char* policy : {"replace", "keepboth"}) {
    const std::string answered = call("import_paths", {{"paths", {conflict["path"]}}, {"policy", policy}});
    EXPECT_NE(answered.find(R"("errors":[])"), std::string::npos) << policy << ": " << answered;
  }
  EXPECT_EQ(Json::parse(testing::read_file(pets_dir() / "fox" / "pet.json"))["displayName"], "Fuchs");
  EXPECT_EQ(Json::parse(testing::read_file(pets_dir() / "fox-2" / "pet.json"))["displayName"], "Fuchs");
}

TEST(PathTokens, UTF8PathsAsTheyAreOthersAsFileUrisOfTheirBytes) {
  // Path tokens: UTF-8 paths as they are, others as file URIs of their bytes; both read back.
  const std::pair<std::string, std::string> tokens[] = {
      {"/home/ada/Füchse/fox.zip", "/home/ada/Füchse/fox.zip"},
      {"/d/Fuchs_gr\xfcn", "file:///d/Fuchs_gr%FCn"},
      {"/d/a b%\xff", "file:///d/a%20b%25%FF"},
  };
  // Checks both directions for each pair. In the last one the space becomes %20, the percent sign
  // %25 and the byte 0xFF %FF; a percent sign left alone would be read back as the start of an
  // escape.
  for (const auto& [path, token] : tokens) {
    EXPECT_EQ(path_token(path), token);
    EXPECT_EQ(path_from_token(token), path);
  }
  // `localhost` as the host means this machine, so it is accepted like an empty host.
  EXPECT_EQ(path_from_token("file://localhost/d/x%FC"), "/d/x\xfc");
  // Tokens that cannot be turned into a local path come back unchanged: another host, a broken
  // escape, a relative path, and a scheme with nothing after it.
  for (const char* kept : {"file://host/d", "file:///d/%g", "relative", "file:"}) EXPECT_EQ(path_from_token(kept), kept);
}

TEST_F(Import, AKeptCopyOfALongIdGetsAnIdThatReadsBackAsItself) {
  const std::string id(64, 'a');
  make_pet(src / "long", id, "Long");
  ASSERT_EQ(run({src / "long"}).imported, std::vector<std::string>{"l_" + id});
  // The copy's id stays within 64 characters: the 64 a's are cut to 62 to make room for "-2", and
  // the next copy is cut the same way and gets "-3".
  for (const std::string& want : {std::string(62, 'a') + "-2", std::string(62, 'a') + "-3"}) {
    ImportReport r = run({src / "long"}, ImportPolicy::KeepBoth);
    ASSERT_EQ(r.imported, std::vector<std::string>{"l_" + want}) << (r.errors.empty() ? "" : r.errors[0].message);
    // Looks up the loaded entry and not just the key, since an id that was too long could be
    // changed on reading and no longer match its folder.
    EXPECT_EQ(find_pet(*state->library.lock(), "l_" + want)->id, want);
  }
  // An id whose cut ends in a hyphen loses it.
  const std::string hyphened = std::string(61, 'b') + "-cc";
  // This id is 64 characters long. Cut to 62 it is 61 b's and a hyphen; the hyphen is dropped
  // before "-2" is added, so the result has one hyphen, not two.
  make_pet(src / "hyphened", hyphened, "Hyphened");
  ASSERT_EQ(run({src / "hyphened"}).imported.size(), 1u);
  EXPECT_EQ(run({src / "hyphened"}, ImportPolicy::KeepBoth).imported,
            std::vector<std::string>{"l_" + std::string(61, 'b') + "-2"});
}

TEST_F(Import, ImportsWaitTheirTurnInOneLine) {
  make_pet(src / "fox", "fox", "Fox");
  make_pet(src / "cat", "cat", "Cat");
  // Work meant for the pool is held back until `run_deferred`, so the test can look at what is
  // queued before any of it runs.
  app.defer_blocking = true;
  std::vector<std::string> answers;
  const Command* command = nullptr;
  for (const Command& c : command_table())
    if (c.name == "import_paths") command = &c;
  ASSERT_NE(command, nullptr);
  for (const char* name : {"fox", "cat"}) {
    shell::Invoke call;
    call.command = "import_paths";
    call.args = Json{{"paths", {(src / name).string()}}, {"policy", "ask"}};
    call.window = "manager";
    // Each reply is appended to `answers`, so the list shows the order of the replies as well as
    // their text.
    call.reply = shell::Reply([&answers](bool ok, std::string v) { answers.push_back((ok ? "ok " : "err ") + v); });
    run_command(*command, app, state, call);
  }
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(app.deferred_count(), 1u) << "one task for both, not one each on the pool";
  app.run_deferred();
  EXPECT_EQ(answers, (std::vector<std::string>{R"(ok {"imported":["l_fox"],"errors":[],"conflicts":[]})",
                                                R"(ok {"imported":["l_cat"],"errors":[],"conflicts":[]})"}));
  // The line is free again: the next import takes a new task.
  EXPECT_EQ(call("import_dialog", {{"folder", false}}), "");
  // The count is one again, so the finished task did not stay behind and the new import was not
  // added to a line that nobody works through.
  EXPECT_EQ(app.deferred_count(), 1u);
  app.run_deferred();
}

TEST_F(Import, TheCommands) {
  // Policy names are matched exactly: "Ask" with a capital is refused, even with no paths to
  // import.
  EXPECT_TRUE(call("import_paths", {{"paths", Json::array()}, {"policy", "Ask"}}).starts_with("err "));
  EXPECT_EQ(call("import_paths", {{"paths", Json::array()}, {"policy", "ask"}}),
            R"(ok {"imported":[],"errors":[],"conflicts":[]})");
  make_pet(src / "fox", "fox", "Fox");
  // With no clash, keepboth changes nothing about the name: the pet is `l_fox`, with no number
  // added.
  EXPECT_EQ(call("import_paths", {{"paths", {(src / "fox").string()}}, {"policy", "keepboth"}}),
            R"(ok {"imported":["l_fox"],"errors":[],"conflicts":[]})");

  app.clear();
  auto manager = app.add_window("manager");
  // Nothing was chosen in the dialog, so the answer is an empty report, and the next line checks
  // that the page is not told of a change.
  EXPECT_EQ(call("import_dialog", {{"folder", false}}), R"(ok {"imported":[],"errors":[],"conflicts":[]})");
  EXPECT_TRUE(app.events_named("library-changed").empty());
  ASSERT_TRUE(dialogs->asked);
  EXPECT_EQ(dialogs->asked->title, "Import pets");
  EXPECT_EQ(dialogs->asked->parent, manager) << "the dialog opens over the manager";
  EXPECT_EQ(dialogs->asked->mode, shell::OpenMode::Files);
  EXPECT_EQ(dialogs->asked->filters.at(0).name, "Pets (zip, pet.json, spritesheet, GIF)");
  dialogs->answer = {(src / "fox").string(), "relative/not-a-path"};
  // `fox` is already in the library and the dialog imports with the Ask policy, so choosing it
  // again has to come back as a conflict.
  const std::string chosen = call("import_dialog", {{"folder", true}});
  EXPECT_EQ(dialogs->asked->mode, shell::OpenMode::Folder);
  EXPECT_NE(chosen.find(R"("conflicts":[{"path":)"), std::string::npos) << chosen;
}

TEST_F(Import, TheDialogAnswersOnlyAfterTheImportRanOnThePool) {
  app.defer_blocking = true;
  dialogs->answer = {};
  const std::string before = call("import_dialog", {{"folder", false}});
  EXPECT_EQ(before, "") << "answered while the work still waits for the pool";
  app.run_deferred();
}

// ---- starter pets ----------------------------------------------------------------------------------

class Starters : public Import {
 protected:
  // The base set-up runs first. The override then points at a folder in the temporary home, so
  // these tests see two small starters in place of the real ones; `TearDown` clears it again.
  void SetUp() override {
    Import::SetUp();
    resources = home.root() / "app";
    make_pet(starters() / "alpha", "alpha", "Alpha");
    make_pet(starters() / "beta", "beta", "Beta");
    shell::set_resource_dir_override(resources);
  }
  // The override names the folder that holds `resources`, not the starters folder itself, hence
  // the two further levels.
  fs::path starters() { return resources / "resources" / "starters"; }
  fs::path resources;
};

TEST_F(Starters, ImportOnceThenNothing) {
  ImportReport r = import_starters(app);
  EXPECT_EQ(r.imported, (std::vector<std::string>{"l_alpha", "l_beta"}));
  EXPECT_TRUE(r.errors.empty());
  // Starters already in the library are passed over in silence, giving neither a conflict nor an
  // error, so the command can be repeated without harm.
  EXPECT_EQ(call("add_starters"), R"(ok {"imported":[],"errors":[],"conflicts":[]})");
}

// Starter pets take their turn in the import line like any other import.
TEST_F(Starters, WaitInTheImportLine) {
  make_pet(src / "fox", "fox", "Fox");
  app.defer_blocking = true;
  const std::string dropped = call("import_paths", {{"paths", {(src / "fox").string()}}, {"policy", "ask"}});
  const std::string asked = call("add_starters");
  // Three imports by three routes: dropped paths, the command and the first run. None may run yet,
  // and together they must have queued only one task.
  import_starters_first_run(app, false);
  EXPECT_EQ(dropped, "");
  EXPECT_EQ(asked, "") << "answered before its turn";
  EXPECT_TRUE(state->library.lock()->pets.empty());
  EXPECT_EQ(app.deferred_count(), 1u) << "one task for the line";
  app.run_deferred();
  auto library = state->library.lock();
  for (const char* key : {"l_fox", "l_alpha", "l_beta"}) EXPECT_TRUE(library->pets.contains(key)) << key;
}

TEST_F(Starters, WhatStandsInTheirWay) {
  // The name `alpha` is taken by something that is not a pet, so the starter can neither be added
  // nor counted as already there.
  write_file(pets_dir() / "alpha", "a plain file");
  // Overwrites the `beta` made in `SetUp` with a sheet that has a header but no pixels, so its
  // analysis fails.
  testing::write_pet(starters() / "beta", manifest_json("beta", "Beta"), "spritesheet.png",
                     testing::png_header_only(1536, 2288));
  LibraryEntry z;
  z.key = "z_0123456789ab";
  // A Zarvo pet with this id takes the name `gamma`, yet it is not the starter itself, so the
  // starter still comes in, as `gamma-2`.
  z.id = "gamma";
  z.source = PetSource::Zarvo;
  state->library.lock()->pets[z.key] = z;
  make_pet(starters() / "gamma", "gamma", "Gamma");
  ImportReport r = import_starters(app);
  EXPECT_EQ(r.imported, std::vector<std::string>{"l_gamma-2"});
  ASSERT_EQ(r.errors.size(), 2u);
  // The path is empty and the message names the pet by its display name.
  EXPECT_EQ(r.errors[0].path, "");
  EXPECT_EQ(r.errors[0].message, "Couldn't read the Alpha starter pet already in your pets folder.");
  EXPECT_EQ(r.errors[1].message, "Couldn't add the Beta starter pet.");
}

TEST_F(Starters, AFirstRunWithoutResourcesLeavesOneNoticeAndBringsNoneOut) {
  // The folder does not exist, so no starters can be found. The `true` below asks for a pet to be
  // brought out, and with nothing imported there must be no window.
  shell::set_resource_dir_override(home.root() / "nowhere");
  import_starters_first_run(app, true);
  EXPECT_EQ(pending_notices(),
            std::vector<std::string>{"Couldn't find the starter pets that come with Tumbleden. Reinstalling Tumbleden "
                                     "should bring them back."});
  EXPECT_TRUE(state->pet_windows.lock()->empty());
}

TEST_F(Starters, AFirstRunBringsTheFirstImportedOutOnlyWhenAsked) {
  import_starters_first_run(app, false);
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  // Alpha is removed both from disk and from the record, so the second run imports it alone while
  // beta is already there. The pet brought out is thus the first one imported in that run.
  fs::remove_all(pets_dir() / "alpha");
  state->library.lock()->pets.erase("l_alpha");
  import_starters_first_run(app, true);
  std::vector<Instance> out = snapshot_instances(*state);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].pet_key, "l_alpha");
  EXPECT_FALSE(app.events_named("instances-changed").empty());
}

// The pets that ship: their folders are their ids, and their sheets are zarvo v2 sheets of the
// right frame counts, drawn with alpha 0 or 255 only.
TEST(ShippedStarters, AreWholeAndLoad) {
  const fs::path root = fs::path(TUMBLEDEN_SOURCE_DIR) / "resources" / "starters";
  // Expected frame counts, one for each row of the sheet from the top; all the shipped pets must
  // match the same list.
  const std::vector<std::uint32_t> frames = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  int count = 0;
  testing::TempHome home;
  for (const fs::path& folder : list_pet_folders(root)) {
    ++count;
    LibResult<PetManifest> m = parse_manifest(testing::read_file(folder / "pet.json"));
    ASSERT_TRUE(m) << folder;
    // The id must equal the folder name.
    EXPECT_EQ(m->id, folder.filename().string());
    EXPECT_EQ(m->version, 2);
    EXPECT_EQ(m->run_facing, Facing::Right);
    const std::string sheet = testing::read_file(folder / "spritesheet.png");
    Result<RgbaImage> img = decode_sheet_rgba(sheet, SheetFormat::Png);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 1536u);
    ASSERT_EQ(img->height, 2288u);
    // Pixels are four bytes with alpha last, so the loop starts at 3 and steps by 4. An ASSERT
    // stops at the first bad pixel and does not report thousands.
    for (std::size_t i = 3; i < img->pixels.size(); i += 4) ASSERT_TRUE(img->pixels[i] == 0 || img->pixels[i] == 255);
    // The analysis cache goes to the temporary home, so running the test writes nothing into the
    // source tree.
    LibResult<LibraryEntry> e =
        load_pet(folder, home.root() / folder.filename() / "cache", "l_" + m->id, PetSource::Library);
    ASSERT_TRUE(e) << e.error().text;
    ASSERT_EQ(e->rows.size(), frames.size());
    for (std::size_t r = 0; r < frames.size(); ++r) EXPECT_EQ(e->rows[r].frames, frames[r]) << folder << " row " << r;
  }
  // Without the count, an empty or misplaced starters folder would skip the loop and let the test
  // pass.
  EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace tumbleden::library
