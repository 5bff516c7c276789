// The game action and mine order readers: what each message reads as, and the exact words of each
// refusal the page shows.
#include "quest/action.hpp"

#include <gtest/gtest.h>

namespace tumbleden::game {
namespace {

using json::Json;

// The tail of the refusal for an unknown action tag. The tests compare whole strings, so the names
// and their order must match the reader's list exactly, and a new action kind has to be added here
// too.
const char* const kAllActions =
    "expected one of `equipItem`, `equipMany`, `unequip`, `upgradeBag`, `sell`, `lock`, `enhance`, `reforge`, "
    "`salvage`, `shopBuy`, `shopReroll`, `addTalent`, `removeTalent`, `resetTalents`, `setReserve`, `setFx`, "
    "`claimBounty`, `dropBounty`, `openChest`, `buyPotion`, `merge`, `socketStone`, `unsocketStone`, "
    "`combineStones`, `reclaimGear`, `mine`";
// The order matters beyond the wording, because an order's tag may also be a number that counts
// into this list from zero: 0 is `digger` and 3 is `skill`. With ten names, 9 is the last index
// and 10 is refused.
const char* const kAllOrders =
    "expected one of `digger`, `upgrade`, `foreman`, `skill`, `geode`, `takeOre`, `newShaft`, `claim`, `perk`, "
    "`skin`";

Json parse(const char* text) { return Json::parse(text); }

// Each message is read, compared with the expected action, written out and read again. The second
// read means that a change to the reader alone or to the writer alone shows up here, even where
// the written form differs from the message sent.
TEST(GameActionReader, ReadsEachKindAsTheTabSendsIt) {
  struct Case {
    const char* json;
    GameAction want;
  };
  // The cases cover the freedom the reader allows: keys in any order, unknown keys skipped, an
  // absent `blessed` read as false, and an absent or null reserve key read as none. A potion kind
  // may be a plain string or a map from its name to null. Numbers reach their limits, 4294967295
  // for u32 and 18446744073709551615 for u64, and -0 reads as 0. Values are checked for type and
  // range, not for meaning: a skill called `nothing` and a count of 0 both pass.
  const Case cases[] = {
      {R"({"type":"equipItem","key":"l_fox","item":4294967295})", action::EquipItem{"l_fox", 4294967295u}},
      {R"({"type":"equipMany","plan":[{"key":"a","item":1,"x":[]},{"item":2,"key":"b"}]})",
       action::EquipMany{{{"a", 1}, {"b", 2}}}},
      {R"({"type":"unequip","key":"a","slot":"ring"})", action::Unequip{"a", Slot::ring}},
      {R"({"type":"upgradeBag","junk":{"deep":[1,2]}})", action::UpgradeBag{}},
      {R"({"type":"sell","items":[]})", action::Sell{}},
      {R"({"type":"lock","item":3,"locked":true})", action::Lock{3, true}},
      {R"({"item":7,"type":"enhance"})", action::Enhance{7, false}},
      {R"({"type":"enhance","item":7,"blessed":true})", action::Enhance{7, true}},
      {R"({"type":"shopBuy","index":0,"item":9})", action::ShopBuy{0, 9}},
      {R"({"type":"setReserve"})", action::SetReserve{}},
      {R"({"type":"setReserve","key":null})", action::SetReserve{}},
      {R"({"type":"setReserve","key":"a"})", action::SetReserve{"a"}},
      {R"({"type":"setFx","key":"a"})", action::SetFx{"a", std::nullopt}},
      {R"({"type":"setFx","key":"a","fx":"fire"})", action::SetFx{"a", "fire"}},
      {R"({"type":"buyPotion","kind":"fortune","level":3})", action::BuyPotion{PotionKind::fortune, 3}},
      {R"({"type":"buyPotion","kind":{"haste":null},"level":1})", action::BuyPotion{PotionKind::haste, 1}},
      {R"({"type":"socketStone","key":"a","colour":7,"size":1})", action::SocketStone{"a", 7, 1}},
      {R"({"type":"combineStones","colour":0,"size":4,"all":false})", action::CombineStones{0, 4, false}},
      {R"({"type":"sell","items":[-0]})", action::Sell{{0}}},
      {R"({"type":"mine","order":{"type":"takeOre","junk":{}}})", action::Mine{order::TakeOre{}}},
      {R"({"type":"mine","order":{"type":3,"id":"vein"}})", action::Mine{order::Skill{"vein"}}},
      {R"({"type":"mine","order":{"type":"digger","tier":7,"count":0}})", action::Mine{order::Digger{7, 0}}},
      {R"({"type":"mine","order":{"type":"claim","slot":20000000}})", action::Mine{order::Claim{20000000}}},
      {R"({"type":"mine","order":{"type":"claim","slot":18446744073709551615}})",
       action::Mine{order::Claim{18446744073709551615ull}}},
      {R"({"type":"mine","order":{"autoBuy":false,"type":"foreman","autoGeode":true}})",
       action::Mine{order::Foreman{true, false}}},
      {R"({"type":"mine","order":{"type":"skill","id":"nothing"}})", action::Mine{order::Skill{"nothing"}}},
  };
  for (const Case& c : cases) {
    Result<GameAction> got = read_game_action(parse(c.json));
    // The assertion comes before the dereference below, since a refused message holds an error and
    // no action.
    ASSERT_TRUE(got) << c.json << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.json;
    // The written form reads back the same.
    Result<GameAction> again = read_game_action(write_game_action(*got));
    // A failure here lies in the written form, as the message itself has already been read and
    // matched.
    ASSERT_TRUE(again) << c.json << ": " << again.error();
    EXPECT_EQ(*again, *got) << c.json;
  }
}

// The page shows these sentences, so they are compared in full. Only one fault is reported per
// message, which makes the order in which the reader looks at things part of what is tested.
TEST(GameActionReader, RefusesWithTheReadersOwnWords) {
  struct Case {
    const char* json;
    std::string error;
  };
  // A bad value is reported before a missing field: a `socketStone` with colour 300 and no key
  // complains of the 300, since u8 ends at 255, while one without fields names `key` first. A
  // number with a fraction part is refused even when whole, so 5.0 is no u32. 18446744073709551616
  // is one past the u64 range and is therefore described as floating point. Unlike an order's tag,
  // an action's tag may not be a number.
  const Case cases[] = {
      {R"("sell")", "invalid type: string \"sell\", expected internally tagged enum GameAction"},
      {R"(null)", "invalid type: null, expected internally tagged enum GameAction"},
      {R"([1])", "invalid type: sequence, expected internally tagged enum GameAction"},
      {R"({"item":1})", "missing field `type`"},
      {R"({"type":3})", "invalid type: number, expected variant identifier"},
      {R"({"type":2.5})", "invalid type: number, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":["sell"]})", "invalid type: sequence, expected variant identifier"},
      {R"({"type":"Sell"})", std::string("unknown variant `Sell`, ") + kAllActions},
      {R"({"type":"lock","item":1})", "missing field `locked`"},
      {R"({"type":"socketStone"})", "missing field `key`"},
      {R"({"type":"socketStone","key":"a","colour":300,"size":1})", "invalid value: integer `300`, expected u8"},
      {R"({"type":"socketStone","colour":300})", "invalid value: integer `300`, expected u8"},
      {R"({"type":"reforge","item":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"type":"reforge","item":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"type":"reforge","item":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"reforge","item":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"reforge","item":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {R"({"type":"sell","items":[5.0]})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"type":"sell","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"lock","item":1,"locked":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"merge","from":"a","into":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"merge","from":"a"})", "missing field `into`"},
      {R"({"type":"setFx","fx":"x"})", "missing field `key`"},
      {R"({"type":"setFx","key":"a","fx":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"type":"equipMany","plan":[{"key":"a"}]})", "missing field `item`"},
      {R"({"type":"equipMany","plan":[{}]})", "missing field `key`"},
      {R"({"type":"equipMany","plan":[5]})", "invalid type: integer `5`, expected struct EquipStep"},
      {R"({"type":"buyPotion","kind":"speed","level":1})",
       "unknown variant `speed`, expected one of `might`, `ironskin`, `haste`, `fortune`"},
      {R"({"type":"buyPotion","kind":null,"level":1})", "invalid type: null, expected string or map"},
      {R"({"type":"buyPotion","kind":"might","level":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"unequip","key":"a","slot":"hat"})",
       "unknown variant `hat`, expected one of `weapon`, `helmet`, `armor`, `pants`, `gloves`, `boots`, "
       "`necklace`, `ring`"},
      {R"({"type":"unequip","key":"a","slot":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"type":"mine"})", "missing field `order`"},
  };
  // The exact text is compared only once the read is known to have failed; the JSON is printed
  // with each check to tell the cases apart.
  for (const Case& c : cases) {
    Result<GameAction> got = read_game_action(parse(c.json));
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error(), c.error) << c.json;
  }
}

// Orders are sent inside a `mine` action, so this also shows that the inner reader's sentence
// comes out unchanged, with no mention of the action around it.
TEST(MineOrderReader, RefusesWithTheReadersOwnWords) {
  struct Case {
    const char* order;
    std::string error;
  };
  // A numeric tag picks the kind by index, so 3 gets as far as `skill` and then lacks its `id`.
  // The index 10 is out of range, whereas -1 is refused as the wrong kind of value. Missing fields
  // are named in a fixed order: a foreman without fields lacks `autoGeode` first, and once that is
  // given, `autoBuy`.
  const Case cases[] = {
      {R"("takeOre")", "invalid type: string \"takeOre\", expected internally tagged enum MineOrder"},
      {R"(null)", "invalid type: null, expected internally tagged enum MineOrder"},
      {R"({})", "missing field `type`"},
      {R"({"type":3})", "missing field `id`"},
      {R"({"type":10})", "invalid value: integer `10`, expected variant index 0 <= i < 10"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":1.5})", "invalid type: floating point `1.5`, expected variant identifier"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":"TakeOre"})", std::string("unknown variant `TakeOre`, ") + kAllOrders},
      {R"({"type":"digger"})", "missing field `tier`"},
      {R"({"type":"digger","tier":1})", "missing field `count`"},
      {R"({"type":"foreman","autoGeode":true})", "missing field `autoBuy`"},
      {R"({"type":"foreman"})", "missing field `autoGeode`"},
      {R"({"type":"claim","slot":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"claim","slot":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"claim","slot":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"type":"skill","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"digger","tier":"1","count":1})", "invalid type: string \"1\", expected u32"},
  };
  for (const Case& c : cases) {
    // Wraps the order in an otherwise valid action, so a refusal can come only from the order.
    const Json message = Json{{"type", "mine"}, {"order", parse(c.order)}};
    Result<GameAction> got = read_game_action(message);
    ASSERT_FALSE(got) << c.order;
    EXPECT_EQ(got.error(), c.error) << c.order;
  }
  // The kinds without fields read whatever else the order holds.
  for (const char* tag : {"geode", "takeOre", "newShaft"}) {
    // These values would be refused in a kind that uses them: `skill` needs a string for `id`, and
    // `claim` refuses a slot of -1. That the order still reads shows the fields are skipped and
    // not checked.
    Result<MineOrder> got = read_mine_order(Json{{"type", tag}, {"id", 5}, {"slot", -1}, {"tier", nullptr}});
    ASSERT_TRUE(got) << tag;
    EXPECT_EQ(tag_of(*got), tag);
  }
}

// These words are the middle part of many refusals above, so a change here changes those sentences
// as well.
TEST(DescribeValue, NamesEachKindOfValue) {
  struct Case {
    const char* json;
    const char* words;
  };
  // A float keeps a mark that sets it apart from an integer: 5.0 stays `5.0`, and 1e20 becomes
  // `1.0e+20` with a fraction added. Negative zero keeps its sign. In strings, quotes and
  // backslashes are escaped, but a line break is put in as it is. Lists and maps are named without
  // their contents.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"2.5", "floating point `2.5`"},
      {"0.1", "floating point `0.1`"},
      {"1e20", "floating point `1.0e+20`"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("line\nnext")", "string \"line\nnext\""},
      {"[1,2]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_value(parse(c.json)), c.words) << c.json;
}

// The keys come back in the order of the message, with repeats kept: the plan for a, b, a gives
// all three. A merge names `from` before `into`. Actions on items alone name none, and neither
// does a reserve that is null.
TEST(GameActionReader, NamedKeysAreTheLibraryPetsTheActionNeeds) {
  struct Case {
    const char* json;
    // The views look into string literals, which last for the whole run.
    std::vector<std::string_view> keys;
  };
  const Case cases[] = {
      {R"({"type":"equipMany","plan":[{"key":"a","item":1},{"key":"b","item":2},{"key":"a","item":3}]})",
       {"a", "b", "a"}},
      {R"({"type":"merge","from":"d","into":"h"})", {"d", "h"}},
      {R"({"type":"setReserve","key":null})", {}},
      {R"({"type":"setReserve","key":"r"})", {"r"}},
      {R"({"type":"setFx","key":"f"})", {"f"}},
      {R"({"type":"unsocketStone","key":"s","colour":1})", {"s"}},
      {R"({"type":"sell","items":[1]})", {}},
      {R"({"type":"reclaimGear"})", {}},
  };
  for (const Case& c : cases) {
    Result<GameAction> got = read_game_action(parse(c.json));
    ASSERT_TRUE(got) << c.json;
    // The action in `got` stays alive through the comparison, which matters because the keys are
    // compared as views and not as strings of their own.
    EXPECT_EQ(named_keys(*got), c.keys) << c.json;
  }
}

// Size alone is no ground for refusal, and a fault at the very end of a long list still refuses
// all of it.
TEST(GameActionReader, LongListsAndLongTagsAreReadOrRefusedWhole) {
  Json items = Json::array();
  for (std::uint32_t i = 0; i < 500000; ++i) items.push_back(i);
  Result<GameAction> sell = read_game_action(Json{{"type", "sell"}, {"items", items}});
  ASSERT_TRUE(sell);
  EXPECT_EQ(std::get<action::Sell>(*sell).items.size(), 500000u);
  // The 500000 good entries before it don't save the list: the error names the -2, and no
  // shortened list comes back. The message is now a `salvage`, which takes the same kind of list
  // as `sell`.
  items.push_back(-2);
  EXPECT_EQ(read_game_action(Json{{"type", "salvage"}, {"items", items}}).error(),
            "invalid value: integer `-2`, expected u32");

  Json plan = Json::array();
  for (std::uint32_t i = 0; i < 100000; ++i) plan.push_back(Json{{"key", "k"}, {"item", i}});
  Result<GameAction> many = read_game_action(Json{{"type", "equipMany"}, {"plan", plan}});
  ASSERT_TRUE(many);
  // The last step holds 99999, the last number put in, so the end of the plan was neither cut off
  // nor moved.
  EXPECT_EQ(std::get<action::EquipMany>(*many).plan.back().item, 99999u);

  // The refusal repeats the unknown tag in full, all 10000 characters, without shortening it.
  const std::string tag(10000, 'x');
  EXPECT_EQ(read_game_action(Json{{"type", tag}}).error(), "unknown variant `" + tag + "`, " + kAllActions);
}

}  // namespace
}  // namespace tumbleden::game
