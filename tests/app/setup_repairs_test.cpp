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
#include "updates/update.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::LogCapture;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

Json parse(const std::string& text) { return Json::parse(text); }

buddy::ClockSnapshot clock_on(const char* day) {
  buddy::ClockSnapshot c;
  c.day = day;
  return c;
}

// ---- habits: today is 2026-01-10, so the oldest day kept is 2021-01-06 --------------------------

TEST(SetupHabits, RepairsEachHabit) {
  const struct {
    const char* what;
    const char* habit;
    const char* repaired;
  } rows[] = {
      {"old, zero and undated log entries go; the cutoff day and later days stay",
       R"({"id":1,"name":"Read","created":"2025-01-01","plans":[{"from":"2025-01-01","schedule":{"kind":"daily"},"target":2}],
           "log":{"2021-01-05":3,"2021-01-06":1,"2025-03-01":0,"yesterday":4,"2026-02-01":5}})",
       R"({"id":1,"name":"Read","created":"2025-01-01","plans":[{"from":"2025-01-01","schedule":{"kind":"daily"},"target":2}],
           "log":{"2021-01-06":1,"2026-02-01":5}})"},
      {"counts that are no 16-bit count go, as does a log that is no map",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"log":{"2025-01-02":70000,"2025-01-03":-1,"2025-01-04":"2","2025-01-05":2.5,"2025-01-06":65535}})",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"log":{"2025-01-06":65535}})"},
      {"a log of the wrong kind is emptied",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"log":[1,2]})",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"log":{}})"},
      {"old and undated rest days go",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"rests":["2021-01-05","2021-01-06","x",5,"2027-01-01"]})",
       R"({"id":1,"created":"2025-01-01","plans":[{"from":"2025-01-01"}],"rests":["2021-01-06","2027-01-01"]})"},
      {"the only plan is undated: one daily plan from created",
       R"({"id":1,"created":"2025-06-01","plans":[{"from":"soon","schedule":{"kind":"weekly","times":3},"target":4}]})",
       R"({"id":1,"created":"2025-06-01","plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":1}]})"},
      {"no created and no plans: both from today", R"({"id":4,"name":"Walk"})",
       R"({"id":4,"name":"Walk","created":"2026-01-10","plans":[{"from":"2026-01-10","schedule":{"kind":"daily"},"target":1}]})"},
      {"plans of the wrong kind count as none", R"({"id":1,"created":"2024-02-30","plans":"daily"})",
       R"({"id":1,"created":"2026-01-10","plans":[{"from":"2026-01-10","schedule":{"kind":"daily"},"target":1}]})"},
      {"dated plans sorted by from, equal ones in their order",
       R"({"id":1,"created":"2024-01-01","plans":[{"from":"2024-03-01","target":1},{"from":"nope"},{"from":"2024-01-01","target":2},{"from":"2024-01-01","target":3},7]})",
       R"({"id":1,"created":"2024-01-01","plans":[{"from":"2024-01-01","target":2},{"from":"2024-01-01","target":3},{"from":"2024-03-01","target":1}]})"},
  };
  for (const auto& row : rows) {
    Json book = Json::object();
    book["habits"] = Json::array({parse(row.habit)});
    book["nextId"] = 9;
    repair_habits(book, clock_on("2026-01-10"));
    EXPECT_EQ(book["habits"][0], parse(row.repaired)) << row.what;
  }
}

TEST(SetupHabits, TodayIsTheLaterOfSeenAndTheClock) {
  const struct {
    const char* seen;  // nullptr: absent
    const char* clock;
    const char* today;
  } rows[] = {
      {"2026-02-01", "2026-01-10", "2026-02-01"}, {"2025-12-01", "2026-01-10", "2026-01-10"},
      {"", "2026-01-10", "2026-01-10"},           {"someday", "2026-01-10", "2026-01-10"},
      {nullptr, "2026-01-10", "2026-01-10"},
  };
  for (const auto& row : rows) {
    Json book = parse(R"({"habits":[{"id":0}]})");
    if (row.seen) book["seen"] = row.seen;
    repair_habits(book, clock_on(row.clock));
    EXPECT_EQ(book["habits"][0]["created"], row.today) << (row.seen ? row.seen : "(absent)");
  }
}

TEST(SetupHabits, NextIdStaysAboveEveryId) {
  const struct {
    const char* book;
    std::optional<std::uint64_t> next_id;
  } rows[] = {
      {R"({"nextId":2,"habits":[{"id":0},{"id":5}]})", 6},
      {R"({"nextId":2,"habits":[{"id":4294967295}]})", 4294967295},
      {R"({"nextId":2,"habits":[{"id":5000000000}]})", 4294967295},
      {R"({"nextId":10,"habits":[{"id":3}]})", 10},
      {R"({"habits":[{"id":4}]})", 5},
      {R"({"nextId":2,"habits":[{"name":"no id"}]})", 2},
      {R"({"nextId":"x","habits":[{"name":"no id"}]})", 1},
      {R"({"nextId":7,"habits":[]})", 7},
      {R"({"habits":[]})", std::nullopt},
      {R"({"nextId":7})", 7},
  };
  for (const auto& row : rows) {
    Json book = parse(row.book);
    repair_habits(book, clock_on("2026-01-10"));
    if (row.next_id) {
      EXPECT_EQ(book["nextId"], *row.next_id) << row.book;
    } else {
      EXPECT_FALSE(book.contains("nextId")) << row.book;
    }
  }
}

TEST(SetupHabits, LeavesWhatItDoesNotNameAlone) {
  const Json before = parse(R"({"seen":"2026-01-01","craft":{"nextId":3},"habits":{"oops":1},"extra":[1]})");
  Json book = before;
  repair_habits(book, clock_on("2026-01-10"));
  EXPECT_EQ(book, before);
}

// ---- trash ------------------------------------------------------------------------------------

class SetupTrash : public ::testing::Test {
 protected:
  fs::path trash() const { return home_.root() / "trash"; }
  void folder(const std::string& name, std::optional<std::string> manifest = std::nullopt) {
    fs::create_directories(trash() / name);
    if (manifest) write_file(trash() / name / "pet.json", *manifest);
  }
  static Json entry(const char* id, const char* source) {
    return Json{{"id", id}, {"key", "k"}, {"name", "n"}, {"source", source}, {"deletedAt", 5u}};
  }
  static std::vector<std::string> ids(const Json& book) {
    std::vector<std::string> out;
    for (const Json& e : book["entries"]) out.push_back(e["id"].get<std::string>());
    return out;
  }

  TempHome home_;
};

TEST_F(SetupTrash, KeepsEntriesWithAFolderAndZarvoEntries) {
  folder("kept");
  fs::create_directories(home_.root() / "elsewhere");
  fs::create_directory_symlink(home_.root() / "elsewhere", trash() / "linked");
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
    EXPECT_EQ(reconcile_trash(book, trash(), 100), row.changed) << book.dump();
    EXPECT_EQ(ids(book), row.kept) << book.dump();
  }
}

TEST_F(SetupTrash, AdoptsFoldersNoEntryNames) {
  const struct {
    const char* folder;
    std::optional<std::string> manifest;
    const char* pet;  // the pet's folder name in the library
    const char* name;
  } rows[] = {
      {"f1", R"({"id":"sprout","displayName":"Sprout"})", "sprout", "Sprout"},
      {"f2", std::nullopt, "f2", ""},
      {"f3", R"({"id":"a/b","displayName":7})", "f3", ""},
      {"f4", "not json", "f4", ""},
      {"f5", R"(["sprout"])", "f5", ""},
  };
  for (const auto& row : rows) {
    folder(row.folder, row.manifest);
    Json book = Json{{"entries", Json::array()}};
    ASSERT_TRUE(reconcile_trash(book, trash(), 1700000000)) << row.folder;
    ASSERT_EQ(book["entries"].size(), 1u);
    const Json expected = {{"id", row.folder},         {"key", std::string("l_") + row.pet},
                           {"name", row.name},         {"source", "library"},
                           {"deletedAt", 1700000000u}, {"folder", row.pet},
                           {"collection", nullptr},    {"scale", nullptr},
                           {"lane", nullptr},          {"hero", nullptr},
                           {"worn", Json::array()},    {"rebirths", 0u}};
    EXPECT_EQ(book["entries"][0], expected) << row.folder;
    EXPECT_EQ(book["entries"][0].dump(), expected.dump()) << "key order";
    fs::remove_all(trash() / row.folder);
  }
}

TEST_F(SetupTrash, IgnoresFilesLinksAndNamedFolders) {
  folder("named");
  write_file(trash() / "loose.txt", "x");
  fs::create_directories(home_.root() / "elsewhere");
  fs::create_directory_symlink(home_.root() / "elsewhere", trash() / "link");
  Json book = Json{{"entries", Json::array({entry("named", "library")})}};
  const Json before = book;
  EXPECT_FALSE(reconcile_trash(book, trash(), 100));
  EXPECT_EQ(book, before);

  Json empty = Json{{"entries", Json::array()}};
  EXPECT_FALSE(reconcile_trash(empty, home_.root() / "no-such-folder", 100));
  EXPECT_EQ(empty["entries"], Json::array());
}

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

// ---- game -------------------------------------------------------------------------------------

class SetupGame : public ::testing::Test {
 protected:
  fs::path dir() const { return home_.root() / "data"; }
  fs::path game_file() const { return dir() / "game.json"; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Loads the text as game.json on disk and in memory, then migrates it.
  bool migrate(const std::string& text, Json& game, std::uint64_t salt_seed = 2) {
    write_file(game_file(), text);
    game = parse(text);
    return migrate_game(game, dir(), 1700000000, salt_seed);
  }

  TempHome home_;
  LogCapture log_;
};

TEST_F(SetupGame, UpgradesAnOldSaveAndKeepsACopy) {
  const std::string text = R"({"version":3,"record":23,"rebirths":0,"hats":["leaf","crown"],"salt":77})";
  Json game;
  EXPECT_TRUE(migrate(text, game));
  EXPECT_EQ(game["version"], 6);
  EXPECT_EQ(game["hats"], parse(R"(["leaf","crown","flower","miner","sunhat"])"));
  EXPECT_EQ(game["salt"], 77);
  EXPECT_FALSE(game.contains("paidTo"));
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json", "game.v3.json"}));
  EXPECT_EQ(read_file(dir() / "game.v3.json"), text);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SetupGame, CopyNames) {
  const struct {
    const char* text;
    std::vector<std::string> present;  // beside game.json before the upgrade
    const char* copy;                  // nullptr: none made
  } rows[] = {
      {R"({"version":9})", {}, "game.v9.json"},
      {R"({"version":9})", {"game.v9.json"}, "game.v9.1700000000.json"},
      {R"({"version":9})", {"game.v9.json", "game.v9.1700000000.json"}, nullptr},
      {R"({})", {}, "game.v1.json"},
      {R"({"version":0})", {}, "game.v1.json"},
      {R"({"version":6,"salt":5})", {}, nullptr},
  };
  for (const auto& row : rows) {
    fs::remove_all(dir());
    for (const auto& name : row.present) write_file(dir() / name, "earlier");
    Json game;
    migrate(row.text, game);
    if (row.copy) {
      EXPECT_EQ(read_file(dir() / row.copy), row.text) << row.text;
    }
    for (const auto& name : row.present) EXPECT_EQ(read_file(dir() / name), "earlier") << name;
    EXPECT_EQ(files().size(), 1 + row.present.size() + (row.copy ? 1 : 0)) << row.text;
  }
}

TEST_F(SetupGame, ANewerSaveIsCopiedWarnedAboutAndTreatedAsCurrent) {
  Json game;
  EXPECT_TRUE(migrate(R"({"version":9,"record":60,"rebirths":2,"cleared":1,"salt":5})", game));
  EXPECT_EQ(game["version"], 6);
  EXPECT_FALSE(game.contains("hats"));
  EXPECT_FALSE(game.contains("paidTo"));
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"WARN the Quest save is from a newer Tumbleden (version 9); a copy was kept"}));
}

TEST_F(SetupGame, ACurrentSaveWithASaltIsNotSaved) {
  Json game;
  EXPECT_FALSE(migrate(R"({"version":6,"salt":5,"record":60})", game));
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json"}));
  EXPECT_FALSE(game.contains("hats"));
  // Lengths and the mine seed are fixed in memory, saved with the next save.
  EXPECT_EQ(game["mine"]["diggers"].size(), 7u);
  EXPECT_NE(game["mine"]["seed"], 0);
}

TEST_F(SetupGame, NoGameFileMeansNoCopyButTheUpgradeIsSaved) {
  Json game = parse(R"({"version":6})");
  EXPECT_TRUE(migrate_game(game, dir(), 1700000000, 8));
  EXPECT_EQ(game["salt"], 9);
  game = parse(R"({"version":2})");
  EXPECT_TRUE(migrate_game(game, dir(), 1700000000, 8));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SetupGame, AFailedCopyIsLoggedAndTheUpgradeGoesOn) {
  fs::create_directories(game_file());  // a folder cannot be copied as a file
  Json game = parse(R"({"version":4})");
  EXPECT_TRUE(migrate_game(game, dir(), 1700000000, 2));
  EXPECT_EQ(game["version"], 6);
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("WARN could not keep a copy of the Quest save: ")) << log_.lines()[0];
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json"}));
}

TEST_F(SetupGame, PaidToOfSavesBeforeVersionFive) {
  constexpr std::uint64_t kMax = 4294967295;
  const struct {
    std::uint64_t version, cleared, record, stars, rebirths;
    std::optional<std::uint64_t> paid_to;  // nullopt: left as read (absent)
  } rows[] = {
      {4, 12, 12, 5, 2, 12},                // min(12, 49 + 5 × 2)
      {4, 200, 200, 10, 2, 84},             // 49 + 5 × (10 − 3)
      {4, 200, 200, 2, 3, 49},              // stars below 3 × 2: the difference stops at 0
      {4, 10, 30, 0, 1, 30},                // cleared below record
      {4, 12, 12, 5, 0, std::nullopt},      // no rebirths
      {5, 10, 30, 0, 1, std::nullopt},      // version 5 already paid
      {4, 5000, 5000, 99, kMax, 49},        // 3 × (rebirths − 1) overflows
      {4, kMax, kMax, kMax, 1, kMax},       // the product stops at the largest value
      {4, kMax, kMax, 858993450, 1, kMax},  // the sum stops at the largest value
      {4, 4000000000, 4000000000, kMax, 1, 4000000000},
  };
  for (const auto& row : rows) {
    Json game = {{"version", row.version}, {"cleared", row.cleared},   {"record", row.record},
                 {"stars", row.stars},     {"rebirths", row.rebirths}, {"salt", 5}};
    migrate_game(game, dir(), 1700000000, 2);
    if (row.paid_to) {
      EXPECT_EQ(game["paidTo"], *row.paid_to) << game.dump();
    } else {
      EXPECT_FALSE(game.contains("paidTo")) << game.dump();
    }
  }
}

TEST_F(SetupGame, StageHatsUpToTheRecord) {
  const struct {
    const char* game;
    const char* hats;  // nullptr: no hats key
  } rows[] = {
      {R"({"version":5,"record":4})", nullptr},
      {R"({"version":5,"record":5})", R"(["flower"])"},
      {R"({"version":5,"record":60,"hats":["star","flower"]})",
       R"(["star","flower","leaf","miner","sunhat","beanie","lily","pumpkin","flame","shell","nemes","cloud"])"},
      {R"({"version":5,"record":1e300,"hats":"none"})",
       R"(["flower","leaf","miner","sunhat","beanie","lily","pumpkin","flame","shell","nemes","cloud","star"])"},
      {R"({"version":5,"record":-3})", nullptr},
  };
  for (const auto& row : rows) {
    Json game = parse(row.game);
    migrate_game(game, dir(), 1700000000, 2);
    if (row.hats) {
      EXPECT_EQ(game["hats"], parse(row.hats)) << row.game;
    } else {
      EXPECT_FALSE(game.contains("hats")) << row.game;
    }
  }
}

TEST_F(SetupGame, SaltAndMineSeed) {
  const struct {
    const char* game;
    std::uint64_t salt_seed;
    std::uint64_t salt;
    std::uint64_t seed;
    bool save;
  } rows[] = {
      {R"({"version":6})", 2, 3, 906864469, true},  // the first SplitMix64 output from 3 ^ 0x6D696E657365
      {R"({"version":6,"salt":0})", 2, 3, 906864469, true},
      {R"({"version":6,"salt":-5})", 18446744073709551600u, 18446744073709551601u, 61971253, true},
      {R"({"version":6,"salt":3,"mine":{"seed":0}})", 8, 3, 906864469, false},
      {R"({"version":6,"salt":3,"mine":{"seed":42}})", 8, 3, 42, false},
      {R"({"version":6,"salt":3,"mine":{"seed":5000000000}})", 8, 3, 906864469, false},
  };
  for (const auto& row : rows) {
    Json game = parse(row.game);
    EXPECT_EQ(migrate_game(game, dir(), 1700000000, row.salt_seed), row.save) << row.game;
    EXPECT_EQ(game["salt"], row.salt) << row.game;
    EXPECT_EQ(game["mine"]["seed"], row.seed) << row.game;
  }
}

TEST_F(SetupGame, MineListsGetTheirFixedLengths) {
  Json game = parse(R"({"version":6,"salt":3,"mine":{"depth":12,"diggers":[1,2,3,4,5,6,7,8,9],"upgrades":[4],
                        "fossils":"x","perks":[1,2,3,4,5,6,7],"seed":42}})");
  EXPECT_FALSE(migrate_game(game, dir(), 1700000000, 2));
  EXPECT_EQ(game["mine"], parse(R"({"depth":12,"diggers":[1,2,3,4,5,6,7],"upgrades":[4,0,0,0,0,0,0,0],
      "fossils":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],
      "perks":[1,2,3,4,5,6,7],"seed":42,"ready":[0.0,0.0,0.0]})"));
}

TEST(SetupGameSalt, RandomSeedsDiffer) { EXPECT_NE(random_salt_seed(), random_salt_seed()); }

// ---- launch -----------------------------------------------------------------------------------

TEST(SetupFirstRun, LooksForSettingsTheirBackupAndSetAsideCopies) {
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
  EXPECT_TRUE(is_first_run(home.root() / "missing"));
}

TEST(SetupLaunch, CollectsExistingPathsAndTheAutostartFlag) {
  TempHome home;
  const fs::path cwd = home.root() / "cwd";
  write_file(cwd / "pet.zip", "x");
  const fs::path absolute = home.root() / "elsewhere" / "sheet.png";
  write_file(absolute, "x");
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
    if (!book) continue;
    EXPECT_EQ(book->seen(), row.seen) << row.bytes;
    EXPECT_EQ(book->reopen(), row.reopen) << row.bytes;
  }
}

TEST(UpdateBook, IsWrittenWithSeenThenReopen) {
  TempHome home;
  const fs::path path = home.data_dir() / "update.json";
  write_update_file(path, parse_update_file(R"(["0.7.1"])").value());
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_EQ(read_file(path), "{\n  \"seen\": \"0.7.1\",\n  \"reopen\": false\n}");
}

TEST(UpdateSemver, ReadsOnlySemanticVersions) {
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
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    const SemVer lower = parse_semver(chain[i]).value(), higher = parse_semver(chain[i + 1]).value();
    EXPECT_TRUE(compare_semver(lower, higher) < 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(compare_semver(higher, lower) > 0) << chain[i + 1] << " > " << chain[i];
  }
  EXPECT_TRUE(semver_precedence(parse_semver("1.0.0+a").value(), parse_semver("1.0.0").value()) == 0);
  EXPECT_TRUE(compare_semver(parse_semver("1.0.0-rc.1+b").value(), parse_semver("1.0.0-rc.1+b").value()) == 0);
}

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
    EXPECT_FALSE(got.book.reopen());
    EXPECT_EQ(got.save, row.save) << row.seen << " " << row.reopen << row.first_run;
    EXPECT_EQ(got.reopen_at_start, row.reopen);
  }
}

TEST(SetupSettings, WaterByRegionLooksAtTheTextThatWasLoaded) {
  const char* kWater = R"({"water":{"goalMl":3000,"glassMl":300,"bottleMl":600}})";
  struct Case {
    const char* what;
    bool metric;
    const char* file;    // nullptr: none
    const char* backup;  // nullptr: none
    std::uint32_t goal;
  };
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
    if (c.goal == 1893) EXPECT_EQ(s.water.glass_ml, 237u);
  }
}

}  // namespace
}  // namespace tumbleden
