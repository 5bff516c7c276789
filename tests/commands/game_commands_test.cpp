// The Quest tab's hero commands through the command table: what each changes, saves and tells, the
// refusals that change nothing, and answers that stay quick for a hand-edited save.
#include "commands/game.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "pets/pet_fixture.hpp"
#include "quest/app.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"

namespace tumbleden {
namespace {

using json::Json;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Five pets are in the library but only l_fox is on the desktop, so messages to pets can be seen
// for that one alone. The tests send commands from the manager window and compare the answer, the
// saved file and what was sent.
class GameCommands : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    app.add_window("manager");
    for (const char* key : {"l_ant", "l_bee", "l_cat", "l_fox", "l_owl"}) add_pet(key);
    put_out("0000000a", "l_fox");
    state->pet_windows.lock()->at("pet-0000000a").channel = app.channel("pet-0000000a", 1);
  }
  // The view a command answered, or null after a refusal (its sentence in `refusal`).
  Json answer(const std::string& command, Json args) {
    // Cuts off "ok " or "err " and parses the rest, which for a refusal is a JSON string. A later
    // success does not clear refusal, so it is worth reading only after a null answer.
    const std::string got = call("manager", command, std::move(args));
    if (got.rfind("ok ", 0) == 0) return Json::parse(got.substr(3));
    refusal = Json::parse(got.substr(4)).get<std::string>();
    return nullptr;
  }
  // Waits for the background save and reads the file back. A file that is missing or does not
  // parse gives a default game, so a test has to check a value the default would not have.
  game::GameState on_disk() {
    persist::wait_for_saver();
    Result<game::GameState> g = game::parse_game_file(read_file(state->paths.game));
    return g ? *g : game::GameState{};
  }
  std::vector<Json> pet_messages(const std::string& type) {
    std::vector<Json> out;
    for (const Json& m : received("pet-0000000a"))
      if (m["type"] == type) out.push_back(m);
    return out;
  }
  std::string refusal;
};

TEST_F(GameCommands, LevelUpBuysWhatTheGoldCoversSavesAtOnceAndCheers) {
  // The largest 32-bit count buys as many levels as the gold allows. The 1000 gold at the start
  // pays for two, 640.8 together, and what is left does not cover a third.
  const Json view = answer("game_level_up", {{"key", "l_fox"}, {"count", 4294967295u}});
  ASSERT_FALSE(view.is_null()) << refusal;
  EXPECT_EQ(view["heroes"]["l_fox"]["level"], 3);
  // Compared to the last digit, so a change in the order of the sums that only shifts the rounding
  // fails here as well.
  EXPECT_EQ(view["gold"].get<double>(), 359.1999999999998);
  EXPECT_EQ(view["rev"], 1);
  const game::GameState saved = on_disk();
  EXPECT_EQ(saved.heroes.at("l_fox").level, 3u) << "saved at once";
  EXPECT_EQ(saved.gold, 359.1999999999998);
  const auto events = app.events_named("game-changed");
  // Two levels were bought, yet there is one event, one cheer and one step of rev: the purchase
  // counts as a single change.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload), view);
  ASSERT_EQ(pet_messages("cheer").size(), 1u);
  EXPECT_EQ(pet_messages("cheer")[0]["text"], "LV UP!");

  state->game.lock()->gold = 1e9;
  EXPECT_EQ(answer("game_level_up", {{"key", "l_fox"}, {"count", 0}})["heroes"]["l_fox"]["level"], 4) << "0 buys one";
  EXPECT_EQ(answer("game_level_up", {{"key", "l_fox"}, {"count", 500}})["heroes"]["l_fox"]["level"], 20) << "up to the cap";
}

TEST_F(GameCommands, RefusalsChangeNothingSaveNothingAndTellNobody) {
  // With no gold even the cheapest purchase fails. The hero is not in the save yet either, so each
  // command has to judge a fresh level 1 hero without storing it.
  state->game.lock()->gold = 0;
  struct Case {
    const char* command;
    Json args;
    std::string error;  // the start of the error
  };
  // The counts -1 and 4294967296 lie just outside the 32-bit range and fail as arguments, while
  // 4294967295 is read properly and fails only for want of gold. Errors are compared by their
  // start, as the reader adds its own words behind the argument's name.
  const Case cases[] = {
      {"game_level_up", {{"key", "l_fox"}, {"count", 1}}, "Not enough gold."},
      {"game_level_up", {{"key", "l_fox"}, {"count", 4294967295u}}, "Not enough gold."},
      {"game_level_up", {{"key", "l_fox"}, {"count", -1}}, "invalid args `count` for command `game_level_up`"},
      {"game_level_up", {{"key", "l_fox"}, {"count", 4294967296u}}, "invalid args `count`"},
      {"game_level_up", {{"key", 5}, {"count", 1}}, "invalid args `key`"},
      {"game_train", {{"key", "l_fox"}, {"stat", 4}}, "Unknown stat."},
      {"game_train", {{"key", "l_fox"}, {"stat", 0}}, "Not enough gold."},
      {"game_evolve", {{"key", "l_fox"}}, "Evolving needs level 20."},
      {"game_equip", {{"key", "l_fox"}, {"hat", 5}}, "invalid args `hat`"},
      {"game_equip", {{"key", "l_fox"}, {"hat", "crown"}}, "That hat isn't unlocked yet."},
      {"game_set_party", {{"keys", "a"}}, "invalid args `keys`"},
      {"game_seen", {{"looking", "yes"}}, "invalid args `looking`"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(answer(c.command, c.args).is_null()) << c.command << " " << c.args.dump();
    EXPECT_EQ(refusal.substr(0, c.error.size()), c.error) << c.command << " " << c.args.dump();
  }
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.game));
  EXPECT_TRUE(app.events_named("game-changed").empty());
  EXPECT_TRUE(state->game.lock()->heroes.empty()) << "no fresh hero stored by a refusal";
}

TEST_F(GameCommands, TheCapThenEvolvingThenTheNewCap) {
  {
    auto g = state->game.lock();
    // The cap is 20 levels for each tier counted from one: 20 at tier 0, 40 at tier 1. Evolving
    // raises the tier and keeps the level, so the hero can level up again afterwards.
    g->heroes["l_fox"].level = 20;
    g->gold = 1e9;
  }
  EXPECT_TRUE(answer("game_level_up", {{"key", "l_fox"}, {"count", 1}}).is_null());
  EXPECT_EQ(refusal, "At the level cap: evolve first.");
  const Json view = answer("game_evolve", {{"key", "l_fox"}});
  EXPECT_EQ(view["heroes"]["l_fox"]["level"], 20);
  EXPECT_EQ(view["heroes"]["l_fox"]["tier"], 1);
  EXPECT_EQ(view["heroes"]["l_fox"]["cap"], 40);
  EXPECT_EQ(pet_messages("cheer").back()["text"], "EVOLVED!");
  const double gold = view["gold"].get<double>();
  // Stat 3 is the last of four, which is why 4 is refused as unknown. The price is taken as a
  // difference in gold, so the cost of evolving just before does not matter.
  const Json trained = answer("game_train", {{"key", "l_fox"}, {"stat", 3}});
  EXPECT_EQ(trained["heroes"]["l_fox"]["train"], Json::array({0, 0, 0, 1}));
  EXPECT_EQ(gold - trained["gold"].get<double>(), 900.0) << "rank 0 costs 300 × 3";
  EXPECT_EQ(pet_messages("cheer").size(), 1u) << "training does not cheer";
}

TEST_F(GameCommands, AHugeTierNeitherWrapsItsCapNorUnderflowsTheLevelsLeft) {
  {
    auto g = state->game.lock();
    // Level 4294967290 at the highest 32-bit tier. The cap is 20 * (4294967295 + 1) = 85899345920,
    // which needs 64 bits; in 32 bits the tier plus one would wrap to 0 and take the cap with it.
    g->heroes["l_fox"] = game::Hero{4294967290u, 4294967295u};
    g->gold = 1.7e308;
  }
  EXPECT_TRUE(answer("game_level_up", {{"key", "l_fox"}, {"count", 100}}).is_null());
  EXPECT_EQ(refusal, "Not enough gold.") << "below the 64-bit cap, and priced past every number";
  EXPECT_TRUE(answer("game_evolve", {{"key", "l_fox"}}).is_null());
  EXPECT_EQ(refusal, "Evolving needs level 85899345920.");
  const Json view = answer("game_view", Json::object());
  // The view gives the cap as the largest 32-bit number instead of the real one. No level can be
  // paid for, so maxLevels has to be 0 although the hero is far below its cap.
  EXPECT_EQ(view["heroes"]["l_fox"]["cap"], 4294967295u);
  EXPECT_EQ(view["heroes"]["l_fox"]["maxLevels"], 0);
}

TEST_F(GameCommands, HatsAndTheParty) {
  {
    auto g = state->game.lock();
    // The hat must be unlocked before it can be put on, and the reserve is one of the pets that
    // join the party below.
    g->hats = {"flower"};
    g->reserve = "l_bee";
  }
  EXPECT_EQ(answer("game_equip", {{"key", "l_owl"}, {"hat", "flower"}})["heroes"]["l_owl"]["hat"], "flower");
  // A null hat takes the hat off. The change to l_owl before it sent no message, as that pet has
  // no window, so the single message below is from this call.
  EXPECT_EQ(answer("game_equip", {{"key", "l_fox"}, {"hat", nullptr}})["heroes"]["l_fox"]["hat"], nullptr);
  ASSERT_EQ(pet_messages("hat").size(), 1u) << "only the windows of the pet that changed";
  EXPECT_EQ(pet_messages("hat")[0]["hat"], nullptr);

  // l_gone is not in the library and drops out, the second l_ant is skipped, and l_ant, l_bee and
  // l_cat fill the three places before l_fox comes up.
  Json view = answer("game_set_party", {{"keys", {"l_gone", "l_ant", "l_ant", "l_bee", "l_cat", "l_fox"}}});
  EXPECT_EQ(view["party"], Json::array({"l_ant", "l_bee", "l_cat"})) << "library pets, each once, the first three";
  EXPECT_EQ(view["reserve"], nullptr) << "the reserve joined the party";
  Json many = Json::array();
  // The one real pet comes after 100,000 unknown keys. Cutting the list to three before filtering
  // would lose it, and the answer also has to stay quick for a list this long.
  for (int i = 0; i < 100000; ++i) many.push_back("l_x" + std::to_string(i));
  many.push_back("l_owl");
  EXPECT_EQ(answer("game_set_party", {{"keys", many}})["party"], Json::array({"l_owl"}));
  EXPECT_EQ(answer("game_set_party", {{"keys", Json::array()}})["party"], Json::array());
}

TEST_F(GameCommands, SeenClearsTheAwayReportAndBanksTheCoinsOnlyWhileLooking) {
  {
    auto g = state->game.lock();
    g->away.gold = 50;
    g->away.treasures = 2;
    g->stash["l_fox"] = 500;
    g->mine.unattended = 30;
  }
  // Sends the pet its first stash step while it still carries the 500 coins. The step of 0 after
  // banking is then the second message.
  refresh_coin_steps(app);
  // Not looking clears the away report but leaves the coins with the pet and the time unattended
  // as it is. The same command with looking set then moves the 500 onto the 1000 gold already
  // there.
  Json view = answer("game_seen", {{"looking", false}});
  EXPECT_EQ(view["away"]["gold"].get<double>(), 0);
  EXPECT_EQ(view["away"]["treasures"], 0);
  EXPECT_EQ(view["stashed"].get<double>(), 500);
  EXPECT_FALSE(state->quest_looking.load());
  view = answer("game_seen", {{"looking", true}});
  EXPECT_EQ(view["gold"].get<double>(), 1500);
  EXPECT_EQ(view["stashed"].get<double>(), 0);
  EXPECT_TRUE(state->quest_looking.load());
  EXPECT_EQ(state->game.lock()->mine.unattended, 0);
  EXPECT_EQ(on_disk().gold, 1500);
  const auto steps = pet_messages("stash");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps.back()["step"], 0) << "the coins left the pet";
}

TEST_F(GameCommands, TheViewOfAHandEditedSaveAnswersAndTheNextTickStillSaves) {
  // Several numbers sit at the edge of their type: gold close to the largest double, and cleared
  // and tier at the 32-bit maximum. A next star past that maximum is reported as the maximum, not
  // wrapped to a small number.
  const std::string text = R"({"version":6,"gold":1.7e308,"cleared":4294967295,"paidTo":100000,)"
                           R"("heroes":{"l_fox":{"level":1,"tier":4294967295}}})";
  Result<game::GameState> g = game::parse_game_file(text);
  ASSERT_TRUE(g) << g.error();
  *state->game.lock() = *g;
  const Json view = answer("game_view", Json::object());
  ASSERT_FALSE(view.is_null()) << refusal;
  EXPECT_EQ(view.size(), 35u);
  EXPECT_EQ(view["nextStarAt"], 4294967295u);
  EXPECT_EQ(view["rev"], 0) << "nothing changed: no save";
  // The view alone saves nothing, so the file on disk comes from this step. Reading the cleared
  // count back shows that the step wrote a save the parser accepts.
  run_idle_step(app, 0.25);
  EXPECT_EQ(on_disk().cleared, 4294967295u) << "saved and read back";
}


TEST_F(GameCommands, AnActionThatDoesNotReadOrCannotRunYetTouchesNothing) {
  // The start of each error that comes from reading the action. The last two rows lack it: their
  // actions read well and are turned down later because the feature isn't open.
  const std::string bad = "invalid args `action` for command `game_act`: ";
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {Json::object(), bad + "command game_act missing required key action"},
      {{{"action", {{"type", "Sell"}}}}, bad + "unknown variant `Sell`, expected one of `equipItem`, `equipMany`, "
                                               "`unequip`, `upgradeBag`, `sell`, `lock`, `enhance`, `reforge`, "
                                               "`salvage`, `shopBuy`, `shopReroll`, `addTalent`, `removeTalent`, "
                                               "`resetTalents`, `setReserve`, `setFx`, `claimBounty`, `dropBounty`, "
                                               "`openChest`, `buyPotion`, `merge`, `socketStone`, `unsocketStone`, "
                                               "`combineStones`, `reclaimGear`, `mine`"},
      {{{"action", {{"type", "lock"}, {"item", 1}}}}, bad + "missing field `locked`"},
      {{{"action", {{"type", "mine"}, {"order", {{"type", "claim"}, {"slot", -1}}}}}},
       bad + "invalid value: integer `-1`, expected u64"},
      {{{"action", {{"type", "enhance"}, {"item", 1}}}}, "Enhancing gear isn't open yet."},
      {{{"action", {{"type", "mine"}, {"order", {{"type", "takeOre"}, {"junk", Json::object()}}}}}},
       "The Mine isn't open yet."},
  };
  // The whole game is compared as saved text, so a change to a field the test does not name would
  // show up too.
  const std::string before = game::serialize_game(*state->game.lock()).value();
  for (const Case& c : cases) {
    EXPECT_TRUE(answer("game_act", c.args).is_null()) << c.args.dump();
    EXPECT_EQ(refusal, c.error) << c.args.dump();
  }
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.game));
  EXPECT_TRUE(app.events_named("game-changed").empty());
  EXPECT_EQ(game::serialize_game(*state->game.lock()).value(), before);
}

// Only the heroes whose pets left the library give back their gear, past the bag's capacity, and
// their stones; the view then counts nothing stranded.
TEST_F(GameCommands, ReclaimGearEmptiesOnlyHeroesWhosePetsLeft) {
  {
    auto g = state->game.lock();
    // Twenty items lie in the bag beforehand, so the boots that come back make it 21. Reclaimed
    // gear is added at the end without asking whether there is room.
    for (std::uint32_t id = 1; id <= 20; ++id) g->bag.push_back(game::Item{.id = id});
    g->heroes["l_gone"].gear[game::Slot::boots] = game::Item{.id = 30, .slot = game::Slot::boots};
    // The stone worn in row 3 has the value 2 and comes back as one more in that row's second
    // place, stones[3][1]: the value counts from one, the index from zero.
    g->heroes["l_gone"].stones[3] = 2;
    g->heroes["l_fox"].gear[game::Slot::ring] = game::Item{.id = 31, .slot = game::Slot::ring};
  }
  const Json got = answer("game_act", {{"action", {{"type", "reclaimGear"}}}});
  ASSERT_FALSE(got.is_null()) << refusal;
  EXPECT_EQ(got["view"]["stranded"], Json({{"items", 0}, {"stones", 0}}));
  const game::GameState saved = on_disk();
  ASSERT_EQ(saved.bag.size(), 21u);
  EXPECT_EQ(saved.bag.back().id, 30u);
  EXPECT_EQ(saved.stones[3][1], 1u);
  EXPECT_TRUE(saved.heroes.at("l_fox").gear[game::Slot::ring]) << "a library pet's hero keeps its gear";
  // A second go finds nothing left behind and is refused, so it does not pass as an empty success.
  EXPECT_TRUE(answer("game_act", {{"action", {{"type", "reclaimGear"}}}}).is_null());
  EXPECT_EQ(refusal, "Nothing's left on heroes whose pets have gone.");
}

// The frame around an arm: what runs in which order, and what a refusal leaves undone.
class GameActionFrame : public GameCommands {
 protected:
  // An arm that notes its call, raises the account experience by `xp` and refuses when asked.
  commands::GameRules rules_for(std::size_t kind) {
    commands::GameRules rules;
    // Notes the account level at each call instead of doing real upkeep. The length of the list
    // gives the number of calls, and its values show whether each came before or after the arm
    // raised the experience.
    rules.upkeep = [this](game::GameState& g, std::uint64_t) {
      upkeeps.push_back(game::account_level(g.xp).level);
      return false;
    };
    rules.arms[kind] = [this](game::GameState& g, const game::GameAction&, const commands::ArmFacts& facts,
                              game::ActionResult& result) -> Result<void> {
      ++arm_calls;
      seen = facts;
      // Refuses before touching the game, so whatever has changed after a refusal was changed by
      // the frame and not by this arm.
      if (!refuse.empty()) return make_error(refuse);
      g.xp += xp;
      g.gold += 1;
      result.gold = 1;
      result.lucky = true;
      return {};
    };
    return rules;
  }
  // Reads the action as the command would and runs it with the rules of the test. The kind has to
  // be the action's place in the reader's list of types, counted from 0: equipMany is 1, sell 4,
  // merge 20 and reclaimGear 24. With another number the noted arm would not be the one that runs.
  Result<Json> run(const char* action_json, std::size_t kind) {
    Result<game::GameAction> action = game::read_game_action(Json::parse(action_json));
    EXPECT_TRUE(action) << action_json;
    Result<JsonText> text = commands::run_game_action(app, *state, *action, rules_for(kind));
    if (!text) return make_error(text.error());
    return Json::parse(text->compact);
  }
  std::vector<std::uint32_t> upkeeps;  // the account level at each upkeep
  int arm_calls = 0;
  commands::ArmFacts seen;
  std::string refuse;
  std::uint32_t xp = 0;
};

TEST_F(GameActionFrame, AMissingPetIsNamedOnceAndNothingRuns) {
  // Both pets are missing, yet the answer is the sentence once. In the equipMany below one missing
  // pet among two entries is enough to stop the whole plan.
  Result<Json> got = run(R"({"type":"merge","from":"l_gone","into":"l_away"})", 20);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "That pet isn't in the library.");
  got = run(R"({"type":"equipMany","plan":[{"key":"l_fox","item":1},{"key":"l_gone","item":2}]})", 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "That pet isn't in the library.");
  EXPECT_EQ(arm_calls, 0);
  EXPECT_TRUE(upkeeps.empty()) << "the game is not locked";
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.game));
}

// Upkeep belongs to the frame and runs before the arm, so it has happened even when the arm
// refuses. The save, the event and the step of rev come only after success.
TEST_F(GameActionFrame, ARefusalRunsTheUpkeepButSavesAndTellsNothing) {
  refuse = "Not enough gold.";
  Result<Json> got = run(R"({"type":"sell","items":[1,2]})", 4);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Not enough gold.");
  EXPECT_EQ(arm_calls, 1);
  EXPECT_EQ(upkeeps, std::vector<std::uint32_t>{1});
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.game));
  EXPECT_TRUE(app.events_named("game-changed").empty());
  EXPECT_EQ(state->game.lock()->rev, 0u);
}

TEST_F(GameActionFrame, ALevelRiseRunsTheUpkeepAgainAndNamesWhatItOpened) {
  xp = 25 + 25 + 40;  // levels 1 to 3
  Result<Json> got = run(R"({"type":"merge","from":"l_ant","into":"l_fox"})", 20);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(upkeeps, (std::vector<std::uint32_t>{1, 3})) << "before the arm, and after it at the new level";
  EXPECT_EQ((*got)["accountUp"], 3);
  Json unlocks = Json::array();
  // The expected names come from the game's own table for the levels passed, so a new unlock there
  // needs no change here. Levels 2 and 3 are gained in one action and reported together.
  for (std::string_view name : game::unlocks_between(1, 3)) unlocks.push_back(name);
  EXPECT_EQ((*got)["unlocks"], unlocks);
  EXPECT_EQ((*got)["gold"], 1.0);
  EXPECT_EQ((*got)["lucky"], true);
  EXPECT_EQ((*got)["view"]["rev"], 1) << "one save";
  EXPECT_EQ(on_disk().gold, 1001.0) << "saved at once";
  const auto events = app.events_named("game-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload), (*got)["view"]);
  ASSERT_EQ(pet_messages("cheer").size(), 1u);
  // The arm reports itself as lucky, and the frame turns that into the cheer on the one pet of the
  // merge that has a window.
  EXPECT_EQ(pet_messages("cheer")[0]["text"], "LUCKY MERGE!");

  // No rise: one upkeep, no level, no unlocks, no cheer.
  upkeeps.clear();
  xp = 0;
  // The arm still reports itself as lucky here, but the action is no merge, so the number of
  // cheers must stay at one.
  got = run(R"({"type":"reclaimGear"})", 24);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(upkeeps, std::vector<std::uint32_t>{3});
  EXPECT_TRUE((*got)["accountUp"].is_null());
  EXPECT_EQ((*got)["unlocks"], Json::array());
  EXPECT_EQ(seen.library_keys, (std::vector<std::string>{"l_ant", "l_bee", "l_cat", "l_fox", "l_owl"}));
  EXPECT_EQ(pet_messages("cheer").size(), 1u);
}

}  // namespace
}  // namespace tumbleden
