// The battle report reader and the result writers: defaults, the special foe's two forms, the exact
// words of each refusal, and the keys the page reads in their order.
#include "quest/battle_report.hpp"

#include <gtest/gtest.h>

#include "quest/results.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

// The tail of the refusal for an unknown special foe, used for both the string form and the map
// form. The names are matched by case, so `Angel` is unknown.
const char* const kFoes = "expected one of `treasure_goblin`, `alchemist`, `angel`";

// The reader takes a pointer, so that a report that wasn't sent can be told from one sent as null;
// both give the default report.
TEST(BattleReportReader, ReadsObjectsArraysAndDefaults) {
  EXPECT_EQ(read_battle_report(nullptr).value(), BattleReport{}) << "absent";
  struct Case {
    const char* json;
    BattleReport want;
  };
  // Null, an empty object and an empty array all read as the default. In the array form the values
  // go by position: kills, flawless, special, escaped. A shorter array leaves the rest at their
  // defaults, so `[["x"],true,"angel"]` has `escaped` false.
  const Case cases[] = {
      {"null", {}},
      {"{}", {}},
      {R"({"kills":["slime","bat"]})", {{"slime", "bat"}, false, std::nullopt, false}},
      {R"({"kills":[],"flawless":true,"junk":{"a":[1]},"escaped":true})", {{}, true, std::nullopt, true}},
      {R"({"special":"alchemist"})", {{}, false, SpecialFoe::alchemist, false}},
      {R"({"special":{"alchemist":null}})", {{}, false, SpecialFoe::alchemist, false}},
      {R"({"special":"treasure_goblin"})", {{}, false, SpecialFoe::treasure_goblin, false}},
      {R"({"special":null})", {}},
      {R"([["x"],true,"angel"])", {{"x"}, true, SpecialFoe::angel, false}},
      {R"([])", {}},
  };
  for (const Case& c : cases) {
    const Json value = Json::parse(c.json);
    Result<BattleReport> got = read_battle_report(&value);
    ASSERT_TRUE(got) << c.json << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.json;
  }
}

// Here a number is described as just `number`, without its value, while strings and booleans are
// still quoted. The expected words differ in this from those of most action fields.
TEST(BattleReportReader, RefusesWithTheReadersOwnWords) {
  struct Case {
    const char* json;
    std::string error;
  };
  // Null is allowed for the whole report and for `special`, but not for `kills`, `flawless` or
  // `escaped`, which must be left out to get their defaults. The map form of a foe needs exactly
  // one key with null under it, so none and two are both refused. In `[5]` the 5 stands in the
  // place of the kills, hence the call for a sequence; five values are one too many.
  const Case cases[] = {
      {"7", "invalid type: number, expected struct BattleReport"},
      {R"("won")", "invalid type: string \"won\", expected struct BattleReport"},
      {"true", "invalid type: boolean `true`, expected struct BattleReport"},
      {R"({"special":{}})", "invalid value: map, expected map with a single key"},
      {R"({"special":{"alchemist":null,"angel":null}})", "invalid value: map, expected map with a single key"},
      {R"({"special":{"angel":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"special":{"angel":1.5}})", "invalid type: number, expected unit"},
      {R"({"special":{"Angel":null}})", std::string("unknown variant `Angel`, ") + kFoes},
      {R"({"special":"Angel"})", std::string("unknown variant `Angel`, ") + kFoes},
      {R"({"special":2})", "invalid type: number, expected string or map"},
      {R"({"special":[]})", "invalid type: sequence, expected string or map"},
      {R"({"kills":"slime"})", "invalid type: string \"slime\", expected a sequence"},
      {R"({"kills":[3]})", "invalid type: number, expected a string"},
      {R"({"kills":null})", "invalid type: null, expected a sequence"},
      {R"({"flawless":1})", "invalid type: number, expected a boolean"},
      {R"({"flawless":1.5})", "invalid type: number, expected a boolean"},
      {R"({"escaped":null})", "invalid type: null, expected a boolean"},
      {R"([[],false,null,false,1])", "invalid length 5, expected struct BattleReport with 4 elements"},
      {R"([5])", "invalid type: number, expected a sequence"},
  };
  for (const Case& c : cases) {
    const Json value = Json::parse(c.json);
    Result<BattleReport> got = read_battle_report(&value);
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error(), c.error) << c.json;
  }
}

TEST(BattleReportReader, AThousandKillsKeepTheirOrder) {
  Json kills = Json::array();
  for (int i = 0; i < 1000; ++i) kills.push_back("foe" + std::to_string(i));
  const Json value{{"kills", kills}};
  Result<BattleReport> got = read_battle_report(&value);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->kills.size(), 1000u);
  // The last name is checked by index, so a sorted or reversed list would fail: sorted as text,
  // `foe999` would still be last, but reversed it would be `foe0`.
  EXPECT_EQ(got->kills[999], "foe999");
}

TEST(ActionResultWriter, WritesEveryKeyInOrderWithItsDefault) {
  const Json view{{"rev", 3}};
  // An empty result still writes all its keys, with null, zero, false or an empty list. The text
  // is compared as a whole, so key order counts, and so does the number type: `gold` is 0.0 as a
  // double, `ore` is 0 as an integer.
  const Json plain = write_action_result(ActionResult{}, view);
  EXPECT_EQ(plain.dump(),
            R"({"view":{"rev":3},"gold":0.0,"item":null,"xp":0,"accountUp":null,"unlocks":[],"enhanced":null,)"
            R"("made":null,"madeCount":0,"stone":null,"ore":0,"rolled":null,"sold":0.0,"chestFilled":false,)"
            R"("streakUp":false,"lucky":false,"mine":null})");

  ActionResult full;
  // Gives minus infinity. JSON has no way to write it, so the key stays and its value becomes
  // null.
  full.gold = -1.0 / 0.0;
  full.item = Item{7, Slot::ring, Rarity::epic, 12, 40, 88, ItemEffect::chill, true, 3, 0};
  full.xp = 25;
  full.account_up = 2;
  // The same name twice, to show that the writer doesn't merge repeats.
  full.unlocks = {"shop", "shop"};
  full.enhanced = false;
  full.made = Stone{6, 4};
  full.made_count = 2;
  full.stone = Stone{0, 1};
  full.ore = -30;
  full.rolled = 100;
  full.sold = 12.5;
  full.chest_filled = full.streak_up = full.lucky = true;
  full.mine = Json{{"news", Json::array()}};
  const Json got = write_action_result(full, view);
  EXPECT_TRUE(got["gold"].is_null()) << "not finite";
  EXPECT_EQ(got["item"].dump(),
            R"({"id":7,"slot":"ring","rarity":"epic","ilvl":12,"base":40,"quality":88,"effect":"chill",)"
            R"("locked":true,"plus":3,"heat":0})");
  EXPECT_EQ(got["accountUp"], 2);
  EXPECT_EQ(got["unlocks"], Json::array({"shop", "shop"}));
  EXPECT_EQ(got["enhanced"], false);
  EXPECT_EQ(got["made"].dump(), R"({"colour":6,"size":4})");
  EXPECT_EQ(got["stone"].dump(), R"({"colour":0,"size":1})");
  EXPECT_EQ(got["ore"], -30);
  EXPECT_EQ(got["rolled"], 100);
  EXPECT_EQ(got["sold"], 12.5);
  EXPECT_EQ(got["mine"], full.mine);
}

// The entries are added behind what the result already holds, so `won` stays first and `view`
// comes last. Empty stones and ranks are written as empty lists and not left out.
TEST(BattleEntries, StonesRanksAndViewCloseTheResult) {
  Json result{{"won", true}};
  add_battle_entries(result, {}, {}, Json{{"rev", 1}});
  EXPECT_EQ(result.dump(), R"({"won":true,"stones":[],"ranks":[],"view":{"rev":1}})");
  Json full = Json::object();
  // Two stones of one colour but different sizes stay two entries, in the order given.
  add_battle_entries(full, {{2, 1}, {2, 3}}, {{"slime", 2}}, Json{{"rev", 2}});
  EXPECT_EQ(full.dump(),
            R"({"stones":[{"colour":2,"size":1},{"colour":2,"size":3}],"ranks":[{"kind":"slime","rank":2}],)"
            R"("view":{"rev":2}})");
}

}  // namespace
}  // namespace tumbleden::game
