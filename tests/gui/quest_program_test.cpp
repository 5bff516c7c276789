// game.json as the real program loads it: a first run writes the fresh game, an unreadable file is set
// aside and its backup used, older saves are kept and upgraded, and damaged indices are mended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Starts the whole program as a process of its own on a temporary home and judges it by the files
// it leaves there. A test writes settings.json and, where wanted, an old or damaged save before
// the start, since the program reads them as it comes up. It then polls game.json until a
// condition tells the program's own output from the fixture, checks the contents and ends the
// program once the manager is visible.
fs::path game_file(const TempHome& home) { return home.data_dir() / "game.json"; }

// The file once it reads as JSON that passes the check.
Json wait_for_game(const TempHome& home, testing::Program& p, const std::function<bool(const Json&)>& done) {
  Json got;
  EXPECT_TRUE(testing::eventually([&] {
    // The error_code form makes a failed lookup count as not there yet, where the plain one would
    // throw out of the polling.
    std::error_code ec;
    if (!fs::exists(game_file(home), ec)) return false;
    got = Json::parse(read_file(game_file(home)), nullptr, false);
    return !got.is_discarded() && done(got);
  })) << p.log();
  // After a timeout this is the last text read, possibly discarded, and the failure has already
  // been recorded with the program's log.
  return got;
}

// game.json is written during start-up: the program is ended once it is up, as at a logout.
void stop_when_up(testing::Program& p) {
  // ASSERT leaves just this helper, so a program that never came up is not asked to stop here.
  ASSERT_TRUE(testing::eventually(testing::manager_visible)) << p.log();
  EXPECT_EQ(p.stop(), 0);
}

// A folder that cannot be opened gives an empty list, not an exception. The order is whatever the
// file system yields, so callers should not rely on it.
std::vector<std::string> files_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename());
  return out;
}

TEST(QuestProgram, AFirstRunWritesTheFreshGameWithASaltAndAMineSeed) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  testing::Program p(home);
  const Json game = wait_for_game(home, p, [](const Json& g) { return g.contains("salt"); });
  std::vector<std::string> keys;
  for (const auto& [k, v] : game.items()) keys.push_back(k);
  // Compares the order in the file too: the expected list is not alphabetical, so a sorted key
  // order would fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "gold", "heroes", "cleared", "record", "hats", "party",
                                            "reserve", "stars", "rebirths", "paidTo", "replays", "away", "xp", "book",
                                            "recentKinds", "flawless", "salt", "rolls", "bag", "bagUpgrades",
                                            "nextItem", "shop", "bounties", "board", "nextBounty", "potions",
                                            "stones", "ore", "stash", "mine"}));
  EXPECT_EQ(game["version"], 6);
  // An odd number can't be zero, so this also shows that a salt was really set.
  EXPECT_EQ(game["salt"].get<std::uint64_t>() % 2, 1u);
  EXPECT_EQ(game["mine"]["seed"].get<std::uint64_t>() % 2, 1u);
  stop_when_up(p);
}

TEST(QuestProgram, AnUnreadableSaveIsSetAsideAndItsBackupUsed) {
  // Each text is well-formed JSON and is turned down for its contents: the shape of stones, a
  // negative xp, and an xp written as a floating point number.
  const char* damaged[] = {
      R"({"version":6,"salt":5,"stones":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]})",
      R"({"version":6,"salt":5,"xp":-1})",
      R"({"version":6,"salt":5,"xp":2.0})",
  };
  // Each text gets a fresh home, so files set aside in one pass cannot be counted in the next.
  for (const char* text : damaged) {
    TempHome home;
    write_file(home.config_dir() / "settings.json", "{}");
    write_file(game_file(home), text);
    // An older backup, so that the upgrade writes game.json at once.
    write_file(home.data_dir() / "game.json.bak", R"({"version":5,"salt":5,"gold":77.0})");
    testing::Program p(home);
    // The damaged text says version 6 too: the backup's gold tells the upgraded backup.
    wait_for_game(home, p, [](const Json& g) { return g.value("version", 0) == 6 && g.value("gold", 0.0) == 77.0; });
    const std::vector<std::string> aside = files_starting(home.data_dir(), "game.unreadable-");
    ASSERT_EQ(aside.size(), 1u) << text << p.log();
    // The file set aside must hold the very text that was refused, so nothing of the player's save
    // is lost.
    EXPECT_EQ(read_file(home.data_dir() / aside[0]), text);
    EXPECT_TRUE(p.logged("restored " + game_file(home).string() + " from its backup")) << p.log();
    stop_when_up(p);
  }
}

TEST(QuestProgram, OlderSavesAreKeptAndUpgraded) {
  {
    TempHome home;
    write_file(home.config_dir() / "settings.json", "{}");
    // Held in a variable because the copy kept as game.v4.json is compared with it character by
    // character.
    const std::string text = R"({"version":4,"record":12,"cleared":12,"stars":5,"rebirths":2,"salt":5})";
    write_file(game_file(home), text);
    testing::Program p(home);
    // The fixture reads as JSON from the start, so waiting for version 6 is what proves the
    // upgraded file has been written.
    const Json game = wait_for_game(home, p, [](const Json& g) { return g.value("version", 0) == 6; });
    EXPECT_EQ(game["paidTo"], 12);
    EXPECT_EQ(game["hats"], Json::parse(R"(["flower","leaf"])"));
    EXPECT_EQ(read_file(home.data_dir() / "game.v4.json"), text);
    stop_when_up(p);
  }
  {
    TempHome home;
    write_file(home.config_dir() / "settings.json", "{}");
    // Each bad index has a good neighbour. In stones the 8 becomes 0 while 1 and 4 stay; in feats
    // 99 is dropped and the repeated 3 kept once, giving [3]; skin 40 falls back to 0.
    write_file(game_file(home), R"({"version":5,"salt":5,"heroes":{"l_fox":{"level":3,"stones":[1,8,0,0,0,0,4]}},
                                    "mine":{"feats":[99,3,3],"skin":40}})");
    testing::Program p(home);
    const Json game = wait_for_game(home, p, [](const Json& g) { return g.value("version", 0) == 6; });
    EXPECT_EQ(game["heroes"]["l_fox"]["stones"], Json::parse("[1,0,0,0,0,0,4]"));
    EXPECT_EQ(game["heroes"]["l_fox"]["level"], 3);
    EXPECT_EQ(game["mine"]["feats"], Json::parse("[3]"));
    EXPECT_EQ(game["mine"]["skin"], 0);
    stop_when_up(p);
  }
}

}  // namespace
}  // namespace tumbleden
