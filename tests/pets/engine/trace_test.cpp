// The engine replays the scripted lives that were run through the pet page's model when pets were pages,
// and must agree with the page on every tick: mode, row, frame, direction and random draws exactly,
// positions and speeds to rounding.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/pet_script.hpp"

namespace {

using pet_script::Json;
namespace engine = tumbleden::pets::engine;

// A file that cannot be opened gives empty text, which the parser refuses, so a trace that is
// missing stops the test instead of passing as a life without ticks.
Json read_trace(const std::string& name) {
  std::ifstream in(std::string(TUMBLEDEN_SOURCE_DIR) + "/tests/pets/engine/traces/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The equality test comes first because two equal infinities subtract to NaN, which would compare
// as not near. Up to magnitude 1 the tolerance is an absolute 1e-9, and above that it grows with
// the larger value: at 2000 a difference of 2e-6 still passes. NaN is near nothing, itself
// included.
bool near(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

std::string describe(const pet_script::Tick& t) {
  std::ostringstream o;
  o.precision(17);
  o << engine::mode_name(t.mode) << " row " << t.row << " frame " << t.frame << " at (" << t.ax << ", " << t.ay
    << ") v (" << t.vx << ", " << t.vy << ") dir " << t.dir << " tilt " << t.tilt << " lift " << t.lift << " duration "
    << t.mode_duration << " draws " << t.draws << " next " << t.next_frame_ms;
  return o.str();
}

// Turns one recorded row, a plain JSON array, into the shape tick_of() gives. The mode is stored
// by name and is looked up by asking the engine for the name of each value from 0 through Hop, so
// a mode added after Hop is not found until the loop's bound moves. A name without a match leaves
// Idle.
pet_script::Tick expected_tick(const Json& r) {
  std::string mode = r[0].get<std::string>();
  engine::Mode m = engine::Mode::Idle;
  for (int i = 0; i <= static_cast<int>(engine::Mode::Hop); ++i)
    if (engine::mode_name(static_cast<engine::Mode>(i)) == mode) m = static_cast<engine::Mode>(i);
  // The fields are filled by position, so this order has to follow both the recorded array and the
  // declaration of Tick. The frame is read as a double, while the count of draws is read as 64
  // bits.
  return {m,
          r[1].get<int>(),
          r[2].get<double>(),
          r[3].get<double>(),
          r[4].get<double>(),
          r[5].get<double>(),
          r[6].get<double>(),
          r[7].get<int>(),
          r[8].get<double>(),
          r[9].get<double>(),
          r[10].get<double>(),
          r[11].get<std::uint64_t>(),
          r[12].get<double>()};
}

// The draws are compared exactly because one random number too many or too few shifts every later
// choice, even when this tick still looks right.
bool same(const pet_script::Tick& a, const pet_script::Tick& b) {
  return a.mode == b.mode && a.row == b.row && a.frame == b.frame && a.dir == b.dir && a.draws == b.draws &&
         near(a.ax, b.ax) && near(a.ay, b.ay) && near(a.vx, b.vx) && near(a.vy, b.vy) && near(a.tilt, b.tilt) &&
         near(a.lift, b.lift) && near(a.mode_duration, b.mode_duration) && near(a.next_frame_ms, b.next_frame_ms);
}

class PetTrace : public ::testing::TestWithParam<const char*> {};

TEST_P(PetTrace, EngineAgreesWithThePageOnEveryTick) {
  Json trace = read_trace(std::string(GetParam()) + ".json");
  const Json& ticks = trace["ticks"];
  ASSERT_GT(ticks.size(), 0u);
  std::size_t count = 0;
  bool diverged = false;
  pet_script::replay(trace["script"], [&](const pet_script::Life& life, std::size_t i) {
    ++count;
    // Only the first divergence is reported, since the ticks after it mostly repeat the same
    // error. The counter above still runs, so a replay longer than the trace never indexes past
    // its end and yet fails the count below.
    if (diverged || i >= ticks.size()) return;
    pet_script::Tick got = pet_script::tick_of(life);
    pet_script::Tick want = expected_tick(ticks[i]);
    if (!same(got, want)) {
      diverged = true;
      ADD_FAILURE() << "tick " << i << "\n  page:   " << describe(want) << "\n  engine: " << describe(got);
    }
  });
  EXPECT_EQ(count, ticks.size());
}

INSTANTIATE_TEST_SUITE_P(Lives, PetTrace,
                         ::testing::Values("walk_to_wall", "throw_onto_ledge", "sleep_and_wake", "drag_across_displays",
                                           "tap_storm", "den_life", "top_bar_gaps", "look_at_cursor"));

engine::Lane lane_of(const Json& v) {
  // Whatever is neither "top" nor "notch" counts as the bottom lane.
  return v == "top" ? engine::Lane::Top : v == "notch" ? engine::Lane::Notch : engine::Lane::Bottom;
}

TEST(PetLanes, ScaleWorldAndFrameAgreeWithThePage) {
  Json trace = read_trace("lanes.json");
  engine::SheetModel grid(trace["grid"]);
  engine::SheetModel animation(trace["animation"]);
  for (const Json& row : trace["cases"]) {
    const Json& c = row["case"];
    SCOPED_TRACE(c.dump());
    const engine::SheetModel& sheet = pet_script::truthy(pet_script::at(c, "animation")) ? animation : grid;
    auto display = pet_script::display(pet_script::at(c, "display"));
    auto den = pet_script::den(pet_script::at(c, "den"));
    auto pen = pet_script::pen(pet_script::at(c, "pen"));
    // The lane asked for is not always the lane walked, since the den has a say. The scale, world
    // and frame below all use the resolved lane.
    engine::Lane lane = engine::lane_walked(lane_of(c["lane"]), den);
    EXPECT_EQ(lane, lane_of(row["lane"]));
    // The optionals stay alive as locals for the whole case because the engine is handed plain
    // pointers into them, null where the case has no display, den or pen.
    double k = engine::effective_scale({pet_script::num(c["scale"]), &sheet, lane, den ? &*den : nullptr,
                                        pen ? &*pen : nullptr, display ? &*display : nullptr});
    EXPECT_DOUBLE_EQ(k, row["k"].get<double>());
    const Json& gravity = pet_script::at(c, "gravity");
    double ax = pet_script::at(c, "ax").is_number() ? c["ax"].get<double>() : 0;
    engine::World w =
        engine::lane_world({lane, display ? &*display : nullptr, den ? &*den : nullptr, pen ? &*pen : nullptr, &sheet,
                            k, true, gravity.is_boolean() ? gravity.get<bool>() : true, ax});
    const Json& want = row["world"];
    EXPECT_DOUBLE_EQ(w.left, want["left"].get<double>());
    EXPECT_DOUBLE_EQ(w.right, want["right"].get<double>());
    EXPECT_DOUBLE_EQ(w.top, want["top"].get<double>());
    EXPECT_DOUBLE_EQ(w.floor, want["floor"].get<double>());
    // Asserted rather than expected: the block below reads both docks, so they must agree on
    // having one.
    ASSERT_EQ(w.dock.has_value(), want["dock"].is_object());
    if (w.dock) {
      EXPECT_DOUBLE_EQ(w.dock->left, want["dock"]["left"].get<double>());
      EXPECT_DOUBLE_EQ(w.dock->right, want["dock"]["right"].get<double>());
      EXPECT_DOUBLE_EQ(w.dock->top, want["dock"]["top"].get<double>());
    }
    engine::Rect f = engine::window_frame(333.3, w.floor, engine::kIdle, sheet, k, lane);
    const Json& wf = row["frame"];
    EXPECT_EQ(
        f, (engine::Rect{wf["x"].get<double>(), wf["y"].get<double>(), wf["w"].get<double>(), wf["h"].get<double>()}));
  }
}

}  // namespace
