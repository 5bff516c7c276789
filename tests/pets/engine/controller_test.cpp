// The pet's controller against a recording host: what it asks of the program, when it ticks, and
// what becomes of messages with numbers no screen has.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pets/engine/controller.hpp"

namespace {

namespace engine = tumbleden::pets::engine;
using engine::Controller;
using engine::Mode;
using tumbleden::json::Json;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the calls in order as plain text. A frame enters calls only when it is sized, so plain
// moves, kept in frames, don't disturb checks on the first or last call.
struct RecordingHost : engine::Host {
  std::vector<std::string> calls;
  std::vector<engine::Rect> frames;
  void set_frame(const engine::Rect& f, bool sized) override {
    frames.push_back(f);
    if (sized) calls.push_back("sized");
  }
  void set_scale(double scale) override { calls.push_back("scale " + std::to_string(scale)); }
  // The cast drops the fraction, so expected strings have to be built with the same cast.
  void persist(double x, double y, engine::Lane) override {
    calls.push_back("persist " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  }
  void hover(bool on) override { calls.push_back(on ? "hover on" : "hover off"); }
  void care(std::string_view action) override { calls.push_back("care " + std::string(action)); }
  void collect() override { calls.push_back("collect"); }
  void nudge() override { calls.push_back("nudge"); }
  void context_menu() override { calls.push_back("menu"); }
  void play_coins(int step, double) override { calls.push_back("coins " + std::to_string(step)); }
  void log(std::string_view level, std::string_view message) override {
    calls.push_back(std::string(level) + ": " + std::string(message));
  }
  // Matches the whole text, so a call that carries numbers must be looked for with its exact
  // digits or through has_prefix.
  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
  bool has_prefix(const std::string& prefix) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
};

Json grid_entry() {
  Json rows = Json::array();
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  for (int i = 0; i < 11; ++i)
    rows.push_back({{"frames", frames[i]}, {"top", 40}, {"bottom", 200}, {"left", 50}, {"right", 140}});
  return {{"key", "l_test"}, {"version", 2}, {"layout", {{"kind", "zarvo"}}}, {"rows", rows}};
}

engine::Display screen() { return {0, 0, 1920, 1080, 0, 0, 1920, 1040, std::nullopt}; }

// The display is 1920 by 1080 with a work area 1040 high, so a pet started at y 900 or 700 is
// still above the floor and needs some time to land before a test relies on its place.
engine::PetStart start_at(double x, double y) {
  engine::PetStart s;
  s.entry = grid_entry();
  s.scale = 0.5;
  s.x = x;
  s.y = y;
  s.displays = {screen()};
  s.settings.wander = false;  // a pet that stays put unless told
  return s;
}

// Runs the host's loop: ticks when the schedule says, timers when due, until `until`.
void run(Controller& c, double& now, double until) {
  // The schedule is asked anew each turn because a tick or timer may change it. When the
  // controller wants frames the step is 16 ms, otherwise time jumps straight to the next tick,
  // timer or until. If until comes first, timers is still called then, so a call with nothing due
  // has to be harmless.
  while (now < until) {
    engine::Schedule next = c.next();
    double tick_at = next.frames ? now + 16 : next.tick_at;
    double at = std::min({tick_at, next.timers_at, until});
    // A time already past is run at now, so the clock never goes back.
    now = std::max(now, at);
    if (now >= tick_at)
      c.tick(now);
    else
      c.timers(now);
  }
}

TEST(PetController, StartsSizedAndSleepsOnATimerWhileNothingMoves) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 900), host, 1, now);
  ASSERT_FALSE(host.frames.empty());
  // The host gets a frame with a size from the constructor, before any tick.
  EXPECT_EQ(host.calls.front(), "sized");
  EXPECT_EQ(host.frames.front().w, 96);  // 192 × 0.5
  run(c, now, 4000);
  EXPECT_FALSE(c.next().frames);
  // An idle pet wakes at most once per frame change, never faster than a display frame.
  double wait = c.next().tick_at - now;
  EXPECT_GE(wait, 16);
  EXPECT_LE(wait, 1000);
  std::size_t moves = host.frames.size();
  run(c, now, 20000);
  // Frames are counted rather than compared, so even a repeated frame at the same place would
  // fail.
  EXPECT_EQ(host.frames.size(), moves) << "an idle pet moved its window";
}

TEST(PetController, DragAndThrowThenKeepsTheRestingPlaceOnce) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 700), host, 2, now);
  run(c, now, 3000);  // falls to the floor first
  // Read after the fall, so the press lands on the pet's own x; 48 is the middle of a window 96
  // wide.
  double ax = c.state().ax;
  c.pointer_down(now, ax, 1000, 48, 60);
  // Each step goes 15 right and 25 up in 16 ms, about 937 and 1562 points a second. That is past
  // the drag threshold at the first move and below the throw's limit, so the speed isn't cut.
  for (int i = 1; i <= 10; ++i) {
    now += 16;
    c.pointer_move(now, ax + 15 * i, 1000 - 25 * i);
    c.tick(now);
  }
  EXPECT_EQ(c.state().mode, Mode::Grabbed);
  EXPECT_TRUE(c.next().frames);
  c.pointer_up(now);
  // The mode is read after a tick, since that is when the release reaches the pet's state.
  c.tick(now + 16);
  now += 16;
  EXPECT_EQ(c.state().mode, Mode::Fall);
  EXPECT_GT(c.state().vx, 0);
  // Drops what the first fall recorded, so the count below covers only the throw.
  host.calls.clear();
  run(c, now, now + 5000);
  EXPECT_NE(c.state().mode, Mode::Fall);
  EXPECT_EQ(c.state().ay, 1040);
  ASSERT_EQ(std::count_if(host.calls.begin(), host.calls.end(),
                          [](const std::string& s) { return s.rfind("persist", 0) == 0; }),
            1);
  // The saved y is the window's y plus the margin, not the window's own top, so whoever reads the
  // stored place has to count the margin too.
  const engine::Shown& shown = c.shown();
  EXPECT_EQ(host.calls.back(), "persist " + std::to_string(static_cast<int>(shown.window.x)) + "," +
                                   std::to_string(static_cast<int>(shown.window.y + shown.margin)));
}

TEST(PetController, WheelSizesOnlyWithAModifierAndSavesOnceAfterTheLastTurn) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 900), host, 3, now);
  // The false return tells the caller that a turn without the modifier was not used.
  EXPECT_FALSE(c.wheel(-100, false, now));
  for (int i = 0; i < 5; ++i) {
    now += 100;
    EXPECT_TRUE(c.wheel(-100, true, now));
    c.tick(now);
  }
  EXPECT_GT(c.scale(), 0.5);
  EXPECT_FALSE(host.has_prefix("scale"));
  // The last turn was at 1500, so nothing may be saved by 1899 and exactly one save is due by
  // 1901. Each turn starts the 400 ms wait again.
  run(c, now, now + 399);
  EXPECT_FALSE(host.has_prefix("scale"));
  run(c, now, now + 2);
  EXPECT_EQ(std::count_if(host.calls.begin(), host.calls.end(),
                          [](const std::string& s) { return s.rfind("scale", 0) == 0; }),
            1);
  // Many large turns run into the upper limit, which must be met exactly and not just approached.
  for (int i = 0; i < 40; ++i) c.wheel(-1000, true, now);
  EXPECT_EQ(c.scale(), engine::kMostUserScale);
}

TEST(PetController, TapsTakeTheNudgeThenTheCoinsAndWakeTheSleeper) {
  RecordingHost host;
  double now = 1000;
  engine::PetStart start = start_at(500, 900);
  start.stash = 2;
  start.needs = engine::PetNeeds{80, 80, 80, true};
  Controller c(start, host, 4, now);
  c.nudge(std::string("water"));
  run(c, now, 2000);
  // Held for 50 ms without moving, which is short enough for a tap. The closing tick lets the
  // pet's state take it in.
  auto tap = [&] {
    c.pointer_down(now, 500, 1000, 40, 60);
    now += 50;
    c.pointer_up(now);
    c.tick(now);
  };
  tap();
  EXPECT_EQ(host.count("nudge"), 1);
  // The waiting nudge uses up the first tap, so the pile stays for the second one.
  EXPECT_EQ(host.count("collect"), 0);
  EXPECT_EQ(host.count("care wake"), 1);
  tap();
  EXPECT_EQ(host.count("collect"), 1);
  // The step matches the stash of 2 given at the start.
  EXPECT_EQ(host.count("coins 2"), 1);
  EXPECT_TRUE(c.overlay().burst.has_value());
  // The program's answer to collect. The gold shown needs the amount from here, while the burst of
  // coins is already there at the tap.
  c.collected(1234, 2, now);
  EXPECT_TRUE(c.overlay().gold.has_value());
  tap();
  EXPECT_EQ(host.count("collect"), 1) << "the pile was already taken";
  EXPECT_EQ(host.count("care wake"), 1);
}

TEST(PetController, HoverAsksForTheCardAfterADelayAndAGrabTakesItBack) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 900), host, 5, now);
  c.over(true);
  // Nothing after 400 ms, one call by 500 ms, and no second call while the pointer stays.
  run(c, now, now + 400);
  EXPECT_EQ(host.count("hover on"), 0);
  run(c, now, now + 100);
  EXPECT_EQ(host.count("hover on"), 1);
  run(c, now, now + 2000);
  EXPECT_EQ(host.count("hover on"), 1);
  c.pointer_down(now, 500, 1000, 40, 60);
  // 20 points each way turns the press into a drag, and that is what ends the hover.
  c.pointer_move(now + 10, 520, 980);
  c.tick(now + 16);
  EXPECT_EQ(host.count("hover off"), 1);
}

TEST(PetController, BedtimeShowsTiredThenSleepsUntilWoken) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 900), host, 6, now);
  run(c, now, 2000);
  c.command(engine::CommandName::Bedtime, now);
  ASSERT_TRUE(c.overlay().emote.has_value());
  EXPECT_EQ(c.overlay().emote->kind, engine::EmoteKind::Tired);
  // Rest begins between 1100 and 1300 ms after the command, which leaves time for the tired sign
  // to be seen.
  run(c, now, now + 1100);
  EXPECT_NE(c.state().mode, Mode::Rest);
  run(c, now, now + 200);
  EXPECT_EQ(c.state().mode, Mode::Rest);
  // One hour in milliseconds, so the pet doesn't get up by itself soon after.
  EXPECT_EQ(c.state().mode_duration, 3600000);
  c.command(engine::CommandName::Wake, now);
  run(c, now, now + 50);
  // Two modes are accepted because the waking may already be over after 50 ms.
  EXPECT_TRUE(c.state().mode == Mode::Wake || c.state().mode == Mode::Idle) << engine::mode_name(c.state().mode);
}

// An empty display list, or displays of no size, keep the pet where it is; numbers no screen has
// never reach the pet.
TEST(PetController, BrokenDisplaysAndNumbersLeaveThePetWhereItIs) {
  RecordingHost host;
  double now = 1000;
  Controller c(start_at(500, 900), host, 7, now);
  run(c, now, 3000);
  double ax = c.state().ax;
  double ay = c.state().ay;
  struct Case {
    const char* name;
    std::vector<engine::Display> displays;
  } cases[] = {
      {"empty", {}},
      {"zero work area", {{0, 0, 1920, 1080, 300, 300, 0, 0, std::nullopt}}},
      {"no numbers", {{kNan, 0, kInf, 1080, 0, 0, 1920, 1040, std::nullopt}}},
  };
  // The cases share one controller, so a bad list that took hold would also show in the cases
  // after it.
  for (const Case& k : cases) {
    c.displays(k.displays);
    run(c, now, now + 2000);
    EXPECT_EQ(c.state().ax, ax) << k.name;
    EXPECT_EQ(c.state().ay, ay) << k.name;
  }
  // Each setter gets a number that isn't finite and must drop it, leaving the scale at 0.5 and the
  // place unchanged.
  c.set_scale(kNan);
  c.stash(kInf);
  c.cursor(kNan, 5, now);
  c.collected(kInf, kNan, now);
  run(c, now, now + 2000);
  EXPECT_EQ(c.scale(), 0.5);
  EXPECT_EQ(c.state().ax, ax);
  EXPECT_TRUE(std::isfinite(c.shown().window.x));

  RecordingHost other;
  // The same numbers through the constructor, where there is no earlier good value to keep: the
  // place must still become finite and the scale must be 0.5.
  engine::PetStart broken = start_at(kNan, kInf);
  broken.scale = kInf;
  broken.stash = kNan;
  Controller d(broken, other, 8, now);
  EXPECT_TRUE(std::isfinite(d.state().ax));
  EXPECT_TRUE(std::isfinite(d.state().ay));
  EXPECT_EQ(d.scale(), 0.5);
}

TEST(PetController, AHiddenPetNeitherTicksNorJumpsWhenShownAgain) {
  RecordingHost host;
  double now = 1000;
  engine::PetStart start = start_at(500, 900);
  // Wandering is on, so a minute of missed steps would have moved the pet visibly.
  start.settings.wander = true;
  Controller c(start, host, 9, now);
  run(c, now, 3000);
  c.hidden(true, now);
  EXPECT_FALSE(c.next().frames);
  // With tick_at at infinity the loop in run has no tick to make and goes on by timers or straight
  // to its end.
  EXPECT_EQ(c.next().tick_at, kInf);
  std::size_t frames = host.frames.size();
  run(c, now, now + 60000);
  EXPECT_EQ(host.frames.size(), frames);
  double ax = c.state().ax;
  c.hidden(false, now);
  c.tick(now + 16);
  EXPECT_LT(std::abs(c.state().ax - ax), 5) << "a minute hidden was stepped at once";
}

}  // namespace
