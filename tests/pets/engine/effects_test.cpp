// The effects' timeline against the page's: the key and the wait until it may change, tick by tick,
// with the random draws of the mood bubbles.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "pets/engine/effects.hpp"
#include "support/pet_script.hpp"

namespace {

namespace engine = tumbleden::pets::engine;
using pet_script::at;
using pet_script::Json;

Json read_trace(const std::string& name) {
  std::ifstream in(std::string(TUMBLEDEN_SOURCE_DIR) + "/tests/pets/engine/traces/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Wraps the value as a tuning message, so moods are read by the message parser and not by a second
// table of names in this test.
engine::Mood mood_named(const Json& v) {
  engine::Tuning t;
  pet_script::tuning({{"mood", v}}, t);
  return t.mood;
}

// Each recorded tick holds three things: the key's text, the wait until the next change or null,
// and the number of random draws so far. The clock, the overlay and the random source run on
// through all stretches, so an early slip carries into later ones.
TEST(PetEffects, TimelineAgreesWithThePage) {
  Json trace = read_trace("effects.json");
  const Json& script = trace["script"];
  const Json& ticks = trace["ticks"];
  engine::Random rnd(script["seed"].get<std::uint32_t>());
  double now = script["start"].get<double>();
  engine::Overlay o = engine::make_overlay(now);
  std::size_t index = 0;
  for (const Json& stretch : script["stretches"]) {
    const Json& v = stretch["view"];
    // Built once per stretch and constant for all its ticks. A missing coin count is 0.
    engine::BubbleView view;
    if (at(v, "nudge").is_string()) view.nudge = v["nudge"].get<std::string>();
    view.sleeping = pet_script::truthy(at(v, "sleeping"));
    view.coins = at(v, "coins").is_number() ? v["coins"].get<int>() : 0;
    view.mood = mood_named(at(v, "mood"));
    view.needs_known = pet_script::truthy(at(v, "needsKnown"));
    view.quiet = pet_script::truthy(at(v, "quiet"));
    for (int i = 0; i < stretch["ticks"].get<int>(); ++i) {
      now += stretch["every"].get<double>();
      // The actions run on the first tick only, after the clock has moved, so what they add starts
      // at that tick's time.
      if (i == 0 && stretch.contains("at")) {
        for (const Json& a : stretch["at"]) {
          std::string op = a["op"];
          if (op == "hearts")
            engine::add_hearts(o, now, a["n"].get<int>());
          else if (op == "food")
            o.food = engine::FoodShown{a["food"].get<std::string>(), now};
          else if (op == "gold")
            o.gold = engine::Gold{a["amount"].get<double>(), 0, now};
          else if (op == "cheer")
            o.cheer = engine::Cheer{a["text"].get<std::string>(), now};
          else if (op == "burst")
            o.burst = engine::Burst{now, a["step"].get<int>()};
          else if (op == "emote") {
            // Finds the kind by comparing names from the first value up to No, so a kind added
            // after No would not be found and its emote would be left out without an error.
            for (int k = 0; k <= static_cast<int>(engine::EmoteKind::No); ++k)
              if (engine::emote_name(static_cast<engine::EmoteKind>(k)) == a["kind"].get<std::string>())
                engine::show_emote(o, static_cast<engine::EmoteKind>(k), now);
          }
        }
      }
      // Has to come before the key and the wait are read, since it settles the bubble they
      // describe. It is also the only call in the loop that is given the random source.
      engine::choose_bubble(o, view, now, rnd);
      ASSERT_LT(index, ticks.size());
      const Json& want = ticks[index++];
      double next = engine::next_effect_change(o, now, engine::MoodView{view.mood, view.needs_known, view.quiet});
      // JSON has no infinity, so the trace writes null when nothing is due to change.
      double want_next = want[1].is_null() ? std::numeric_limits<double>::infinity() : want[1].get<double>();
      ASSERT_EQ(engine::key_text(engine::effects_key(o, now)), want[0].get<std::string>()) << "tick " << index - 1;
      // Equal values skip the tolerance check, because the difference of two infinities is not a
      // number.
      if (next != want_next) {
        ASSERT_NEAR(next, want_next, 1e-6 * std::max(1.0, std::abs(want_next))) << "tick " << index - 1;
      }
      // One draw too many or too few shifts every later number, so the count is checked at each
      // tick and not just at the end.
      ASSERT_EQ(rnd.draws(), want[2].get<std::uint64_t>()) << "tick " << index - 1;
    }
  }
  // Ticks left over in the trace would mean that the stretches ended early.
  EXPECT_EQ(index, ticks.size());
}

TEST(PetEffects, ShortGoldAgreesWithThePage) {
  Json trace = read_trace("effects.json");
  for (const Json& row : trace["gold"])
    EXPECT_EQ(engine::short_gold(row[0].get<double>()), row[1].get<std::string>()) << row[0].dump();
}

// The key changes exactly when something drawn changes, so a host can compare it and skip a redraw.
TEST(PetEffects, KeyIsSteadyWhileNothingMoves) {
  engine::Overlay o = engine::make_overlay(0);
  engine::Random rnd(1);
  // The sleep bubble starts at 100 and steps every 1000 ms. The key therefore holds to 1099 and
  // changes at 1100, which is 950 after 150.
  engine::choose_bubble(o, {.sleeping = true}, 100, rnd);
  engine::EffectsKey a = engine::effects_key(o, 150);
  EXPECT_EQ(engine::effects_key(o, 1099), a);
  EXPECT_NE(engine::effects_key(o, 1100), a);  // the next sleep step
  EXPECT_DOUBLE_EQ(engine::next_effect_change(o, 150), 950);
  engine::add_hearts(o, 2000, 2);
  // Hearts move, so 40 ms is already enough for a new key.
  EXPECT_NE(engine::effects_key(o, 2000), engine::effects_key(o, 2040));
  // A heart's life plus 140 ms after they were added both hearts are over, and prune must take out
  // both.
  engine::prune(o, 2000 + 140 + engine::Life::heart);
  EXPECT_TRUE(o.hearts.empty());
}

TEST(PetEffects, SmallPicturesAndFades) {
  EXPECT_EQ(engine::burst_count(0), 6);
  EXPECT_EQ(engine::burst_count(9), 10);
  // The columns still left of a food 10 wide, eaten in three steps. Step 1 takes 3 columns, from
  // the left when facing 1 and from the right when facing -1. Step 3 leaves none, which shows as
  // from equal to to.
  struct {
    int width, step, facing, from, to;
  } columns[] = {{10, 0, 1, 0, 10}, {10, 1, 1, 3, 10}, {10, 1, -1, 0, 7}, {10, 3, 1, 10, 10}, {10, 2, -1, 0, 4}};
  for (auto c : columns) {
    engine::Columns got = engine::food_columns(c.width, c.step, c.facing);
    EXPECT_EQ(got.from, c.from) << c.step << " " << c.facing;
    EXPECT_EQ(got.to, c.to) << c.step << " " << c.facing;
  }
  EXPECT_DOUBLE_EQ(engine::fade_after(0.5, 0.6), 1);
  // Full until 0.6 and then straight down to nothing at 1: at 0.8 it is (1 - 0.8) / (1 - 0.6) =
  // 0.5.
  EXPECT_DOUBLE_EQ(engine::fade_after(0.8, 0.6), 0.5);
  // Half visible 0.075 after the start but 0.15 before the end, so it comes faster than it goes.
  EXPECT_DOUBLE_EQ(engine::sleep_opacity(0.075), 0.5);
  EXPECT_DOUBLE_EQ(engine::sleep_opacity(0.85), 0.5);
}

}  // namespace
