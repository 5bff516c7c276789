/*
 * Checks the repairs and decisions made at start-up against real files in temporary folders, with
 * no app or window involved. The trash checks edit the Json book they are given and return whether
 * it changed, which tells the caller if a save is due. The update tests follow the data from text
 * to Book, from version text to SemVer, and from both to the news to show. Nearly all of it is
 * tables, where one loop runs each row and prints the input when a row fails. Where a file is
 * written through the saver, the test has to wait for it before reading.
 */
#include "app/setup_repairs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "trash/moves.hpp"
#include "updates/update.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::LogCapture;
using testing::read_file;
using testing::TempHome;
using testing::write_file;


// ---- trash ------------------------------------------------------------------------------------

class SetupTrash : public ::testing::Test {
 protected:
  fs::path trash() const { return home_.root() / "trash"; }
  // Leaving the manifest out gives a folder with no pet.json, which is a different case from one
  // whose pet.json can't be read.
  void folder(const std::string& name, std::optional<std::string> manifest = std::nullopt) {
    fs::create_directories(trash() / name);
    if (manifest) write_file(trash() / name / "pet.json", *manifest);
  }
  // Carries the few fields the check needs, not the full set that an adopted entry gets.
  static Json entry(const char* id, const char* source) {
    return Json{{"id", id}, {"key", "k"}, {"name", "n"}, {"source", source}, {"deletedAt", 5u}};
  }
  // Throws if an id isn't a string, so it is of use only after the check has dropped such entries.
  static std::vector<std::string> ids(const Json& book) {
    std::vector<std::string> out;
    for (const Json& e : book["entries"]) out.push_back(e["id"].get<std::string>());
    return out;
  }

  TempHome home_;
};

// A library entry stays if its folder is there; a zarvo entry needs no folder, but its id must
// still be a plain folder name.
TEST_F(SetupTrash, KeepsEntriesWithAFolderAndZarvoEntries) {
  folder("kept");
  fs::create_directories(home_.root() / "elsewhere");
  fs::create_directory_symlink(home_.root() / "elsewhere", trash() / "linked");
  // An entry that names the link is kept, yet the first row shows that the link is never adopted
  // by itself. Ids such as "..", "a/b" and the empty one would lead out of the trash or to the
  // trash itself, so those entries go. An id that is a number and an entry that isn't an object go
  // too.
  const struct {
    std::vector<Json> entries;
    std::vector<std::string> kept;
    bool changed;
  } rows[] = {
      {{entry("kept", "library"), entry("zarvo-1", "zarvo")}, {"kept", "zarvo-1"}, false},
      {{entry("gone", "library"), entry("kept", "library")}, {"kept"}, true},
      {{entry("linked", "library")}, {"linked", "kept"}, true},  // the folder "kept" is adopted
      {{entry("..", "zarvo"), entry("a/b", "zarvo"), entry("", "zarvo"), entry("kept", "library")}, {"kept"}, true},
      {{Json{{"id", 7}, {"source", "zarvo"}}, Json("junk"), entry("kept", "library")}, {"kept"}, true},
  };
  for (const auto& row : rows) {
    Json book = Json{{"entries", row.entries}};
    EXPECT_EQ(check_trash_at_start(book, trash(), 100), row.changed) << book.dump();
    EXPECT_EQ(ids(book), row.kept) << book.dump();
  }
}

// A folder that no entry names gets a new entry built from its pet.json. The id and the display
// name are judged separately, and each falls back to the folder's name.
TEST_F(SetupTrash, AdoptsFoldersNoEntryNames) {
  const struct {
    const char* folder;
    std::optional<std::string> manifest;
    const char* pet;  // the pet's folder name in the library
    const char* name;
  } rows[] = {
      {"f1", R"({"id":"sprout","displayName":"Sprout"})", "sprout", "Sprout"},
      {"f2", std::nullopt, "f2", "f2"},
      {"f3", R"({"id":"a/b","displayName":7})", "f3", "f3"},
      {"f4", "not json", "f4", "f4"},
      {"f5", R"(["sprout"])", "f5", "f5"},
      {"f6", R"({"id":"a\u0000b","displayName":"Nul"})", "f6", "Nul"},
  };
  for (const auto& row : rows) {
    folder(row.folder, row.manifest);
    Json book = Json{{"entries", Json::array()}};
    ASSERT_TRUE(check_trash_at_start(book, trash(), 1700000000)) << row.folder;
    ASSERT_EQ(book["entries"].size(), 1u);
    // The time passed to the check becomes deletedAt, and the key is "l_" plus the pet's folder.
    // What can't be known from the folder is written as null, and worn as an empty list, so that
    // an adopted entry has every field.
    const Json expected = {{"id", row.folder},         {"key", std::string("l_") + row.pet},
                           {"name", row.name},         {"source", "library"},
                           {"deletedAt", 1700000000u}, {"folder", row.pet},
                           {"collection", nullptr},    {"scale", nullptr},
                           {"lane", nullptr},          {"hero", nullptr},
                           {"worn", Json::array()},    {"rebirths", nullptr}};
    EXPECT_EQ(book["entries"][0], expected) << row.folder;
    EXPECT_EQ(book["entries"][0].dump(), expected.dump()) << "key order";
    // Removed so that the next row's check finds one folder and adds one entry.
    fs::remove_all(trash() / row.folder);
  }
}

// Adoption is for real folders without an entry: a loose file, a link and a folder already named
// all leave the book untouched.
TEST_F(SetupTrash, IgnoresFilesLinksAndNamedFolders) {
  folder("named");
  write_file(trash() / "loose.txt", "x");
  fs::create_directories(home_.root() / "elsewhere");
  fs::create_directory_symlink(home_.root() / "elsewhere", trash() / "link");
  Json book = Json{{"entries", Json::array({entry("named", "library")})}};
  const Json before = book;
  EXPECT_FALSE(check_trash_at_start(book, trash(), 100));
  EXPECT_EQ(book, before);

  Json empty = Json{{"entries", Json::array()}};
  // A trash folder that doesn't exist yet counts as empty, not as an error.
  EXPECT_FALSE(check_trash_at_start(empty, home_.root() / "no-such-folder", 100));
  EXPECT_EQ(empty["entries"], Json::array());
}

// "..." is a name like others, since only "." and ".." have a meaning of their own, and a
// backslash is an ordinary character on Linux.
TEST(SetupTrashNames, PlainFolderNames) {
  const struct {
    std::string name;
    bool plain;
  } rows[] = {
      {"pet", true},  {"a b\\c", true}, {"...", true},
      {"", false},    {".", false},     {"..", false},
      {"a/b", false}, {"/", false},     {std::string("a\0b", 3), false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_plain_folder_name(row.name), row.plain) << row.name;
}

// ---- launch -----------------------------------------------------------------------------------

TEST(SetupFirstRun, LooksForSettingsTheirBackupAndSetAsideCopies) {
  // A backup or a set-aside copy proves an earlier run even when settings.json itself is gone. A
  // leftover .tmp file proves nothing, and "xsettings.unreadable-1.json" shows that the name must
  // match from its first letter.
  const struct {
    std::vector<std::string> files;
    bool first_run;
  } rows[] = {
      {{}, true},
      {{"settings.json"}, false},
      {{"settings.json.bak"}, false},
      {{"settings.unreadable-1700000000.json"}, false},
      {{"settings.json.tmp", "other.json", "xsettings.unreadable-1.json"}, true},
  };
  for (const auto& row : rows) {
    TempHome home;
    const fs::path config = home.root() / "config-dir";
    fs::create_directories(config);
    for (const auto& name : row.files) write_file(config / name, "{}");
    EXPECT_EQ(is_first_run(config), row.first_run) << ::testing::PrintToString(row.files);
  }
  TempHome home;
  // A missing folder is a first run as well, and no error.
  EXPECT_TRUE(is_first_run(home.root() / "missing"));
}

TEST(SetupLaunch, CollectsExistingPathsAndTheAutostartFlag) {
  TempHome home;
  const fs::path cwd = home.root() / "cwd";
  write_file(cwd / "pet.zip", "x");
  const fs::path absolute = home.root() / "elsewhere" / "sheet.png";
  write_file(absolute, "x");
  // The first argument is the program's own name, so a row holding nothing else gives no path even
  // though that file exists. Relative names are looked up in the given working folder; options and
  // missing files are dropped. "--autostart=yes" isn't the flag, which must match whole.
  const struct {
    std::vector<std::string> args;
    std::vector<fs::path> paths;
    bool autostart;
  } rows[] = {
      {{"tumbleden", "--autostart", absolute.string()}, {absolute}, true},
      {{"tumbleden", "pet.zip"}, {cwd / "pet.zip"}, false},
      {{"tumbleden", "-", "--quest", "missing.zip", "pet.zip"}, {cwd / "pet.zip"}, false},
      {{"tumbleden", "--autostart=yes"}, {}, false},
      {{absolute.string()}, {}, false},
      {{}, {}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(launch_paths(row.args, cwd), row.paths) << ::testing::PrintToString(row.args);
    EXPECT_EQ(has_autostart(row.args), row.autostart) << ::testing::PrintToString(row.args);
  }
}

// ---- update news ------------------------------------------------------------------------------

TEST(UpdateBook, ReadsTheObjectAndArrayForms) {
  // Missing fields take their defaults in both forms, so {} and [] read as an empty seen and
  // false. Null, a wrong type, a repeated field, a third array element, text after the end and an
  // empty file are all refused. White space around the value is fine.
  const struct {
    const char* bytes;
    bool ok;
    const char* seen;
    bool reopen;
  } rows[] = {
      {R"({"seen":"0.7.0","reopen":true})", true, "0.7.0", true},
      {R"({"reopen":true,"other":[1],"seen":"0.7.0"})", true, "0.7.0", true},
      {R"({})", true, "", false},
      {R"(["0.7.0"])", true, "0.7.0", false},
      {R"(["0.7.0",true])", true, "0.7.0", true},
      {R"([])", true, "", false},
      {" \r\n\t{\"seen\":\"\"} \n", true, "", false},
      {R"({"seen":null})", false, "", false},
      {R"({"reopen":1})", false, "", false},
      {R"({"seen":"a","seen":"b"})", false, "", false},
      {R"(["0.7.0",true,3])", false, "", false},
      {R"("0.7.0")", false, "", false},
      {R"({"seen":"0.7.0"} x)", false, "", false},
      {"", false, "", false},
  };
  for (const auto& row : rows) {
    Result<Book> book = parse_update_file(row.bytes);
    ASSERT_EQ(book.ok(), row.ok) << row.bytes;
    // A refused text has no book to look at.
    if (!book) continue;
    EXPECT_EQ(book->seen(), row.seen) << row.bytes;
    EXPECT_EQ(book->reopen(), row.reopen) << row.bytes;
  }
}

TEST(UpdateBook, IsWrittenWithSeenThenReopen) {
  TempHome home;
  const fs::path path = home.data_dir() / "update.json";
  // Read from the short array form and written as an object, with reopen spelled out although the
  // source didn't give it.
  write_update_file(path, parse_update_file(R"(["0.7.1"])").value());
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_EQ(read_file(path), "{\n  \"seen\": \"0.7.1\",\n  \"reopen\": false\n}");
}

TEST(UpdateSemver, ReadsOnlySemanticVersions) {
  // A number in the pre-release part may not start with a zero, so "-01" fails while "-0" passes;
  // the build part has no such rule, as "001" shows. 18446744073709551616 is one more than 64 bits
  // can hold.
  const struct {
    const char* text;
    bool ok;
  } rows[] = {
      {"1.2.3", true},
      {"0.0.0", true},
      {"1.2.3-0", true},
      {"1.2.3-alpha.1+build.001", true},
      {"1.2.3+exp.sha-5114f85", true},
      {"1.2.3-x-y.z", true},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.2.3-01", false},
      {"v1.2.3", false},
      {" 1.2.3", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3+a_b", false},
      {"", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_semver(row.text).has_value(), row.ok) << row.text;
}

TEST(UpdateSemver, OrdersByPrecedenceThenBuild) {
  // Each is lower than the next.
  const char* chain[] = {"1.0.0-9",       "1.0.0-99999999999999999999",
                         "1.0.0-a",       "1.0.0-alpha",
                         "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",    "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",         "1.0.0+2",
                         "1.0.0+10",      "1.0.0+10.a",
                         "1.0.0+a",       "1.0.1",
                         "1.1.0",         "2.0.0"};
  // Each neighbouring pair is compared both ways round, so an order that holds in one direction
  // only would fail.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    const SemVer lower = parse_semver(chain[i]).value(), higher = parse_semver(chain[i + 1]).value();
    EXPECT_TRUE(compare_semver(lower, higher) < 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(compare_semver(higher, lower) > 0) << chain[i + 1] << " > " << chain[i];
  }
  // Precedence leaves the build out, so these two are equal here though compare_semver tells them
  // apart.
  EXPECT_TRUE(semver_precedence(parse_semver("1.0.0+a").value(), parse_semver("1.0.0").value()) == 0);
  EXPECT_TRUE(compare_semver(parse_semver("1.0.0-rc.1+b").value(), parse_semver("1.0.0-rc.1+b").value()) == 0);
}

// The running version is 0.7.1 in every row. News is due when the version last seen ranks below
// it, and the book keeps that old version. An equal or newer one gives none, and so does text that
// isn't a version.
TEST(UpdateNews, SettlesNewsAndTheBook) {
  const struct {
    const char* seen;
    bool reopen;
    bool first_run;
    std::optional<std::string> news;
    const char* new_seen;
    bool save;
  } rows[] = {
      {"0.7.0", false, false, "0.7.0", "0.7.0", false},
      {"0.7.0", true, false, "0.7.0", "0.7.0", true},
      {"0.7.0", false, true, "0.7.0", "0.7.0", false},
      {"0.7.1-beta.1", false, false, "0.7.1-beta.1", "0.7.1-beta.1", false},
      {"0.7.1", false, false, std::nullopt, "0.7.1", false},
      {"0.7.1+build.5", false, false, std::nullopt, "0.7.1+build.5", false},
      {"0.8.0", true, false, std::nullopt, "0.8.0", true},
      {"not a version", false, false, std::nullopt, "not a version", false},
      {"", false, true, std::nullopt, "0.7.1", true},
      {"", false, false, "", "", false},
      {"", true, false, "", "", true},
  };
  for (const auto& row : rows) {
    const UpdateNews got = settle_update_news(Book(row.seen, row.reopen), "0.7.1", row.first_run);
    EXPECT_EQ(got.news, row.news) << row.seen << " " << row.reopen << row.first_run;
    EXPECT_EQ(got.book.seen(), row.new_seen) << row.seen;
    // The request to reopen is used up: the book always loses it, and reopen_at_start hands it on
    // for this one start.
    EXPECT_FALSE(got.book.reopen());
    EXPECT_EQ(got.save, row.save) << row.seen << " " << row.reopen << row.first_run;
    EXPECT_EQ(got.reopen_at_start, row.reopen);
  }
}

// A region's default applies when the text that was really loaded has no water in it. Looking at
// the damaged file instead would be misleading.
TEST(SetupSettings, WaterByRegionLooksAtTheTextThatWasLoaded) {
  const char* kWater = R"({"water":{"goalMl":3000,"glassMl":300,"bottleMl":600}})";
  struct Case {
    const char* what;
    bool metric;
    const char* file;    // nullptr: none
    const char* backup;  // nullptr: none
    std::uint32_t goal;
  };
  // In the fifth row the broken file mentions water, but the backup is what loads and it has none,
  // so the US goal of 1893 applies. In the last row the backup brings its own 3000, which stays.
  const Case cases[] = {
      {"never saved, US", false, nullptr, nullptr, 1893},
      {"never saved, metric", true, nullptr, nullptr, 2000},
      {"saved without water", false, R"({"theme":"dark"})", nullptr, 1893},
      {"saved water stays", false, kWater, nullptr, 3000},
      {"damaged file names water, its backup does not", false, R"({"water": )", R"({"theme":"dark"})", 1893},
      {"damaged file, the backup's water stays", false, R"({"theme": )", kWater, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    const fs::path file = home.config_dir() / "settings.json";
    if (c.file) write_file(file, c.file);
    if (c.backup) write_file(persist::backup_path_of(file), c.backup);
    Settings s = load_settings_file(file, c.metric);
    EXPECT_EQ(s.water.goal_ml, c.goal);
    // The glass follows the region together with the goal, so 1893 must come with 237.
    if (c.goal == 1893) { EXPECT_EQ(s.water.glass_ml, 237u); }
  }
}

}  // namespace
}  // namespace tumbleden
