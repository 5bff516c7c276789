// The Mine through the command table: the level it opens at, tap batches with their rate limit, and
// orders with their sentences, on a fake clock.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "pets/pet_fixture.hpp"
#include "quest/app.hpp"
#include "quest/game.hpp"
#include "support/fake_clock.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// Drives the Mine's two commands, game_mine for tap batches and game_act for orders, from a
// manager window against a game planted at the first xp that opens the Mine. Each answer passes
// through answer(), which gives parsed JSON on success, or null with the refusal kept aside. How
// many taps count depends on the time passed, so tests move the fake clock by hand. They also lock
// the game directly to plant or read values, and let go of it before the next command.
constexpr std::uint32_t kLevel6Xp = 275;

class MineCommands : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    app.add_window("manager");
    auto game = state->game.lock();
    game->xp = kLevel6Xp;
    game->mine.seed = 31;
    // Both stamps start at the fake clock's reading, so a batch is credited only with the time a
    // test advances.
    game->mine.at = game->mine.last_tap = now();
  }
  double now() const { return std::chrono::duration<double>(clock.wall().time_since_epoch()).count(); }
  // The answer, or null after a refusal (its sentence in `refusal`).
  Json answer(const std::string& command, Json args) {
    // What follows "ok " (3 characters) or "err " (4) is JSON; a refusal is a quoted string, which
    // get() unquotes.
    const std::string got = call("manager", command, std::move(args));
    if (got.rfind("ok ", 0) == 0) return Json::parse(got.substr(3));
    refusal = Json::parse(got.substr(4)).get<std::string>();
    return nullptr;
  }
  Json taps(std::uint32_t n, std::uint32_t seq) { return answer("game_mine", {{"taps", n}, {"weak", 0}, {"seq", seq}}); }
  Json order(Json o) { return answer("game_act", {{"action", {{"type", "mine"}, {"order", std::move(o)}}}}); }

  FakeClock clock;
  // Must follow `clock`: members are destroyed in reverse, so this one goes before the clock it
  // was given.
  ScopedClock installed{clock};
  std::string refusal;
};

TEST_F(MineCommands, ClosedBeforeLevelSix) {
  state->game.lock()->xp = kLevel6Xp - 1;
  EXPECT_TRUE(taps(5, 1).is_null());
  EXPECT_EQ(refusal, "The Mine isn't open yet.");
  EXPECT_TRUE(order({{"type", "takeOre"}}).is_null());
  EXPECT_EQ(refusal, "The Mine isn't open yet.");
}

TEST_F(MineCommands, TapBatchesEchoSeqAndKeepTheRate) {
  clock.advance(2s);
  const Json first = taps(100, 41);
  ASSERT_FALSE(first.is_null()) << refusal;
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"mine", "seq", "news", "rev"}));
  EXPECT_EQ(first["seq"], 41);
  // 100 taps in 2 s are cut to 30, a pace of 15 a second.
  EXPECT_EQ(first["mine"]["stats"]["taps"], 30);
  // These sizes pin the number of fields, so one added or dropped must be matched here and in the
  // saved file below.
  EXPECT_EQ(first["mine"].size(), 31u);
  EXPECT_EQ(first["news"].size(), 11u);
  EXPECT_TRUE(app.events_named("game-changed").empty());

  // Twenty batches of 10 taps 10 ms apart: a fifth of a second, so at most 3 more taps.
  for (std::uint32_t i = 0; i < 20; ++i) {
    clock.advance(10ms);
    ASSERT_FALSE(taps(10, 42 + i).is_null()) << refusal;
  }
  // The total is bounded, not each batch: rounding every 10 ms up to one tap would add 20 instead
  // of 3.
  EXPECT_LE(state->game.lock()->mine.stats.taps, 33u);

  // Bad input is refused by the command layer before anything runs.
  EXPECT_TRUE(answer("game_mine", {{"taps", 1}, {"weak", 0}, {"seq", "1"}}).is_null());
  EXPECT_TRUE(answer("game_mine", {{"taps", -1}, {"weak", 0}, {"seq", 1}}).is_null());
  EXPECT_TRUE(answer("game_mine", {{"taps", 1}, {"seq", 1}}).is_null());
  clock.advance(30s);
  // The largest u32 must be cut down, not refused. 30 s at 15 a second would be 450, but the bound
  // leaves room for only 300 above the earlier 33.
  EXPECT_EQ(taps(4294967295u, 9)["news"].is_object(), true);
  EXPECT_LE(state->game.lock()->mine.stats.taps, 333u);
}

TEST_F(MineCommands, OrdersAnswerTheirSentencesAndANewShaftPays) {
  EXPECT_TRUE(order({{"type", "digger"}, {"tier", 7}, {"count", 1}}).is_null());
  EXPECT_EQ(refusal, "There's no such digger.");
  EXPECT_TRUE(order({{"type", "upgrade"}, {"id", "IRON"}}).is_null());
  EXPECT_EQ(refusal, "There's no such upgrade.");
  {
    auto game = state->game.lock();
    game->mine.depth = game->mine.max_depth = 260;
    game->mine.crystals = 100;
  }
  const Json done = order({{"type", "newShaft"}});
  ASSERT_FALSE(done.is_null()) << refusal;
  EXPECT_EQ(done["mine"]["relics"], 160);
  EXPECT_EQ(done["view"]["mine"]["relics"], 160);
  EXPECT_EQ(app.events_named("game-changed").size(), 1u);
  // The first order left the shaft no deeper than 100 m, so a second straight after it is refused.
  EXPECT_TRUE(order({{"type", "newShaft"}}).is_null());
  EXPECT_EQ(refusal, "A new shaft opens past 100 m.");

  // The file is written by the saver, so reading it before this wait could find old content or
  // none.
  persist::wait_for_saver();
  std::ifstream in(state->paths.game);
  const Json saved = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(saved["mine"].size(), 31u);
  EXPECT_EQ(saved["mine"]["paidTo"], 260);
}

}  // namespace
}  // namespace tumbleden
