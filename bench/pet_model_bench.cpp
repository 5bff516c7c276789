// What the pet engine's behaviour step costs: one step of one pet in each mode, and a crowd of pets
// living freely (lively, a cursor drifting round the screen) for a minute of simulated time.
//
//   build/bench/bench_pet_model
//
// A step in a mode is timed on a fresh copy of a pet put in that mode, one step per sample (the copy
// and the clock read are in the figure: about 20 ns); median and p99 over 20000 samples. The crowd
// is timed whole, as CPU time of this thread.
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/json.hpp"
#include "figures.hpp"
#include "pets/engine/lanes.hpp"
#include "pets/engine/model.hpp"

namespace engine = tumbleden::pets::engine;
using tumbleden::json::Json;

namespace {

Json grid_entry() {
  Json rows = Json::array();
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  for (int i = 0; i < 11; ++i)
    rows.push_back({{"frames", frames[i]}, {"top", 30 + i}, {"bottom", 200}, {"left", 48}, {"right", 146}});
  return {{"version", 2},
          {"layout", {{"kind", "zarvo"}}},
          {"rows", rows},
          {"runFacing", {{"row1", "right"}, {"row2", "left"}, {"base", 1}}}};
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main() {
  const engine::SheetModel sheet(grid_entry());
  const double k = 0.5;
  const engine::World screen{0, 1920, 0, 1040, std::nullopt};
  const engine::World dock_screen{0, 1920, 0, 1080, engine::Dock{700, 1200, 1040}};
  const engine::Den den{800, 1100, 0, 38, 900, 1000};
  engine::Tuning lively;
  lively.activity = engine::Activity::Lively;

  struct Case {
    const char* name;
    engine::PetState state;
    engine::StepInput input;
  };
  auto pet = [&](engine::Mode mode, int row, auto&& adjust) {
    engine::PetState s = engine::make_state(900, 1040);
    s.mode = mode;
    s.row = row;
    s.mode_time = 200;
    s.mode_duration = 1e9;
    adjust(s);
    return s;
  };
  auto none = [](engine::PetState&) {};
  engine::StepInput base{.dt = 16, .world = screen, .scale = k, .tuning = lively};
  engine::StepInput with_cursor = base;
  with_cursor.cursor = engine::Point{950, 980};
  engine::StepInput grabbed = base;
  grabbed.drag = engine::Drag{920, 700, 300};
  engine::StepInput denned = base;
  denned.world = engine::World{800, 1100, 0, 38, std::nullopt};
  denned.den = den;
  engine::StepInput docked = base;
  docked.world = dock_screen;

  std::vector<Case> cases = {
      {"idle", pet(engine::Mode::Idle, engine::kIdle, none), base},
      {"walk", pet(engine::Mode::Walk, engine::kRunRight, [](auto& s) { s.walk_target = 1800; }), base},
      {"walk to a ledge",
       pet(engine::Mode::Walk, engine::kRunRight,
           [](auto& s) { s.ax = 300, s.ay = 1080, s.walk_target = 640, s.intent = engine::Intent::Ledge; }),
       docked},
      {"pause", pet(engine::Mode::Pause, engine::kThink, none), base},
      {"look", pet(engine::Mode::Look, engine::kLookA, none), with_cursor},
      {"wave", pet(engine::Mode::Wave, engine::kWave, none), base},
      {"jump", pet(engine::Mode::Jump, engine::kJump, none), base},
      {"eat", pet(engine::Mode::Eat, engine::kThink, none), base},
      {"play", pet(engine::Mode::Play, engine::kJump, none), base},
      {"grabbed", pet(engine::Mode::Grabbed, engine::kWave, none), grabbed},
      {"fall", pet(engine::Mode::Fall, engine::kJump, [](auto& s) { s.ay = 300, s.vx = 400; }), base},
      {"land", pet(engine::Mode::Land, engine::kJump, none), base},
      {"rest", pet(engine::Mode::Rest, engine::kRest, none), base},
      {"wake", pet(engine::Mode::Wake, engine::kRest, [](auto& s) { s.frame = 7; }), base},
      {"hang",
       pet(engine::Mode::Hang, engine::kJump,
           [](auto& s) { s.ax = 950, s.ay = 38, s.home_y = 38, s.mode_duration = 6000; }),
       denned},
      {"hop",
       pet(engine::Mode::Hop, engine::kJump,
           [](auto& s) {
             s.hop = engine::Hop{900, 1000, 600, 20};
           }),
       base},
  };

  std::printf("one step of one pet (16 ms, grid sheet at scale 0.5), µs\n");
  std::printf("  %-18s %8s %8s\n", "mode", "median", "p99");
  for (const Case& c : cases) {
    engine::Random rnd(1);
    volatile double sink = 0;
    // Warm the caches and branch predictors first.
    for (int i = 0; i < 2000; ++i) {
      engine::PetState s = c.state;
      engine::step(s, c.input, sheet, rnd);
    }
    bench::Figures f = bench::time_calls(20000, [&] {
      engine::PetState s = c.state;
      engine::step(s, c.input, sheet, rnd);
      sink = sink + s.ax;
    });
    std::printf("  %-18s %8.3f %8.3f\n", c.name, f.median, f.p99);
  }

  // A crowd living freely: each pet its own random source, the cursor drifting round the screen.
  auto crowd = [&](int count, double seconds, double hz) {
    std::vector<engine::PetState> pets;
    std::vector<engine::Random> sources;
    for (int i = 0; i < count; ++i) {
      pets.push_back(engine::make_state(100 + 17.0 * i, 1040));
      sources.emplace_back(static_cast<std::uint32_t>(i + 1));
    }
    engine::StepInput in = base;
    in.dt = 1000 / hz;
    int ticks = static_cast<int>(seconds * hz);
    double start = thread_cpu_ms();
    for (int t = 0; t < ticks; ++t) {
      double phase = t * in.dt / 4000;
      in.cursor = engine::Point{960 + 800 * std::sin(phase), 700 + 300 * std::cos(phase * 1.3)};
      for (int i = 0; i < count; ++i) engine::step(pets[i], in, sheet, sources[i]);
    }
    return thread_cpu_ms() - start;
  };
  crowd(100, 5, 30);  // warm-up
  std::printf("\n100 pets x 30 ticks for 1 s of simulated time: %.3f ms of CPU\n", crowd(100, 1, 30));
  double minute = crowd(100, 60, 60);
  std::printf("100 pets for 60 simulated seconds at 60 ticks/s: %.2f ms of CPU (%.4f %% of a core)\n", minute,
              minute / 600.0);
  return 0;
}
