// A pet's controller under any stream of messages, pointer moves and ticks: the bytes choose each
// call and its numbers (any double bits among them). No crash, no NaN or infinity in the pet's state
// or in what it shows, and a schedule the host can keep.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/json.hpp"
#include "pets/engine/controller.hpp"

namespace engine = tumbleden::pets::engine;
using tumbleden::json::Json;

namespace {

// Receives what the controller tells its host and checks the numbers inside the callback, so a bad
// value aborts with the controller call that sent it still on the stack. The callbacks with empty
// bodies are accepted without a check.
struct QuietHost : engine::Host {
  void set_frame(const engine::Rect& f, bool) override {
    // The sizes are tested as !(w >= 1) rather than w < 1, because a NaN size would slip through
    // the second form.
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !(f.w >= 1) || !(f.h >= 1)) std::abort();
  }
  void set_scale(double scale) override {
    // The same negated form refuses NaN along with any scale outside the user's limits.
    if (!(scale >= engine::kLeastUserScale && scale <= engine::kMostUserScale)) std::abort();
  }
  void persist(double x, double y, engine::Lane) override {
    if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
  }
  void hover(bool) override {}
  void care(std::string_view) override {}
  void collect() override {}
  void nudge() override {}
  void context_menu() override {}
  void play_coins(int, double) override {}
  void log(std::string_view, std::string_view) override {}
};

// One bool chooses between the whole finite range of double and -3000 to 3000. The wide draws are
// large enough for sums and products to overflow to infinity; the narrow ones keep the pet near
// ordinary screen positions. When the input has run out, the bool is false and the result is
// -3000.
double number(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeFloatingPoint<double>();
  return in.ConsumeFloatingPointInRange<double>(-3000, 3000);
}

// Either an ordinary screen with a span from 800 to 1100, or eight unrelated numbers, which may be
// negative or huge, with no span.
engine::Display display(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return {0, 0, 1920, 1080, 0, 0, 1920, 1040, engine::Span{800, 1100}};
  return {number(in), number(in), number(in), number(in), number(in), number(in), number(in), number(in), std::nullopt};
}

// The entries are parsed once and kept for the whole process, so the returned reference stays
// valid between runs. Only the lowest bit of which counts, so negative values are fine too: -3 & 1
// is 1. The second entry has no version and lists a delay of 0.
const Json& entry(int which) {
  static const Json entries[] = {
      Json::parse(R"({"key":"a","version":2,"layout":{"kind":"zarvo"},"rows":[{"frames":6,"top":40,"bottom":200,
        "left":50,"right":140},{"frames":8},{"frames":8},{"frames":4},{"frames":5},{"frames":8},{"frames":6},
        {"frames":6},{"frames":6},{"frames":8},{"frames":8}]})"),
      Json::parse(R"({"key":"b","layout":{"kind":"animation","cellW":96,"cellH":104,"delays":[90,0]},
        "rows":[{"frames":3,"top":10,"bottom":100,"left":20,"right":70}]})"),
  };
  return entries[which & 1];
}

void check(const engine::Controller& c) {
  if (!engine::is_finite(c.state())) std::abort();
  const engine::Shown& v = c.shown();
  if (!std::isfinite(v.window.x) || !std::isfinite(v.window.y) || !std::isfinite(v.cell)) std::abort();
  // Only NaN is refused for the two times; an infinite time passes here, unlike the window's
  // position above.
  if (std::isnan(c.next().tick_at) || std::isnan(c.next().timers_at)) std::abort();
  if (!(c.scale() >= engine::kLeastUserScale && c.scale() <= engine::kMostUserScale)) std::abort();
}

}  // namespace

// Builds a pet from the first bytes, then repeats one round: move the clock on, send one message,
// run a tick or the timers, check the result. The rounds share one controller, so each message
// meets the state the earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Declared before the controller, so it is destroyed after it.
  QuietHost host;
  engine::PetStart start;
  start.entry = entry(in.ConsumeIntegral<int>());
  start.scale = number(in);
  start.lane = static_cast<engine::Lane>(in.ConsumeIntegralInRange<int>(0, 2));
  start.x = number(in);
  start.y = number(in);
  start.stash = number(in);
  start.displays = {display(in)};
  double now = 1000;
  engine::Controller c(start, host, in.ConsumeIntegral<std::uint32_t>(), now);
  // The cap bounds a long input. The last round may run out of bytes halfway, and the provider
  // then gives each range's lowest value.
  for (int call = 0; call < 3000 && in.remaining_bytes() > 0; ++call) {
    // The clock stands still or moves forward, never back. It adds 16 or up to 5000 a round, so it
    // ends at 15001000 at most. The message and the tick after it see the same now.
    now += in.ConsumeBool() ? 16 : in.ConsumeFloatingPointInRange<double>(0, 5000);
    switch (in.ConsumeIntegralInRange<int>(0, 27)) {
      case 0:
        c.cursor(number(in), number(in), now);
        break;
      case 1:
        c.cursor_leave();
        break;
      case 2:
        c.near(in.ConsumeBool());
        break;
      case 3:
        c.over(in.ConsumeBool());
        break;
      case 4: {
        engine::PetSettings s;
        s.wander = in.ConsumeBool();
        s.gravity = in.ConsumeBool();
        s.dock_edges = in.ConsumeBool();
        s.look_at_cursor = in.ConsumeBool();
        s.quest_volume = number(in);
        // "a" and "b" are the keys of the two entries, so the list covers whichever pet was built.
        if (in.ConsumeBool()) s.run_flipped = {"a", "b"};
        c.settings(s);
        break;
      }
      case 5: {
        std::vector<engine::Display> d;
        // Zero displays is a valid draw, so the controller also meets an empty list.
        for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) d.push_back(display(in));
        c.displays(d);
        break;
      }
      case 6:
        c.set_scale(number(in));
        break;
      case 7:
        c.set_lane(static_cast<engine::Lane>(in.ConsumeIntegralInRange<int>(0, 2)));
        break;
      case 8: {
        // The gaps are given as an empty vector, not left out, because the loop below pushes
        // through p.gaps-> and needs a vector there.
        engine::Pen p{number(in), number(in), number(in), number(in), std::vector<engine::Span>{}};
        for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) p.gaps->push_back({number(in), number(in)});
        // The pen's numbers are read from the input even when no pen is sent.
        c.pen(in.ConsumeBool() ? std::optional(p) : std::nullopt);
        break;
      }
      case 9:
        if (in.ConsumeBool())
          c.den(engine::Den{number(in), number(in), number(in), number(in), number(in), number(in), in.ConsumeBool(),
                            in.ConsumeBool(), in.ConsumeBool()});
        else
          c.den(std::nullopt);
        break;
      case 10:
        c.stay(in.ConsumeBool());
        break;
      case 11:
        c.paused(in.ConsumeBool());
        break;
      case 12:
        c.command(static_cast<engine::CommandName>(in.ConsumeIntegralInRange<int>(0, 6)), now);
        break;
      case 13:
        if (in.ConsumeBool())
          c.needs(engine::PetNeeds{number(in), number(in), number(in), in.ConsumeBool()});
        else
          c.needs(std::nullopt);
        break;
      case 14:
        // The string holds at most 8 bytes, may be empty and need not be readable text.
        c.care({static_cast<engine::CareKind>(in.ConsumeIntegralInRange<int>(0, 2)), in.ConsumeRandomLengthString(8)},
               now);
        break;
      case 15:
        c.attention(in.ConsumeBool());
        break;
      case 16:
        c.stash(number(in));
        break;
      case 17:
        c.cheer(in.ConsumeRandomLengthString(16), now);
        break;
      case 18:
        c.nudge(in.ConsumeBool() ? std::optional(in.ConsumeRandomLengthString(8)) : std::nullopt);
        break;
      case 19:
        c.quiet(in.ConsumeBool());
        break;
      case 20:
        c.hidden(in.ConsumeBool(), now);
        break;
      case 21:
        c.dormant(in.ConsumeBool(), now);
        break;
      case 22:
        c.saver(in.ConsumeBool());
        break;
      case 23:
        c.collected(number(in), number(in), now);
        break;
      case 24:
        // Pointer calls are not paired: a move or an up can come without a down, and a second down
        // can follow the first.
        c.pointer_down(now, number(in), number(in), number(in), number(in));
        break;
      case 25:
        c.pointer_move(now, number(in), number(in));
        break;
      case 26:
        if (in.ConsumeBool())
          c.pointer_up(now);
        else
          c.pointer_cancel();
        break;
      case 27:
        c.wheel(number(in), in.ConsumeBool(), now);
        break;
    }
    // One of the two runs each round without asking next() when it is due, so both are called
    // early as well as late.
    if (in.ConsumeBool())
      c.tick(now);
    else
      c.timers(now);
    check(c);
  }
  return 0;
}
