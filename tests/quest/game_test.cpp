// game.json: the strict reader, the writer's exact bytes, and the load-time upgrade.
#include "quest/game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::game {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::LogCapture;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the test goes on with a default state.
GameState read(const std::string& text) {
  Result<GameState> r = parse_game_file(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? std::move(r).value() : GameState{};
}

std::string bytes_of(const GameState& g) {
  Result<std::string> r = serialize_game(g);
  EXPECT_TRUE(r);
  return r ? *r : "";
}

// Gives matched brackets only: a depth of 2 is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(GameFile, TheFreshStateIsWrittenAsTheGoldenFile) {
  const fs::path golden = fs::path(TUMBLEDEN_SOURCE_DIR) / "tests/quest/golden/fresh_game.json";
  // The bytes are compared, not the parsed values, so key order, spacing and number format are all
  // fixed by the golden file.
  EXPECT_EQ(bytes_of(default_game_state()), read_file(golden));
  const GameState fresh = default_game_state();
  EXPECT_EQ(fresh.rev, 0u);
  EXPECT_TRUE(fresh.coins_dropping);
  EXPECT_TRUE(fresh.coin_steps.empty());
  // Counts the top-level keys. A new field in the file has to change this number as well as the
  // golden file.
  EXPECT_EQ(Json::parse(bytes_of(fresh)).size(), 31u);
}

TEST(GameFile, AbsentKeysTakeTheFreshValuesButVersionZero) {
  const GameState g = read("{}");
  GameState want = default_game_state();
  // Version 0 stands for a file that names no version. A fresh state has a version of its own, so
  // this is the one value that has to be set apart before comparing.
  want.version = 0;
  EXPECT_TRUE(g.same_record(want));
  EXPECT_EQ(g.gold, 1000.0);
  EXPECT_EQ(g.mine.ore_day, -1);
  EXPECT_TRUE(g.mine.auto_geode);
  // An empty mine object, null and absent reserve, unknown keys: all the fresh values.
  EXPECT_TRUE(read(R"({"mine":{},"reserve":null,"later":{"a":[1,2]}})").same_record(want));
}

TEST(GameFile, UnreadableFiles) {
  // These three prefixes are left open on purpose. Each row that uses one adds its bad or repeated
  // key and then closes the brackets itself.
  const std::string hero = R"({"heroes":{"a":)";
  const std::string item = R"({"id":1,"slot":"ring","rarity":"rare","ilvl":3,"base":4,"quality":5)";
  const std::string bounty = R"({"id":1,"task":{"type":"wins"},"goal":3,"progress":0,"gold":1.5,"xp":4)";
  // Integers are read by their spelling as well as their value: 2.0 and 2e0 are refused for xp
  // though both equal 2. 4294967296 is one past 32 unsigned bits, 2147483648 one past 32 signed
  // bits, and 256 one past a byte. Fixed-size arrays such as stones must have their exact length,
  // one too few or too many being refused.
  const std::vector<std::string> rows = {
      "\xEF\xBB\xBF{}",                                     // a byte-order mark
      R"({"xp":1,"xp":2})",                                 // repeated key
      hero + R"({"level":2,"level":3}}})",                  // repeated inside a hero
      R"({"bag":[)" + item + R"(,"ilvl":4}]})",             // ... an item
      R"({"bounties":[)" + bounty + R"(,"goal":1}]})",      // ... a bounty
      R"({"mine":{"depth":1,"depth":2}})",                  // ... the mine
      R"({"stones":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]})",
      R"({"stones":[[0,0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]})",
      hero + R"({"train":[1,2,3]}}})",
      hero + R"({"stones":[0,0,0,0,0,0,0,0]}}})",
      hero + R"({"stones":[0,0,0,0,0,0,256]}}})",
      R"({"xp":-1})",
      R"({"xp":2.5})",
      R"({"xp":2.0})",
      R"({"xp":2e0})",
      R"({"xp":4294967296})",
      R"({"gold":"1000"})",
      R"({"gold":null})",
      R"({"gold":1e400})",
      R"({"stash":{"a":null}})",
      R"({"mine":{"rock":null}})",
      R"({"bounties":[{"id":1,"task":{"type":"fly"},"goal":3,"progress":0,"gold":1,"xp":4}]})",
      R"({"bounties":[{"id":1,"task":{"type":"kills"},"goal":3,"progress":0,"gold":1,"xp":4}]})",
      R"({"bounties":[{"id":1,"task":{"type":"special","kind":"dragon"},"goal":3,"progress":0,"gold":1,"xp":4}]})",
      R"({"bounties":[{"id":1,"task":{"type":"reach"},"goal":1,"progress":0,"gold":1,"xp":4}]})",
      R"({"bounties":[{"id":1,"goal":3,"progress":0,"gold":1,"xp":4}]})",
      R"({"bag":[{"id":1,"slot":"ring","rarity":"rare","base":4,"quality":5}]})",  // no ilvl
      R"({"bag":[{"id":1,"slot":"belt","rarity":"rare","ilvl":3,"base":4,"quality":5}]})",
      R"({"bag":[{"id":1,"slot":"ring","rarity":"mythic","ilvl":3,"base":4,"quality":5}]})",
      R"({"bag":[)" + item + R"(,"effect":"poison"}]})",
      R"({"bag":[[1,"ring","rare",3,4,5,null,false,0,0,7]]})",  // an array longer than the record
      R"({"potions":[{"kind":"sleep","level":1,"until":5}]})",
      R"({"potions":[{"kind":"might","level":1}]})",
      R"({"reserve":5})",
      R"({"board":{"streakDay":2147483648}})",
      R"({"shop":{"stock":[{"item":)" + item + R"(}}]}})",  // an offer without its price
      R"({} x)",
      "[]",
      R"({"away":)" + nested(200) + "}",
  };
  for (const std::string& row : rows) EXPECT_FALSE(parse_game_file(row)) << row;
  // Far larger than any save.
  std::string big = R"({"hats":[")" + std::string(50u << 20, 'a') + R"("]})";
  // The text is well-formed, a single hat name of 50 MiB, so only its size can be the reason to
  // refuse it.
  EXPECT_FALSE(parse_game_file(big));
}

TEST(GameFile, RecordsReadFromObjectsAndArrays) {
  // A record may be an object or an array of its fields in order. Hero b gives level, tier, train
  // and hat and stops; the fields after those keep their fresh values. The ring stops after its
  // effect in the same way, so locked, plus and heat are false, 0 and 0.
  const GameState g = read(R"({"heroes":{
      "a":{"level":3,"stones":[1,2,3,4,5,200,0],"gear":{"ring":[9,"ring","epic",2,7,100,"chill"]}},
      "b":[4,1,[1,2,3,4],"crown"]},
    "bag":[{"id":2,"slot":"boots","rarity":"common","ilvl":0,"base":255,"quality":100}],
    "mine":{"stats":{"taps":5},"oreDay":-1,"feats":[7,0]}})");
  const Hero& a = hero_of_pet(g, "a");
  EXPECT_EQ(a.level, 3u);
  // Sockets past the largest stone size hold nothing.
  EXPECT_EQ(a.stones, (std::array<std::uint8_t, 7>{1, 2, 3, 4, 0, 0, 0}));
  const Item ring{9, Slot::ring, Rarity::epic, 2, 7, 100, ItemEffect::chill, false, 0, 0};
  EXPECT_EQ(a.gear[Slot::ring], ring);
  const Hero& b = hero_of_pet(g, "b");
  EXPECT_EQ(b.level, 4u);
  EXPECT_EQ(b.tier, 1u);
  EXPECT_EQ(b.train, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(b.hat, "crown");
  EXPECT_EQ(b.gear, Gear{});
  const Item boots{2, Slot::boots, Rarity::common, 0, 255, 100, std::nullopt, false, 0, 0};
  EXPECT_EQ(g.bag, std::vector<Item>{boots});
  EXPECT_EQ(g.mine.stats, (MineStats{0, 0, 5, 0, 0, 0}));
  // The reader keeps the feats in the order given, without checking them against the table; that
  // is left to the upgrade.
  EXPECT_EQ(g.mine.feats, (std::vector<std::uint32_t>{7, 0}));
  // A pet without a hero gets the fresh one, which is not stored.
  EXPECT_EQ(hero_of_pet(g, "c"), Hero{});
  // Looking up "c" above must not add a hero, so the map still holds just the two that were read.
  EXPECT_EQ(g.heroes.size(), 2u);
}

TEST(GameFile, TheFreshHeroIsWrittenWithAllItsKeys) {
  Result<std::string> text = write_hero_pretty(Hero{});
  ASSERT_TRUE(text);
  // Comparing parsed values leaves the layout out of it. What matters is that empty things are
  // written too: null for the hat and each gear slot, zeros for the stones.
  EXPECT_EQ(Json::parse(*text), Json::parse(R"({"level":1,"tier":0,"train":[0,0,0,0],"hat":null,
      "gear":{"weapon":null,"helmet":null,"armor":null,"pants":null,"gloves":null,"boots":null,"necklace":null,"ring":null},
      "talents":[],"fx":null,"stones":[0,0,0,0,0,0,0]})"));
}

TEST(GameFile, ARoundTripKeepsEveryField) {
  // The values are chosen so that a field lost on the way would show, most of them differing from
  // the fresh ones. They include the largest 32-bit and 64-bit counts, a negative day, 1e300, pet
  // keys outside ASCII, and null as an empty slot in the shop and on the board.
  const std::string text = R"({"version":6,"gold":12.5,"heroes":{"ünï-ペット":{"level":40,"tier":2,"train":[1,2,3,4],
      "hat":"star","gear":{"weapon":{"id":3,"slot":"weapon","rarity":"legendary","ilvl":9,"base":1,"quality":2,
      "effect":null,"locked":true,"plus":15,"heat":3}},"talents":[1,2,255],"fx":"fire","stones":[4,0,1,0,0,0,2]}},
    "cleared":7,"record":9,"hats":["b","a"],"party":["ünï-ペット"],"reserve":"x","stars":1,"rebirths":2,"paidTo":3,
    "replays":18446744073709551615,"away":{"gold":1.0,"minutes":2.5,"treasures":3,"treasureGold":4.0,"mineMetres":5,
    "mineCrystals":6.0,"cartFull":true,"mineFossils":[1],"mineHats":["coral"],"mineFeats":["Tireless"]},"xp":4294967295,
    "book":{"slime":2,"bat":1},"recentKinds":["slime","bat"],"flawless":1,"salt":99,"rolls":100,
    "bag":[{"id":4,"slot":"ring","rarity":"rare","ilvl":1,"base":2,"quality":3,"effect":"stun"}],"bagUpgrades":2,
    "nextItem":4,"shop":{"stock":[null,{"item":{"id":5,"slot":"pants","rarity":"uncommon","ilvl":1,"base":2,
    "quality":3},"price":99.25}],"refreshedAt":17,"rerolls":1},
    "bounties":[{"id":1,"task":{"type":"region","region":3},"goal":2,"progress":1,"gold":2.0,"xp":3,"item":"epic"}],
    "board":{"slots":[null,{"id":2,"task":{"type":"kills","kind":"slime"},"goal":5,"progress":5,"gold":1.0,"xp":1,
    "stone":true},{"id":3,"task":{"type":"special","kind":"angel"},"goal":1,"progress":0,"gold":1.0,"xp":1}],
    "refilledAt":5,"chest":2,"chests":1,"streak":3,"streakDay":-4},"nextBounty":3,
    "potions":[{"kind":"fortune","level":3,"until":1700000000}],
    "stones":[[1,2,3,4],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,4294967295]],"ore":8,
    "stash":{"ünï-ペット":0.1},"mine":{"depth":3,"maxDepth":9,"rock":0.5,"crystals":1e300,"autoGeode":false,
    "oreDay":20000,"rolls":7,"seed":11,"claimed":12,"feats":[3,1],"skin":2,"stats":{"rocks":1,"hired":6}}})";
  const GameState g = read(text);
  EXPECT_EQ(g.board.streak_day, -4);
  EXPECT_EQ(g.book.size(), 2u);
  // The output is not compared with the input text, which leaves out some keys and orders others
  // differently. Instead it is read and written once more: the record must be equal and the second
  // text identical to the first.
  const std::string once = bytes_of(g);
  const GameState again = read(once);
  EXPECT_TRUE(again.same_record(g));
  EXPECT_EQ(bytes_of(again), once);
  EXPECT_TRUE(check_game_file(once));
  // Keys in writer order, also those the text gave in another order.
  const Json written = Json::parse(once);
  std::vector<std::string> keys;
  // Only the two ends of the key order are checked here; the golden file of the fresh state covers
  // the rest.
  for (const auto& [k, v] : written.items()) keys.push_back(k);
  EXPECT_EQ(keys.front(), "version");
  EXPECT_EQ(keys.back(), "mine");
}

// ---- the load-time upgrade ----------------------------------------------------------------------

class GameUpgrade : public ::testing::Test {
 protected:
  fs::path dir() const { return home_.root() / "data"; }
  fs::path game_file() const { return dir() / "game.json"; }
  // Names are sorted because a directory is listed in no fixed order. The error code makes a
  // missing folder give an empty list instead of an exception, which the tests without a game file
  // rely on.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Loads the text as game.json on disk and in memory, then upgrades it.
  bool upgrade(const std::string& text, GameState& game, std::uint64_t salt_seed = 2) {
    // The file and the state come from the same text because the upgrade uses both: it copies the
    // file and changes the state. The fixed time 1700000000 can show up in the name of the copy.
    write_file(game_file(), text);
    game = read(text);
    return upgrade_game_record(game, game_file(), 1700000000, salt_seed);
  }
  // Writes no file first, so the upgrade finds only what the test itself has put on disk.
  bool upgrade_in_memory(GameState& game, std::uint64_t salt_seed = 2) {
    return upgrade_game_record(game, game_file(), 1700000000, salt_seed);
  }

  TempHome home_;
  LogCapture log_;
};

TEST_F(GameUpgrade, UpgradesAnOldSaveAndKeepsACopy) {
  const std::string text = R"({"version":3,"record":23,"rebirths":0,"hats":["leaf","crown"],"salt":77})";
  GameState game;
  EXPECT_TRUE(upgrade(text, game));
  EXPECT_EQ(game.version, 6u);
  // One stage hat is due for every five stages of the record, so 23 gives four. "leaf" is already
  // owned and is not added again; the other three go behind the owned hats in table order.
  EXPECT_EQ(game.hats, (std::vector<std::string>{"leaf", "crown", "flower", "miner", "sunhat"}));
  EXPECT_EQ(game.salt, 77u);
  EXPECT_EQ(game.paid_to, 0u);
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json", "game.v3.json"}));
  // The copy must hold the text as it was on disk, not the upgraded state written out again.
  EXPECT_EQ(read_file(dir() / "game.v3.json"), text);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(GameUpgrade, CopyNames) {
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
    // All rows share one fixture, so the folder is emptied first, or copies from the row before
    // would change the names chosen here.
    fs::remove_all(dir());
    for (const auto& name : row.present) write_file(dir() / name, "earlier");
    GameState game;
    upgrade(row.text, game);
    if (row.copy) {
      EXPECT_EQ(read_file(dir() / row.copy), row.text) << row.text;
    }
    for (const auto& name : row.present) EXPECT_EQ(read_file(dir() / name), "earlier") << name;
    // Counts game.json itself, the files present before and the copy if one is expected, so a
    // stray extra file fails the row too.
    EXPECT_EQ(files().size(), 1 + row.present.size() + (row.copy ? 1 : 0)) << row.text;
  }
}

TEST_F(GameUpgrade, ANewerSaveIsCopiedWarnedAboutAndTreatedAsCurrent) {
  GameState game;
  // In an older save, record 60 would bring hats and two rebirths would set paid_to. Neither
  // happens here, since those steps are for older versions only. The result is still true, because
  // the version went from 9 down to 6 and has to be saved.
  EXPECT_TRUE(upgrade(R"({"version":9,"record":60,"rebirths":2,"cleared":1,"salt":5,"later":true})", game));
  EXPECT_EQ(game.version, 6u);
  EXPECT_TRUE(game.hats.empty());
  EXPECT_EQ(game.paid_to, 0u);
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"WARN the Quest save is from a newer Tumbleden (version 9); a copy was kept"}));
}

TEST_F(GameUpgrade, ACurrentSaveWithASaltIsNotSaved) {
  GameState game;
  EXPECT_FALSE(upgrade(R"({"version":6,"salt":5,"record":60})", game));
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json"}));
  EXPECT_TRUE(game.hats.empty());
  // The mine seed was filled in although the upgrade reports nothing to save. It is worked out
  // from the salt, so the next load finds the same one again.
  EXPECT_NE(game.mine.seed, 0u);
}

TEST_F(GameUpgrade, NoGameFileMeansNoCopyButTheUpgradeIsSaved) {
  GameState game = read(R"({"version":6})");
  // The save is current but has no salt. A new one must be saved, or the next load would make
  // another and change the draws. The seed 8 gives the salt 9.
  EXPECT_TRUE(upgrade_in_memory(game, 8));
  EXPECT_EQ(game.salt, 9u);
  game = read(R"({"version":2})");
  EXPECT_TRUE(upgrade_in_memory(game, 8));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(GameUpgrade, AFailedCopyIsLoggedAndTheUpgradeGoesOn) {
  // The path exists, so a copy is tried and fails. That must cost only a warning, not the upgrade,
  // and leave no half-made copy beside it.
  fs::create_directories(game_file());  // a folder cannot be copied as a file
  GameState game = read(R"({"version":4})");
  EXPECT_TRUE(upgrade_in_memory(game));
  EXPECT_EQ(game.version, 6u);
  // Asserted, not just expected, because the next line reads the first entry.
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("WARN could not keep a copy of the Quest save: ")) << log_.lines()[0];
  EXPECT_EQ(files(), (std::vector<std::string>{"game.json"}));
}

TEST_F(GameUpgrade, PaidToOfSavesBeforeVersionFive) {
  constexpr std::uint32_t kMax = 4294967295;
  // With rebirths in a save before version 5, the result is the higher of cleared and record, but
  // at most 49 + 5 × (stars − 3 × (rebirths − 1)). Each step stops at its limit instead of
  // wrapping: for 858993450 stars the product 4294967250 still fits, and adding 49 goes 4 past the
  // largest value.
  const struct {
    std::uint32_t version, cleared, record, stars, rebirths;
    std::uint32_t paid_to;  // read as 0
  } rows[] = {
      {4, 12, 12, 5, 2, 12},                // min(12, 49 + 5 × 2)
      {4, 200, 200, 10, 2, 84},             // 49 + 5 × (10 − 3)
      {4, 200, 200, 2, 3, 49},              // stars below 3 × 2: the difference stops at 0
      {4, 10, 30, 0, 1, 30},                // cleared below record
      {4, 12, 12, 5, 0, 0},                 // no rebirths: left as read
      {5, 10, 30, 0, 1, 0},                 // version 5 already paid
      {4, 5000, 5000, 99, kMax, 49},        // 3 × (rebirths − 1) overflows
      {4, kMax, kMax, kMax, 1, kMax},       // the product stops at the largest value
      {4, kMax, kMax, 858993450, 1, kMax},  // the sum stops at the largest value
      {4, 4000000000, 4000000000, kMax, 1, 4000000000},
  };
  for (const auto& row : rows) {
    GameState game;
    game.version = row.version, game.cleared = row.cleared, game.record = row.record, game.stars = row.stars,
    game.rebirths = row.rebirths, game.salt = 5, game.paid_to = 0;
    upgrade_in_memory(game);
    EXPECT_EQ(game.paid_to, row.paid_to) << row.version << " " << row.cleared << " " << row.record;
  }
}

TEST_F(GameUpgrade, StageHatsUpToTheRecord) {
  // Stage 4 gives no hat, 5 gives the first and 60 the twelfth and last. A record of 4294967295
  // must stop at the end of the table. Hats already owned keep their place at the front, even a
  // late one such as "star".
  const struct {
    const char* game;
    std::vector<std::string> hats;
  } rows[] = {
      {R"({"version":5,"record":4})", {}},
      {R"({"version":5,"record":5})", {"flower"}},
      {R"({"version":5,"record":60,"hats":["star","flower"]})",
       {"star", "flower", "leaf", "miner", "sunhat", "beanie", "lily", "pumpkin", "flame", "shell", "nemes", "cloud"}},
      {R"({"version":5,"record":4294967295})",
       {"flower", "leaf", "miner", "sunhat", "beanie", "lily", "pumpkin", "flame", "shell", "nemes", "cloud", "star"}},
      {R"({"version":4,"record":12,"cleared":12,"stars":5,"rebirths":2,"hats":["leaf"]})", {"leaf", "flower"}},
  };
  for (const auto& row : rows) {
    GameState game = read(row.game);
    upgrade_in_memory(game);
    EXPECT_EQ(game.hats, row.hats) << row.game;
  }
}

TEST_F(GameUpgrade, SaltAndMineSeed) {
  // A salt of 0 counts as missing, and so does a mine seed of 0. The seed depends on the salt
  // alone: salt 3 gives 906864469 whether it was just made or read from the file. The upgrade asks
  // for a save only where the salt is new.
  const struct {
    const char* game;
    std::uint64_t salt_seed;
    std::uint64_t salt;
    std::uint32_t seed;
    bool save;
  } rows[] = {
      {R"({"version":6})", 2, 3, 906864469, true},  // the first SplitMix64 output from 3 ^ 0x6D696E657365
      {R"({"version":6,"salt":0})", 2, 3, 906864469, true},
      {R"({"version":6})", 18446744073709551600u, 18446744073709551601u, 61971253, true},
      {R"({"version":6,"salt":3,"mine":{"seed":0}})", 8, 3, 906864469, false},
      {R"({"version":6,"salt":3,"mine":{"seed":42}})", 8, 3, 42, false},
  };
  for (const auto& row : rows) {
    GameState game = read(row.game);
    EXPECT_EQ(upgrade_in_memory(game, row.salt_seed), row.save) << row.game;
    EXPECT_EQ(game.salt, row.salt) << row.game;
    EXPECT_EQ(game.mine.seed, row.seed) << row.game;
  }
}

TEST_F(GameUpgrade, MineListsGetTheirFixedLengthsAndIndicesStayInTheTables) {
  // Each list is off in its own way: nine diggers are cut to seven, one upgrade is filled up with
  // zeros to eight, an empty fossil list becomes 48 zeros, the missing ready list gets three, and
  // seven perks already fit.
  GameState game = read(R"({"version":6,"salt":3,"mine":{"depth":12,"diggers":[1,2,3,4,5,6,7,8,9],"upgrades":[4],
                        "fossils":[],"perks":[1,2,3,4,5,6,7],"seed":42,"feats":[99,3,3,27,28,0],"skin":40}})");
  // Putting lists and indices right is no reason to save by itself, as the next load would do it
  // again with the same result.
  EXPECT_FALSE(upgrade_in_memory(game));
  EXPECT_EQ(game.mine.depth, 12u);
  EXPECT_EQ(game.mine.diggers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(game.mine.upgrades, (std::vector<std::uint32_t>{4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(game.mine.fossils, std::vector<std::uint32_t>(48));
  EXPECT_EQ(game.mine.perks, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(game.mine.ready, std::vector<double>(3));
  // 99 and 28 are outside the table, whose index 27 is still valid, and the second 3 is a repeat.
  // What is left keeps its order.
  EXPECT_EQ(game.mine.feats, (std::vector<std::uint32_t>{3, 27, 0}));
  // A skin outside the table falls back to the first one. The save below checks that a valid
  // index, 8, is left alone.
  EXPECT_EQ(game.mine.skin, 0u);
  game = read(R"({"mine":{"skin":8}})");
  upgrade_in_memory(game);
  EXPECT_EQ(game.mine.skin, 8u);
}

// The calls come right after each other, so a seed taken from a clock in whole seconds would
// nearly always be the same twice and fail here.
TEST(GameSalt, RandomSeedsDiffer) { EXPECT_NE(random_salt_seed(), random_salt_seed()); }

}  // namespace
}  // namespace tumbleden::game
