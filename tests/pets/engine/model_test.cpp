/*
 * Checks the pet's model below the controller: the random source, the mood rules, the reading of
 * sheet entries, and the step function that moves the state on. The step tests build a sheet, a
 * state and a random source, then feed one StepInput after another and check the state after each
 * step. Events belong to the input, so they have to be cleared or replaced between steps or they
 * would happen again. Seeds are fixed, which makes a failure repeat exactly.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "pets/engine/lanes.hpp"
#include "pets/engine/model.hpp"
#include "support/pet_script.hpp"

namespace {

namespace engine = tumbleden::pets::engine;
using engine::Event;
using engine::EventType;
using engine::Mode;
using pet_script::Json;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Version 2 has 11 rows, any other version the first 9. All rows share one body box, so only their
// frame counts differ.
Json grid_entry(int version = 2) {
  Json rows = Json::array();
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  for (int i = 0; i < (version == 2 ? 11 : 9); ++i)
    rows.push_back({{"frames", frames[i]}, {"top", 40}, {"bottom", 200}, {"left", 50}, {"right", 140}});
  return {{"version", version}, {"layout", {{"kind", "zarvo"}}}, {"rows", rows}};
}

// The numbers must match the page's, or recorded lives replayed with the same seed would drift
// apart.
TEST(PetRandom, DrawsTheSameNumbersAsThePage) {
  engine::Random r(1);
  EXPECT_DOUBLE_EQ(r.next(), 0.62707394058816135);
  EXPECT_DOUBLE_EQ(r.next(), 0.0027357211802154779);
  EXPECT_DOUBLE_EQ(r.next(), 0.52744703995995224);
  EXPECT_EQ(r.draws(), 3u);
  // The largest 32-bit seed shows that the arithmetic wraps as it does on the page.
  EXPECT_DOUBLE_EQ(engine::Random(0xffffffffu).next(), 0.89642261411063373);
}

// Several rows fit more than one rule. {29, 60, 20} is low enough in the first value for Hungry
// and in the third for Bored, and Hungry wins. Unknown needs give Ok, and Happy needs more than 50
// in the first value, as 50 shows.
TEST(PetMood, FirstMatchingRuleWins) {
  struct Case {
    std::optional<engine::Needs> needs;
    engine::Mood mood;
  } cases[] = {
      {std::nullopt, engine::Mood::Ok},
      {engine::Needs{11, 10, 90}, engine::Mood::Sad},  // sad before tired
      {engine::Needs{80, 80, 9}, engine::Mood::Sad},
      {engine::Needs{20, 24, 90}, engine::Mood::Tired},  // tired before hungry
      {engine::Needs{29, 60, 20}, engine::Mood::Hungry},
      {engine::Needs{60, 60, 24}, engine::Mood::Bored},
      {engine::Needs{51, 51, 71}, engine::Mood::Happy},
      {engine::Needs{50, 51, 71}, engine::Mood::Ok},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::mood_of(c.needs), c.mood) << engine::mood_name(c.mood);
}

// Without a usable facing, row 1 runs right and row 2 left, and the flip swaps them. If both rows
// face the same way, one row serves both directions and is mirrored for the other: base names it,
// and without a base it is row 1.
TEST(PetSheet, RunRowsFollowTheRunFacingAndTheFlip) {
  struct Case {
    Json facing;
    bool flipped;
    engine::RunRows want;
  } cases[] = {
      {nullptr, false, {1, 2, false, false}},
      {nullptr, true, {2, 1, false, false}},
      {{{"row1", "left"}, {"row2", "up"}}, false, {1, 2, false, false}},
      {{{"row1", "left"}, {"row2", "right"}}, false, {2, 1, false, false}},
      {{{"row1", "left"}, {"row2", "right"}}, true, {1, 2, false, false}},
      {{{"row1", "right"}, {"row2", "right"}, {"base", 2}}, false, {2, 2, false, true}},
      {{{"row1", "right"}, {"row2", "right"}}, true, {1, 1, true, false}},
  };
  for (const Case& c : cases) {
    engine::RunRows got = engine::run_rows(c.facing, c.flipped);
    EXPECT_EQ(got.right, c.want.right) << c.facing.dump() << c.flipped;
    EXPECT_EQ(got.left, c.want.left) << c.facing.dump() << c.flipped;
    EXPECT_EQ(got.mirror_right, c.want.mirror_right) << c.facing.dump() << c.flipped;
    EXPECT_EQ(got.mirror_left, c.want.mirror_left) << c.facing.dump() << c.flipped;
  }
}

TEST(PetSheet, BrokenEntriesReadAsUsableValues) {
  engine::SheetModel empty(Json::object());
  // An object without layout or rows still gives one frame and a frame time, so drawing has
  // something to go by.
  EXPECT_FALSE(empty.animated);
  EXPECT_EQ(empty.frames(engine::kLookB), 1);
  EXPECT_EQ(empty.frame_ms(engine::kJump, 0), 110);
  engine::SheetModel odd({{"layout", {{"kind", "animation"}, {"cellW", 0}, {"cellH", 52}, {"delays", {-5, "x", 40}}}},
                          {"rows", {{{"frames", 1e300}, {"top", -4}, {"bottom", 9999}}}}});
  EXPECT_EQ(odd.cell_w, engine::kGridCellW);  // a cell of no width is the grid's
  EXPECT_EQ(odd.unit, 4);
  EXPECT_EQ(odd.frame_ms(0, 0), 100);  // a delay that is not positive, or none, is 100 ms
  EXPECT_EQ(odd.frame_ms(0, 2), 40);
  // Past the end of the delays it is 100 ms again, the same as for a bad delay.
  EXPECT_EQ(odd.frame_ms(0, 3), 100);
  // The body box is cut to the cell: -4 becomes 0 and 9999 becomes the cell height of 52.
  EXPECT_EQ(odd.row(0).top, 0);
  EXPECT_EQ(odd.row(0).bottom, 52);
  EXPECT_TRUE(std::isfinite(odd.cell_index(0, 1e18)));
}

// Numbers from messages and stored places that no screen has never reach the state.
TEST(PetModel, BrokenNumbersInTheInputLeaveTheStateFinite) {
  engine::SheetModel sheet(grid_entry());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    engine::StepInput input;
    std::vector<Event> events;
  };
  // The input holds a pointer to this list, so it has to outlive the cases.
  std::vector<engine::Span> bad_gaps = {{nan, 5}, {-kInf, kInf}, {0, 1e300}};
  std::vector<Case> cases = {
      {"dt", {.dt = kInf}, {}},
      {"huge dt", {.dt = 1e308}, {{EventType::Tap}}},
      {"scale", {.dt = 16, .scale = nan}, {}},
      {"tiny scale", {.dt = 16, .scale = 1e-300}, {}},
      {"world", {.dt = 16, .world = engine::World{nan, kInf, -kInf, 1e300}}, {}},
      {"inverted world",
       {.dt = 16, .world = engine::World{900, 100, 800, 10}},
       {{EventType::Command, 0, 0, nan, engine::CommandName::Jump}}},
      {"dock", {.dt = 16, .world = engine::World{0, 1000, 0, 800, engine::Dock{nan, 500, kInf}}}, {}},
      {"cursor", {.dt = 16, .cursor = engine::Point{kInf, nan}}, {}},
      {"drag", {.dt = 16, .drag = engine::Drag{kInf, nan, kInf}}, {{EventType::Grab}}},
      {"throw", {.dt = 16}, {{EventType::Grab}, {EventType::Release, kInf, -kInf}}},
      {"floor", {.dt = 16}, {{EventType::Floor, 0, 0, kInf}}},
      {"den", {.dt = 16, .den = engine::Den{nan, 1, 2, 3, 4, 5}}, {}},
      {"gaps", {.dt = 16, .gaps = &bad_gaps}, {}},
  };
  for (const Case& c : cases) {
    // The height is never a number at the start, and in the case whose name begins with h the x is
    // infinite too, so make_state has to repair the place. Renaming a case can change its start.
    engine::PetState s = engine::make_state(c.name[0] == 'h' ? kInf : 500, nan);
    engine::Random rnd(4);
    engine::StepInput in = c.input;
    for (int i = 0; i < 400; ++i) {
      // The events come at every 50th step, eight times in 400, so they also meet modes that
      // earlier ones led to. The span only views the case's list.
      in.events = i % 50 == 0 ? std::span<const Event>(c.events) : std::span<const Event>();
      engine::step(s, in, sheet, rnd);
      // Checked after every step, so the message names the first step that broke the state and the
      // mode it was in.
      ASSERT_TRUE(engine::is_finite(s)) << c.name << " tick " << i << " mode " << engine::mode_name(s.mode);
      // The wait is checked as well, because the schedule is worked out from it.
      ASSERT_TRUE(std::isfinite(engine::ms_to_next_frame(s, sheet))) << c.name;
    }
  }
}

// A pet thrown hard at any angle stays inside the world it was thrown in and comes to rest.
TEST(PetModel, AThrowNeverLeavesTheWorld) {
  engine::SheetModel sheet(grid_entry());
  engine::World world{100, 900, 50, 700, engine::Dock{300, 600, 600}};
  // The last pair is far above the 3000 a gesture can give. It goes to step directly, so the model
  // can't count on the gesture's limit.
  const double speeds[][2] = {{3000, -3000}, {-3000, -3000}, {3000, 3000}, {0, -3000}, {-2999, 100}, {1e9, 1e9}};
  for (const auto& v : speeds) {
    engine::PetState s = engine::make_state(450, 400);
    engine::Random rnd(2);
    std::vector<Event> grab = {{EventType::Grab}};
    std::vector<Event> release = {{EventType::Release, v[0], v[1]}};
    engine::StepInput in{.dt = 16, .world = world};
    // Grab and release go in separate steps, so that the release meets a pet already held.
    in.events = grab;
    engine::step(s, in, sheet, rnd);
    in.events = release;
    engine::step(s, in, sheet, rnd);
    // Without this the release would be given again in each step of the loop.
    in.events = {};
    bool landed = false;
    // 600 steps of 16 ms are 9.6 seconds, enough for each of these throws to come down.
    for (int i = 0; i < 600; ++i) {
      engine::step(s, in, sheet, rnd);
      // Taken anew each step, since the body's reach depends on the row shown and on which way it
      // is flipped.
      engine::Extents e = sheet.extents(s.row, sheet.flipped_for(s.row, s.dir), 1);
      ASSERT_GE(s.ax + e.left, world.left - 1e-9) << v[0] << "," << v[1];
      ASSERT_LE(s.ax + e.right, world.right + 1e-9) << v[0] << "," << v[1];
      // The floor gets no slack for rounding, unlike the sides and the top: the pet must be put
      // exactly on it.
      ASSERT_LE(s.ay, world.floor) << v[0] << "," << v[1];
      ASSERT_GE(s.ay - e.height, world.top - 1e-9) << v[0] << "," << v[1];
      // Remembered once seen, because the pet may go on to another mode before the loop ends.
      landed = landed || s.mode == Mode::Land || s.mode == Mode::Idle;
    }
    EXPECT_TRUE(landed) << v[0] << "," << v[1];
  }
}

}  // namespace
