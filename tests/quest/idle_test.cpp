// Idle income and the pets' coins: the step's arithmetic, the coin piles the pets are told, a tap on
// the coins, and the save cadence of game.json, on a fake clock behind the fake app.
#include "quest/app.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "pets/pet_fixture.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "support/fake_clock.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A file that can't be opened reads as an empty string, so the caller has to deal with text that
// doesn't parse.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With nothing cleared and no stars the piles begin at 90, 360 and 1080, and reaching a threshold
// exactly counts. Five cleared stages lift the first to 90 × 1.07^5, about 126.23, so 126 falls
// short. Nine cleared stages are still in the same group of five, so 127 is enough. One star puts
// the first threshold between 98.9 and 99.1.
TEST(Coins, PileSizeCountsTheThresholdsThatTheCoinsReach) {
  struct Case {
    double coins;
    std::uint32_t cleared, stars;
    int step;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {89.9, 0, 0, 0},
      {90, 0, 0, 1},   {360, 0, 0, 2},
      {1080, 0, 0, 3}, {1e9, 0, 0, 3},
      {126, 5, 0, 0},  {127, 9, 0, 1},  // the base grows by 1.07^5 for every 5 stages cleared
      {99.1, 0, 1, 1}, {98.9, 0, 1, 0},
      {-5, 0, 0, 0},   {1e300, 4294967295u, 0, 0},  // the base is past every number
  };
  for (const Case& c : cases) EXPECT_EQ(game::coin_step(c.coins, c.cleared, c.stars), c.step) << c.coins << " " << c.cleared;
}

// At 36 a minute, a quarter of a minute earns 9: 2.25 goes to the stash and 6.75 to gold. Near the
// cap the stash takes what fits: 160 a minute earns 40, whose quarter is 10, but from 1079 there
// is room for 1, so the other 39 become gold. No income is lost at the cap.
TEST(IdleStep, CoinEligibleEarnersHoldAQuarterUpToTheCapAndTheRestIsGold) {
  struct Case {
    const char* what;
    double held;  // < 0: no stash yet
    double rate, minutes;
    bool eligible, looking;
    double stash_after, gold_gain;  // stash_after < 0: still none
  };
  const Case cases[] = {
      {"a 15 s tick at 36 a minute", -1, 36, 0.25, true, false, 2.25, 6.75},
      {"at the cap's edge", 1079, 160, 0.25, true, false, 1080, 39},
      {"at the cap", 1080, 36, 0.25, true, false, 1080, 9},
      {"top lane or not drawn yet", -1, 36, 0.25, false, false, -1, 9},
      {"watched: gold flows, away stays", -1, 36, 0.25, true, true, 2.25, 6.75},
  };
  for (const Case& c : cases) {
    game::GameState g;
    // The entry is left out, not set to 0, because the rows tell a missing stash from an empty
    // one.
    if (c.held >= 0) g.stash["l_fox"] = c.held;
    const double gold = g.gold;
    const std::vector<std::string> coin_pets = c.eligible ? std::vector<std::string>{"l_fox"} : std::vector<std::string>{};
    game::add_idle_step(g, {Earner{"l_fox", c.rate}}, coin_pets, c.minutes, c.looking);
    EXPECT_DOUBLE_EQ(g.gold - gold, c.gold_gain) << c.what;
    if (c.stash_after < 0)
      EXPECT_FALSE(g.stash.contains("l_fox")) << c.what;
    else
      EXPECT_DOUBLE_EQ(g.stash.at("l_fox"), c.stash_after) << c.what;
    // The flag follows whether a pet may hold coins, not whether the stash grew: it is set at the
    // cap too.
    EXPECT_EQ(g.coins_dropping, c.eligible) << c.what;
    EXPECT_DOUBLE_EQ(g.away.gold, c.looking ? 0 : c.gold_gain) << c.what << ": coins are not away gold";
    EXPECT_DOUBLE_EQ(g.away.minutes, c.looking ? 0 : c.minutes) << c.what;
  }
}

// A rate of 1e308 over 10 minutes is beyond the range of a double, and both balances start close
// to that limit. A sum that reached infinity would stay there, so the step must keep the stash,
// the gold and the away report finite.
TEST(IdleStep, AStashThatCannotGrowStaysFinite) {
  game::GameState g;
  g.stash["l_fox"] = 1.7e308;
  g.gold = 1.7e308;
  game::add_idle_step(g, {Earner{"l_fox", 1e308}, Earner{"l_owl", 1e308}}, {"l_fox"}, 10, false);
  EXPECT_TRUE(std::isfinite(g.gold));
  EXPECT_TRUE(std::isfinite(g.away.gold));
  EXPECT_TRUE(std::isfinite(g.stash.at("l_fox")));
}

// The game remembers the last pile told for each pet, and an update returns just the differences.
// The cat's 89 is below the first pile, so there is nothing to tell. When the owl's stash
// disappears its pile goes from 3 to 0, which is told once and not repeated when coins are
// switched off.
TEST(CoinSteps, OnlyChangedPilesAreToldAndCoinsOffTellsZero) {
  game::GameState g;
  g.stash = {{"l_cat", 89}, {"l_fox", 90}, {"l_owl", 1080}};
  EXPECT_EQ(game::update_coin_steps(g, true), (game::CoinStepChanges{{"l_fox", 1}, {"l_owl", 3}}));
  EXPECT_TRUE(game::update_coin_steps(g, true).empty()) << "nothing changed";
  g.stash["l_fox"] = 360;
  g.stash.erase("l_owl");
  EXPECT_EQ(game::update_coin_steps(g, true), (game::CoinStepChanges{{"l_fox", 2}, {"l_owl", 0}}));
  EXPECT_EQ(game::update_coin_steps(g, false), (game::CoinStepChanges{{"l_fox", 0}}));
  EXPECT_TRUE(g.coin_steps.empty());
  EXPECT_EQ(g.stash.at("l_fox"), 360) << "the stash survives coins off";
}

TEST(CoinTap, PaysTheStashAndOreOnlyAtTheLargerPilesWithOneDraw) {
  struct Case {
    double held;
    std::uint32_t xp;
    bool draws;
  };
  // xp 1000 is account level 11, past "salvage" at 8; xp 0 is level 1.
  const Case cases[] = {{100, 1000, false}, {400, 0, false}, {400, 1000, true}, {1200, 1000, true}};
  for (const Case& c : cases) {
    game::GameState g;
    g.xp = c.xp;
    // This guards the table's premise: if the level for salvaging or the xp curve moves, the test
    // stops here instead of failing on a puzzling draw count.
    ASSERT_EQ(game::unlock_count(g.xp, "salvage") >= 1, c.xp == 1000);
    g.stash["l_fox"] = c.held;
    // The treasure bounty stands at 1 of 2, so one tap completes it. The empty slot in the middle
    // must be skipped, and the levels bounty must not move.
    g.board.slots = {game::Bounty{1, {game::TaskType::treasure}, 2, 1}, std::nullopt,
                     game::Bounty{2, {game::TaskType::levels}, 5, 0}};
    const double gold = g.gold;
    // The copy is taken before the tap, so it makes the same draw as take_stash and predicts the
    // ore: chance 0.25 for 1 ore at pile 2, 0.6 for 2 ore at pile 3. Without a draw the expected
    // ore is 0.
    game::GameState dice = g;
    const game::CollectResult got = game::take_stash(g, "l_fox", false);
    EXPECT_EQ(got.gold, c.held);
    EXPECT_EQ(g.gold, gold + c.held);
    EXPECT_EQ(g.rolls, c.draws ? 1u : 0u) << c.held;
    std::uint32_t ore = 0;
    if (c.draws && game::roll_chance(dice, game::coin_step(c.held, 0, 0) == 2 ? 0.25 : 0.6))
      ore = game::coin_step(c.held, 0, 0) == 2 ? 1 : 2;
    EXPECT_EQ(got.ore, ore) << c.held;
    EXPECT_EQ(g.ore, ore);
    EXPECT_EQ(g.away.treasures, 1u);
    EXPECT_EQ(g.away.treasure_gold, c.held);
    EXPECT_EQ(g.board.slots[0]->progress, 2u) << "treasure bounties advance";
    EXPECT_EQ(g.board.slots[2]->progress, 0u);

    // The first tap emptied the stash, so a second pays nothing and isn't counted as another
    // treasure.
    const game::CollectResult again = game::take_stash(g, "l_fox", false);
    EXPECT_EQ(again.gold, 0);
    EXPECT_EQ(again.ore, 0u);
    EXPECT_EQ(g.away.treasures, 1u);
  }
}

TEST(CoinTap, OreComesAtTheChanceOfItsPile) {
  // Over many salts a step-3 pile pays 2 ore about 60 % of the time.
  int paid = 0;
  for (std::uint64_t salt = 0; salt < 2000; ++salt) {
    game::GameState g;
    g.xp = 1000;
    g.salt = salt;
    g.stash["l_fox"] = 1080;
    paid += game::take_stash(g, "l_fox", true).ore == 2;
    EXPECT_EQ(g.away.treasures, 0u) << "watched: no away report";
  }
  // The salts are fixed, so the share is the same on each run. For 2000 draws at 0.6 the standard
  // deviation is about 0.011, which puts the tolerance at more than four of them.
  EXPECT_NEAR(paid / 2000.0, 0.6, 0.05);
}

// ---- the application's side ------------------------------------------------------------------------

class Idle : public testing::PetFixture {
 protected:
  // The base SetUp comes first because the steps after it use the app and state. The fox gets a
  // channel and is marked ready, so it counts as drawn and can hold coins.
  void SetUp() override {
    PetFixture::SetUp();
    app.add_window("manager");
    add_pet("l_fox");
    add_pet("l_owl");
    put_out("0000000a", "l_fox");
    PetWindow& w = state->pet_windows.lock()->at("pet-0000000a");
    w.channel = app.channel("pet-0000000a", 1);
    w.ready = true;
    state->settings.lock()->care = false;
  }
  // Messages accumulate over a test, so the expected lists below contain all the piles told so
  // far, not just the latest.
  std::vector<int> stash_steps(const std::string& window) {
    std::vector<int> out;
    for (const Json& m : received(window))
      if (m["type"] == "stash") out.push_back(m["step"].get<int>());
    return out;
  }
  // Saves are written in the background, so the read has to wait for the saver or it could see an
  // older file. Text that doesn't parse gives a fresh game.
  game::GameState on_disk() {
    persist::wait_for_saver();
    Result<game::GameState> g = game::parse_game_file(read_file(state->paths.game));
    return g ? *g : game::GameState{};
  }

  // The clock is declared before the scope that installs it: members are destroyed in reverse
  // order, so the scope ends while the clock still exists.
  FakeClock clock;
  ScopedClock scoped{clock};
};

TEST_F(Idle, CareOffEarnersAreTheFirstPetsByKeyAndTheirCoinsShow) {
  put_out("0000000b", "l_owl");  // not drawn yet: holds no coins
  const double gold = state->game.lock()->gold;
  // One minute puts a quarter of the fox's 50.76, or 12.69, in its stash and the other 38.07 in
  // gold. The owl can't hold coins yet, so its whole 0.94 × 36 = 33.84 is gold. The stash is below
  // 90, so no pile is told.
  run_idle_step(app, 1);
  {
    auto g = state->game.lock();
    EXPECT_DOUBLE_EQ(g->stash.at("l_fox"), 50.76 * 0.25);
    EXPECT_FALSE(g->stash.contains("l_owl"));
    EXPECT_NEAR(g->gold - gold, 50.76 * 0.75 + 0.94 * 36, 1e-9);
  }
  EXPECT_TRUE(stash_steps("pet-0000000a").empty()) << "no pile yet";
  EXPECT_EQ(app.events_named("game-changed").size(), 1u);

  // The step adds about 3.17 to the 500, well inside pile 2, which runs from 360 up to 1080. The
  // next step stays there too and sends nothing.
  state->game.lock()->stash["l_fox"] = 500;
  run_idle_step(app, 0.25);
  EXPECT_EQ(stash_steps("pet-0000000a"), std::vector<int>{2});
  run_idle_step(app, 0.25);
  EXPECT_EQ(stash_steps("pet-0000000a"), std::vector<int>{2}) << "told on a change only";

  state->settings.lock()->quest_coins = false;
  refresh_coin_steps(app);
  EXPECT_EQ(stash_steps("pet-0000000a"), (std::vector<int>{2, 0}));
  EXPECT_GT(state->game.lock()->stash.at("l_fox"), 500) << "kept while coins are off";
}

TEST_F(Idle, ATapBanksTheCoinsOnceSavesAndTells) {
  state->game.lock()->stash["l_fox"] = 500;
  // The pile must be told before the tap, or there would be no change to 0 to report afterwards.
  refresh_coin_steps(app);
  const double gold = state->game.lock()->gold;
  EXPECT_EQ(call("pet-0000000a", "pet_collect"), R"(ok {"gold":500.0,"ore":0})");
  EXPECT_EQ(stash_steps("pet-0000000a"), (std::vector<int>{2, 0}));
  EXPECT_EQ(app.events_named("game-changed").size(), 1u);
  const game::GameState saved = on_disk();
  EXPECT_EQ(saved.gold, gold + 500);
  EXPECT_FALSE(saved.stash.contains("l_fox"));
  EXPECT_EQ(saved.away.treasures, 1u);

  EXPECT_EQ(call("pet-0000000a", "pet_collect"), R"(ok {"gold":0.0,"ore":0})");
  EXPECT_EQ(app.events_named("game-changed").size(), 1u) << "nothing taken, nothing told";

  state->game.lock()->stash["l_fox"] = 500;
  state->settings.lock()->quest_coins = false;
  EXPECT_EQ(call("pet-0000000a", "pet_collect"), R"(ok {"gold":0.0,"ore":0})") << "coins off";
  EXPECT_EQ(call("manager", "pet_collect"), R"(ok {"gold":0.0,"ore":0})") << "no pet window";
  EXPECT_EQ(state->game.lock()->stash.at("l_fox"), 500);
}

TEST_F(Idle, UnforcedSavesWaitOutTheirSpacingAndEveryRequestCounts) {
  game::save_game_state(*state, false);
  persist::wait_for_saver();
  state->game.lock()->gold = 5;
  clock.advance(119900ms);
  game::save_game_state(*state, false);
  EXPECT_EQ(state->game.lock()->rev, 2u);
  EXPECT_EQ(on_disk().gold, 1000) << "119.9 s: skipped";
  EXPECT_TRUE(game::game_save_mark().pending);
  clock.advance(100ms);
  game::save_game_state(*state, false);
  EXPECT_EQ(on_disk().gold, 5) << "120 s: written";
  EXPECT_FALSE(game::game_save_mark().pending);
  EXPECT_EQ(state->game.lock()->rev, 3u);
}

TEST_F(Idle, AWriteThatFailsLeavesTheSaveOwed) {
  persist::block_saves_to(state->paths.game);
  // The save is forced so that the spacing can't be what holds it back. The mark is read after
  // waiting, since the failure is known only once the background write has been tried.
  game::save_game_state(*state, true);
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.game));
  EXPECT_TRUE(game::game_save_mark().pending) << "the exit flush still owes it";
}

}  // namespace
}  // namespace tumbleden
