// A pet's life under any inputs: the bytes choose the sheet, the seed, and then, tick by tick, the
// step's input (worlds, scales, cursors, drags, dens, gaps, tuning, events, any double bits) and
// the time stepped. No crash, and no NaN or infinity ever reaches the state.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/json.hpp"
#include "pets/engine/lanes.hpp"
#include "pets/engine/model.hpp"

namespace engine = tumbleden::pets::engine;
using tumbleden::json::Json;

namespace {

// The sheets are built once and shared by all runs. which must not be negative, since -1 % 3 is
// -1; the caller masks it to 0 to 255, so 200 picks index 2. The second sheet has a row of no
// frames, and the third gives three delays, one of them 0, for a row of five frames.
const engine::SheetModel& sheet(int which) {
  static const engine::SheetModel sheets[] = {
      engine::SheetModel(Json::parse(R"({"version":2,"layout":{"kind":"zarvo"},"rows":[
        {"frames":6,"top":40,"bottom":200,"left":50,"right":140},{"frames":8},{"frames":8},{"frames":4},
        {"frames":5},{"frames":8},{"frames":6},{"frames":6},{"frames":6},{"frames":8},{"frames":8}],
        "runFacing":{"row1":"right","row2":"right"}})")),
      engine::SheetModel(Json::parse(R"({"version":1,"layout":{"kind":"zarvo"},"rows":[{"frames":0}]})")),
      engine::SheetModel(Json::parse(R"({"layout":{"kind":"animation","cellW":96,"cellH":104,
        "delays":[90,0,120],"faces":"left"},"rows":[{"frames":5,"top":10,"bottom":100,"left":20,"right":70}]})")),
  };
  return sheets[which % 3];
}

// Mostly sane numbers, sometimes any bits at all.
double number(FuzzedDataProvider& in) {
  // The wide draw covers every finite magnitude, so arithmetic on it can overflow; the narrow one
  // keeps to plausible positions and sizes.
  if (in.ConsumeBool()) return in.ConsumeFloatingPoint<double>();
  return in.ConsumeFloatingPointInRange<double>(-3000, 3000);
}

}  // namespace

// Each tick changes one part of the step's input, or queues events, and then steps the same state
// with the same random source. Faults that need several settings together can build up this way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const engine::SheetModel& sh = sheet(in.ConsumeIntegral<int>() & 0xff);
  engine::Random rnd(in.ConsumeIntegral<std::uint32_t>());
  engine::PetState s = engine::make_state(number(in), number(in));
  // Lives across ticks: a den or drag set on one tick stays in force until a later tick replaces
  // or clears it. Only the events and dt are set anew each time.
  engine::StepInput step;
  step.world = engine::World{0, 1600, 0, 900, std::nullopt};
  // Kept outside the loop because step.gaps points at this vector, and the pointer is still in use
  // on later ticks.
  std::vector<engine::Span> gaps;
  std::vector<engine::Event> events;
  for (int tick = 0; tick < 2000 && in.remaining_bytes() > 0; ++tick) {
    // Without this, events from an earlier tick would be sent again.
    events.clear();
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0:
        // A new world starts without a dock, so the old dock is gone unless the next line adds
        // one.
        step.world = engine::World{number(in), number(in), number(in), number(in), std::nullopt};
        if (in.ConsumeBool()) step.world->dock = engine::Dock{number(in), number(in), number(in)};
        break;
      case 1:
        step.scale = number(in);
        break;
      case 2:
        step.cursor = in.ConsumeBool() ? std::optional(engine::Point{number(in), number(in)}) : std::nullopt;
        break;
      case 3:
        step.hovering = in.ConsumeBool();
        break;
      case 4:
        step.drag = in.ConsumeBool() ? std::optional(engine::Drag{number(in), number(in), number(in)}) : std::nullopt;
        break;
      case 5:
        step.asleep = in.ConsumeBool();
        break;
      case 6:
        if (in.ConsumeBool()) {
          step.den = engine::Den{number(in), number(in),       number(in),       number(in),      number(in),
                                 number(in), in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool()};
        } else {
          step.den.reset();
        }
        break;
      case 7:
        gaps.clear();
        for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) gaps.push_back({number(in), number(in)});
        // The gaps are drawn even when the pointer is then set to null, so both "no list" and "an
        // empty list" occur.
        step.gaps = in.ConsumeBool() ? &gaps : nullptr;
        break;
      case 8: {
        engine::Tuning& t = step.tuning;
        t.wander = in.ConsumeBool();
        t.gravity = in.ConsumeBool();
        t.paused = in.ConsumeBool();
        t.stay = in.ConsumeBool();
        t.activity = static_cast<engine::Activity>(in.ConsumeIntegralInRange<int>(0, 2));
        t.walk_speed = static_cast<engine::WalkSpeed>(in.ConsumeIntegralInRange<int>(0, 2));
        t.mood = static_cast<engine::Mood>(in.ConsumeIntegralInRange<int>(0, 5));
        // 3 is one past the values that are cast and means no look range; 0 to 2 become the enum.
        // The mover below uses 3 the same way.
        int look = in.ConsumeIntegralInRange<int>(0, 3);
        t.look = look == 3 ? std::nullopt : std::optional(static_cast<engine::LookRange>(look));
        break;
      }
      case 9: {
        int end = in.ConsumeIntegralInRange<int>(0, 3);
        step.mover = end == 3 ? std::nullopt : std::optional(engine::Mover{static_cast<engine::MoverEnd>(end)});
        break;
      }
      // Takes 10, 11 and 12, so about three ticks in thirteen carry events, one to three of them.
      default:
        for (int n = in.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) {
          // Every event gets three numbers and a command whatever its type, so a type also meets
          // values it may have no use for.
          events.push_back({static_cast<engine::EventType>(in.ConsumeIntegralInRange<int>(0, 7)), number(in),
                            number(in), number(in),
                            static_cast<engine::CommandName>(in.ConsumeIntegralInRange<int>(0, 6))});
        }
    }
    // Set after the switch, once the list is complete; a tick that drew no events passes an empty
    // one.
    step.events = events;
    // Half the ticks last 16; the others take any number, so the time step may be negative or
    // enormous.
    step.dt = in.ConsumeBool() ? 16 : number(in);
    engine::step(s, step, sh, rnd);
    // The wait until the next frame must be finite too, which also tries sheets with an empty row
    // or a zero delay.
    if (!engine::is_finite(s) || !std::isfinite(engine::ms_to_next_frame(s, sh))) std::abort();
  }
  return 0;
}
