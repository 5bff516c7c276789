// The controller replays the scripted lives that were run through the pet page's
// controller on a fake clock (frames every 16 ms, timers at their time): every tick at the same
// time with the same mode, row, frame and place, and every call of the program in the same order.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/pet_start.hpp"

namespace {

using pet_script::at;
using pet_script::Json;
namespace engine = tumbleden::pets::engine;

// The recorded frames lie on whole multiples of this, not at 16 ms after the last event.
constexpr double kFrameMs = 16;

Json read_trace(const std::string& name) {
  std::ifstream in(std::string(TUMBLEDEN_SOURCE_DIR) + "/tests/pets/engine/traces/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Records the calls as the trace writes them.
struct TraceHost : engine::Host {
  Json calls = Json::array();
  // The host's methods are given no time, so the loop has to set this before each call into the
  // controller.
  double now = 0;
  // collect only sets this flag. The answer is given once the controller's method has returned, so
  // collected is never called from inside it.
  bool collecting = false;
  void set_frame(const engine::Rect& f, bool sized) override {
    // A plain move writes null for width and height, which keeps the row at six entries like a
    // sized one, since same compares lengths.
    calls.push_back(sized ? Json::array({now, "frame", f.x, f.y, f.w, f.h})
                          : Json::array({now, "frame", f.x, f.y, nullptr, nullptr}));
  }
  void set_scale(double scale) override { calls.push_back({now, "scale", scale}); }
  void persist(double x, double y, engine::Lane lane) override {
    const char* name = lane == engine::Lane::Top ? "top" : lane == engine::Lane::Notch ? "notch" : "bottom";
    calls.push_back({now, "persist", x, y, name});
  }
  void hover(bool on) override { calls.push_back({now, "hover", on}); }
  void care(std::string_view action) override { calls.push_back({now, "care", std::string(action)}); }
  void collect() override {
    calls.push_back({now, "collect"});
    collecting = true;
  }
  void nudge() override { calls.push_back({now, "nudge"}); }
  void context_menu() override { calls.push_back({now, "menu"}); }
  void play_coins(int step, double) override { calls.push_back({now, "coins", step}); }
  void log(std::string_view, std::string_view) override {}
};

// Numbers may differ by one part in 1e9, and by 1e-9 below 1: at 1000 the slack is 1e-6. Anything
// else, such as a mode name or null, has to be equal.
bool same_number(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    return x == y || std::abs(x - y) <= 1e-9 * std::max({1.0, std::abs(x), std::abs(y)});
  }
  return a == b;
}

bool same(const Json& a, const Json& b) {
  if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_number(a[i], b[i])) return false;
  return true;
}

class ControllerTrace : public ::testing::TestWithParam<const char*> {};

// Plays the script by merging two sources in time order, the controller's own schedule and the
// scripted events, and compares the two recordings only at the end.
TEST_P(ControllerTrace, ControllerAgreesWithThePage) {
  Json trace = read_trace(std::string(GetParam()) + ".json");
  const Json& script = trace["script"];
  TraceHost host;
  Json ticks = Json::array();
  double now = script["t0"].get<double>();
  host.now = now;
  engine::Controller c(pet_script::pet_start(script["start"]), host, script["seed"].get<std::uint32_t>(), now);
  auto record = [&] {
    const engine::PetState& s = c.state();
    // A frozen controller adds no row, so the row count is not the number of calls to tick.
    if (!c.frozen()) ticks.push_back({now, engine::mode_name(s.mode), s.row, s.frame, s.ax, s.ay, s.dir});
  };
  // The state right after construction is the first row of the trace, before any tick.
  record();
  auto answer = [&] {
    if (!host.collecting) return;
    host.collecting = false;
    // The answer has the same amount and count each time, 50 and 1, and comes at the time of the
    // call that asked for it.
    c.collected(50, 1, now);
  };
  answer();
  const Json& events = script["events"];
  std::size_t e = 0;
  double end = script["end"].get<double>();
  while (now <= end) {
    engine::Schedule next = c.next();
    // The next multiple of 16 strictly after now: both 32 and 33 give 48. Staying on 32 would tick
    // without time passing.
    double tick_at = next.frames ? (std::floor(now / kFrameMs) + 1) * kFrameMs : next.tick_at;
    double timer_at = std::min(tick_at, next.timers_at);
    double event_at = e < events.size() ? events[e]["t"].get<double>() : std::numeric_limits<double>::infinity();
    // On a tie the tick or timer goes before the event, and the order of the recorded calls
    // depends on it.
    if (timer_at <= event_at && timer_at <= end) {
      now = std::max(now, timer_at);
      host.now = now;
      // On a tie the timers go first and the schedule is asked again. With frames on, a timer at
      // 48 makes the next frame 64.
      if (next.timers_at <= tick_at) {
        c.timers(now);
      } else {
        c.tick(now);
        record();
      }
      answer();
      continue;
    }
    // Also the way out when the events have run out, as event_at is then infinity.
    if (event_at > end) break;
    now = std::max(now, event_at);
    host.now = now;
    const Json& ev = events[e++];
    // ev is const, and nlohmann's [] must not be asked for a missing key on a const object, so
    // keys that may be absent go through at or contains.
    const Json& pointer = at(ev, "pointer");
    if (ev.contains("msg"))
      pet_script::message(c, ev["msg"], now);
    else if (pointer == "down")
      c.pointer_down(now, ev["x"], ev["y"], ev["wx"], ev["wy"]);
    else if (pointer == "move")
      c.pointer_move(now, ev["x"], ev["y"]);
    else if (pointer == "up")
      c.pointer_up(now);
    else if (pointer == "cancel")
      c.pointer_cancel();
    else if (ev.contains("wheel"))
      c.wheel(ev["wheel"], pet_script::truthy(at(ev, "modified")), now);
    else if (ev.contains("menu"))
      c.context_menu();
    answer();
  }
  const Json& want_ticks = trace["ticks"];
  // Runs to the longer of the two lists, so stopping early and ticking too often each fail with a
  // message of their own.
  for (std::size_t i = 0; i < std::max(ticks.size(), want_ticks.size()); ++i) {
    ASSERT_LT(i, ticks.size()) << "the engine stopped ticking; the page ticked " << want_ticks[i].dump();
    ASSERT_LT(i, want_ticks.size()) << "the engine ticked more: " << ticks[i].dump();
    ASSERT_TRUE(same(ticks[i], want_ticks[i]))
        << "tick " << i << "\n  page:   " << want_ticks[i].dump() << "\n  engine: " << ticks[i].dump();
  }
  const Json& want_calls = trace["calls"];
  // Reached only when every tick agreed, so a failure here means the pet moved rightly but the
  // program was asked for something else.
  for (std::size_t i = 0; i < std::max(host.calls.size(), want_calls.size()); ++i) {
    ASSERT_LT(i, host.calls.size()) << "missing call " << want_calls[i].dump();
    ASSERT_LT(i, want_calls.size()) << "extra call " << host.calls[i].dump();
    ASSERT_TRUE(same(host.calls[i], want_calls[i]))
        << "call " << i << "\n  page:   " << want_calls[i].dump() << "\n  engine: " << host.calls[i].dump();
  }
}

// Each name is a file in the traces folder without its .json ending, and a new trace runs only
// once it is listed here.
INSTANTIATE_TEST_SUITE_P(Lives, ControllerTrace,
                         ::testing::Values("controller_throw_and_size", "controller_taps_and_care",
                                           "controller_lanes_and_displays"));

}  // namespace
