/*
 * Turns a script into a run of engine::step calls. replay builds a Life from the script's start,
 * applies the base settings to one Input, then lets each segment change that same Input, so a
 * setting lasts until a later segment replaces it. Drag, events and dt do not carry over: they are
 * set afresh before each step. The callback receives the Life after the step, and tick_of flattens
 * it into a record that can be compared.
 */
#pragma once
// Pet lives written as JSON scripts (tests/pets/engine/traces/): a sheet entry, a seed, a start and
// segments of ticks whose inputs read as the engine's step inputs. A value of the wrong kind reads
// as NaN or as absent, so the engine's own checks decide what becomes of it.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "pets/engine/lanes.hpp"
#include "pets/engine/messages.hpp"
#include "pets/engine/model.hpp"

namespace pet_script {

namespace engine = tumbleden::pets::engine;
using tumbleden::json::Json;

using namespace engine::read;

inline std::optional<engine::World> world(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // An object that lacks some edges still gives a World, with those edges as num reads them. The
  // dock stays absent unless it is an object itself.
  engine::World w{num(at(v, "left")), num(at(v, "right")), num(at(v, "top")), num(at(v, "floor")), std::nullopt};
  if (const Json& d = at(v, "dock"); d.is_object())
    w.dock = engine::Dock{num(at(d, "left")), num(at(d, "right")), num(at(d, "top"))};
  return w;
}

inline std::optional<engine::Point> point(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return engine::Point{num(at(v, "x")), num(at(v, "y"))};
}

// Tuning members given replace those of t; others stay.
inline void tuning(const Json& v, engine::Tuning& t) {
  if (!v.is_object()) return;
  using namespace engine;
  // Testing for the key first keeps the present value when a script is silent; a key that is there
  // is written even when it reads as false.
  auto flag = [&](const char* key, bool& out) {
    if (v.contains(key)) out = truthy(at(v, key));
  };
  flag("wander", t.wander);
  flag("gravity", t.gravity);
  flag("paused", t.paused);
  flag("stay", t.stay);
  if (v.contains("activity")) {
    const Json& a = at(v, "activity");
    // Any value other than calm or lively sets Normal, so an unknown word resets the activity
    // instead of leaving it.
    t.activity = is_text(a, "calm") ? Activity::Calm : is_text(a, "lively") ? Activity::Lively : Activity::Normal;
  }
  if (v.contains("walkSpeed")) {
    const Json& a = at(v, "walkSpeed");
    t.walk_speed = is_text(a, "slow") ? WalkSpeed::Slow : is_text(a, "fast") ? WalkSpeed::Fast : WalkSpeed::Normal;
  }
  if (v.contains("look")) {
    const Json& a = at(v, "look");
    // An unknown value clears the look range, while a missing key leaves it as it was.
    t.look = is_text(a, "near")     ? std::optional(LookRange::Near)
             : is_text(a, "normal") ? std::optional(LookRange::Normal)
             : is_text(a, "far")    ? std::optional(LookRange::Far)
                                    : std::nullopt;
  }
  if (v.contains("mood")) {
    const Json& a = at(v, "mood");
    static constexpr Mood kMoods[] = {Mood::Ok, Mood::Happy, Mood::Hungry, Mood::Tired, Mood::Bored, Mood::Sad};
    // Reset first, so a name that matches no mood ends as Ok and not as the mood set before.
    t.mood = Mood::Ok;
    for (Mood m : kMoods)
      if (a.is_string() && a.get<std::string>() == mood_name(m)) t.mood = m;
  }
}

inline std::vector<engine::Event> events(const Json& v) {
  using namespace engine;
  std::vector<Event> out;
  if (!v.is_array()) return out;
  static const std::pair<const char*, EventType> kTypes[] = {
      {"grab", EventType::Grab},   {"release", EventType::Release}, {"tap", EventType::Tap},
      {"eat", EventType::Eat},     {"play", EventType::Play},       {"refuse", EventType::Refuse},
      {"floor", EventType::Floor}, {"command", EventType::Command}};
  static const std::pair<const char*, CommandName> kCommands[] = {
      {"wave", CommandName::Wave},   {"jump", CommandName::Jump}, {"dash", CommandName::Dash},
      {"sleep", CommandName::Sleep}, {"wake", CommandName::Wake}, {"bedtime", CommandName::Bedtime}};
  for (const Json& e : v) {
    const Json& type = at(e, "type");
    for (auto [name, t] : kTypes) {
      // An event whose type matches no name adds nothing to the list.
      if (!is_text(type, name)) continue;
      Event ev{t, num(at(e, "vx")), num(at(e, "vy")), num(at(e, "from"))};
      // The command is looked up whatever the event's type; without a match ev.command keeps its
      // default.
      for (auto [cname, c] : kCommands)
        if (is_text(at(e, "command"), cname)) ev.command = c;
      out.push_back(ev);
    }
  }
  return out;
}

// The input of a script as it stands, with what StepInput points at kept alive here.
struct Input {
  engine::StepInput step;
  std::optional<std::vector<engine::Span>> gaps;
  std::vector<engine::Event> events;

  // Members of `set` replace those of the input; tuning members merge into the tuning.
  void apply(const Json& set) {
    if (!set.is_object()) return;
    for (auto it = set.begin(); it != set.end(); ++it) {
      const std::string& key = it.key();
      const Json& v = it.value();
      if (key == "world")
        step.world = world(v);
      else if (key == "scale")
        step.scale = num(v);
      else if (key == "cursor")
        step.cursor = point(v);
      else if (key == "hovering")
        step.hovering = truthy(v);
      else if (key == "asleep")
        step.asleep = truthy(v);
      else if (key == "den")
        step.den = den(v);
      else if (key == "gaps")
        gaps = spans(v);
      else if (key == "mover")
        step.mover = v.is_object()
                         ? std::optional(engine::Mover{is_text(at(v, "end"), "arrived") ? engine::MoverEnd::Arrived
                                                       : is_text(at(v, "end"), "wall")  ? engine::MoverEnd::Wall
                                                                                        : engine::MoverEnd::None})
                         : std::nullopt;
      else if (key == "tuning")
        tuning(v, step.tuning);
    }
    // Set again after the members are read, since gaps may have gained or lost its value. The
    // pointer leads into this object, so a copied Input would still point at the gaps of its
    // source until apply runs on the copy with an object.
    step.gaps = gaps ? &*gaps : nullptr;
  }
};

// One tick as the trace records it.
struct Tick {
  engine::Mode mode;
  int row;
  double frame, ax, ay, vx, vy;
  int dir;
  double tilt, lift, mode_duration;
  std::uint64_t draws;
  double next_frame_ms;
};

struct Life {
  engine::SheetModel sheet;
  engine::Random rnd;
  engine::PetState state;
};

inline Life start(const Json& script) {
  const Json& s = at(script, "start");
  double seed = num(at(script, "seed"));
  // A finite seed loses its fraction and wraps modulo 2^32, so -1 becomes 4294967295; a missing or
  // non-finite one becomes 0.
  return {engine::SheetModel(at(script, "entry"), truthy(at(script, "flipped"))),
          engine::Random(std::isfinite(seed) ? static_cast<std::uint32_t>(static_cast<std::int64_t>(seed)) : 0u),
          engine::make_state(num(at(s, "ax")), num(at(s, "ay")))};
}

// Replays a script, calling on_tick(life, tick index) after each step.
template <class F>
void replay(const Json& script, F&& on_tick) {
  Life life = start(script);
  Input input;
  input.apply(at(script, "base"));
  std::size_t index = 0;
  const Json& segments = at(script, "segments");
  if (!segments.is_array()) return;
  for (const Json& seg : segments) {
    input.apply(at(seg, "set"));
    // Must outlive the tick loop, because step.events is only a span over it.
    std::vector<engine::Event> first = events(at(seg, "events"));
    double ticks = num(at(seg, "ticks"));
    const Json& drag = at(seg, "drag");
    // A NaN count fails the comparison, so the segment runs no step and its events are never
    // delivered. A fractional count rounds up: 2.5 gives the ticks 0, 1 and 2.
    for (double i = 0; i < ticks; ++i) {
      input.step.dt = num(at(seg, "dt"));
      // Events belong to the segment's first tick alone; repeating them would grab or tap again on
      // each step.
      input.step.events = i == 0 ? std::span<const engine::Event>(first) : std::span<const engine::Event>();
      if (drag.is_object()) {
        const Json& from = at(drag, "from");
        const Json& to = at(drag, "to");
        // Counting from i + 1 makes the last tick land on the end point: from ax 100 to 200 over 4
        // ticks gives 125, 150, 175 and 200. The starting point itself is not sent.
        double f = (i + 1) / ticks;
        input.step.drag =
            engine::Drag{num(at(from, "ax")) + (num(at(to, "ax")) - num(at(from, "ax"))) * f,
                         num(at(from, "ay")) + (num(at(to, "ay")) - num(at(from, "ay"))) * f, num(at(drag, "vx"))};
      } else {
        // Without this, a drag from an earlier segment would go on holding the pet.
        input.step.drag.reset();
      }
      engine::step(life.state, input.step, life.sheet, life.rnd);
      // The index runs on across segments, so it counts ticks of the whole script.
      on_tick(life, index++);
    }
  }
}

// The values fill Tick by position, so their order must follow its members. The time to the next
// frame is worked out from the state as it stands after the step.
inline Tick tick_of(const Life& life) {
  const engine::PetState& s = life.state;
  return {s.mode,
          s.row,
          s.frame,
          s.ax,
          s.ay,
          s.vx,
          s.vy,
          s.dir,
          s.tilt,
          s.lift,
          s.mode_duration,
          life.rnd.draws(),
          engine::ms_to_next_frame(s, life.sheet)};
}

}  // namespace pet_script
