/*
 * Turns loosely typed JSON into the engine's typed values and calls. Lookups go through at(),
 * which answers a null value for a missing key, so a wrong or absent field ends as NaN, false, an
 * empty optional or a default. The small readers build spans, dens, displays and settings on top
 * of it. read_pet_start uses them once to fill a pet's start; apply_message picks the controller
 * call by the "type" text and reads just the fields that call needs.
 */
#include "pets/engine/messages.hpp"

#include <cmath>

namespace tumbleden::pets::engine {
using json::Json;

namespace read {

// The result refers into o or to a static null, so it must not outlive o.
const Json& at(const Json& o, const char* key) {
  // A null is not an object, so nested lookups such as at(at(v, "instance"), "scale") need no
  // check in between.
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

std::optional<std::string> text(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<Span> span(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return Span{num(at(v, "left")), num(at(v, "right"))};
}

std::optional<std::vector<Span>> spans(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<Span> out;
  // A bad element becomes a NaN span instead of being dropped, which keeps the list's length and
  // order.
  for (const Json& g : v) out.push_back(span(g).value_or(Span{NAN, NAN}));
  return out;
}

std::optional<Den> den(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // Filled by position: the order here must follow the order of Den's members.
  return Den{num(at(v, "left")),    num(at(v, "right")),    num(at(v, "top")),
             num(at(v, "floor")),   num(at(v, "hideLeft")), num(at(v, "hideRight")),
             truthy(at(v, "open")), truthy(at(v, "hot")),   truthy(at(v, "duck"))};
}

std::optional<Display> display(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return Display{num(at(v, "x")),  num(at(v, "y")),  num(at(v, "w")),  num(at(v, "h")),    num(at(v, "wx")),
                 num(at(v, "wy")), num(at(v, "ww")), num(at(v, "wh")), span(at(v, "dock"))};
}

std::optional<Pen> pen(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // Missing gaps stay an empty optional, distinct from an empty list of gaps.
  return Pen{num(at(v, "x")), num(at(v, "y")), num(at(v, "w")), num(at(v, "h")), spans(at(v, "gaps"))};
}

// Any other value, an absent one included, means the bottom lane.
Lane lane(const Json& v) { return is_text(v, "top") ? Lane::Top : is_text(v, "notch") ? Lane::Notch : Lane::Bottom; }

std::vector<Display> displays(const Json& v) {
  std::vector<Display> out;
  if (!v.is_array()) return out;
  // A bad entry keeps its place in the list, with NaN as its x.
  for (const Json& d : v) out.push_back(display(d).value_or(Display{NAN}));
  return out;
}

PetSettings settings(const Json& v) {
  PetSettings s;
  // Only a literal false switches something off; an absent key, null, 0 or "false" leaves it on.
  // v[key] is reached only once at() has found a boolean there, so the key exists.
  auto off = [&](const char* key) { return at(v, key).is_boolean() && !v[key].get<bool>(); };
  s.wander = !off("wander");
  s.gravity = !off("gravity");
  const Json& activity = at(v, "activity");
  s.activity = is_text(activity, "calm") ? Activity::Calm : is_text(activity, "lively") ? Activity::Lively
                                                                                         : Activity::Normal;
  const Json& speed = at(v, "walkSpeed");
  s.walk_speed = is_text(speed, "slow") ? WalkSpeed::Slow : is_text(speed, "fast") ? WalkSpeed::Fast
                                                                                   : WalkSpeed::Normal;
  s.look_at_cursor = !off("lookAtCursor");
  const Json& range = at(v, "lookRange");
  s.look_range = is_text(range, "near") ? LookRange::Near : is_text(range, "far") ? LookRange::Far : LookRange::Normal;
  s.dock_edges = !off("dockEdges");
  s.hover_card = !off("hoverCard");
  s.quest_sound = !off("questSound");
  // The number is taken as it comes, with no range check here; anything but a number gives 70.
  s.quest_volume = at(v, "questVolume").is_number() ? v["questVolume"].get<double>() : 70;
  // Entries that are not strings are skipped without dropping the rest.
  if (at(v, "runFlipped").is_array())
    for (const Json& k : v["runFlipped"])
      if (k.is_string()) s.run_flipped.push_back(k.get<std::string>());
  return s;
}

std::optional<PetNeeds> needs(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return PetNeeds{num(at(v, "food")), num(at(v, "energy")), num(at(v, "fun")), truthy(at(v, "asleep"))};
}

CommandName command(const Json& v) {
  static const std::pair<const char*, CommandName> kCommands[] = {
      {"wave", CommandName::Wave},   {"jump", CommandName::Jump}, {"dash", CommandName::Dash},
      {"sleep", CommandName::Sleep}, {"wake", CommandName::Wake}, {"bedtime", CommandName::Bedtime}};
  for (auto [name, c] : kCommands)
    if (is_text(v, name)) return c;
  // Stepper::command does nothing for None, so an unknown name has no effect there.
  return CommandName::None;
}

}  // namespace read

using namespace read;

// If v is not an object, each field read here takes its default and the start is still complete.
PetStart read_pet_start(const Json& v) {
  PetStart s;
  s.entry = at(v, "pet");
  const Json& instance = at(v, "instance");
  // Scale, x, y and stash fall back to a usable number, where num() would give NaN.
  s.scale = at(instance, "scale").is_number() ? instance["scale"].get<double>() : 0.5;
  s.lane = lane(at(instance, "lane"));
  s.stay = truthy(at(instance, "stay"));
  s.x = at(v, "x").is_number() ? v["x"].get<double>() : 0;
  s.y = at(v, "y").is_number() ? v["y"].get<double>() : 0;
  s.pen = pen(at(v, "pen"));
  s.den = den(at(v, "den"));
  s.needs = needs(at(v, "needs"));
  s.hat = text(at(v, "hat"));
  s.stash = at(v, "stash").is_number() ? v["stash"].get<double>() : 0;
  s.quiet = truthy(at(v, "quiet"));
  s.hidden = truthy(at(v, "hidden"));
  s.dormant = truthy(at(v, "dormant"));
  s.saver = truthy(at(v, "saver"));
  s.paused = truthy(at(v, "paused"));
  s.displays = displays(at(v, "displays"));
  s.settings = settings(at(v, "settings"));
  return s;
}

// The answer tells whether the type was known, not whether its fields were good: a "setScale"
// without a number still passes NaN on and returns true.
bool apply_message(Controller& c, const Json& m, double now) {
  const Json& type = at(m, "type");
  auto on = [&] { return truthy(at(m, "on")); };
  if (is_text(type, "cursor"))
    c.cursor(num(at(m, "x")), num(at(m, "y")), now);
  else if (is_text(type, "cursorLeave"))
    c.cursor_leave();
  else if (is_text(type, "near"))
    c.near(on());
  else if (is_text(type, "over"))
    c.over(on());
  else if (is_text(type, "settings"))
    c.settings(settings(at(m, "settings")));
  else if (is_text(type, "displays"))
    c.displays(displays(at(m, "displays")));
  else if (is_text(type, "setScale"))
    c.set_scale(num(at(m, "scale")));
  else if (is_text(type, "setLane"))
    c.set_lane(lane(at(m, "lane")));
  else if (is_text(type, "pen"))
    c.pen(pen(at(m, "pen")));
  else if (is_text(type, "den"))
    c.den(den(at(m, "den")));
  else if (is_text(type, "stay"))
    c.stay(truthy(at(m, "stay")));
  else if (is_text(type, "paused"))
    c.paused(truthy(at(m, "paused")));
  else if (is_text(type, "command"))
    c.command(command(at(m, "command")), now);
  else if (is_text(type, "needs"))
    c.needs(needs(at(m, "needs")));
  else if (is_text(type, "care")) {
    const Json& e = at(m, "event");
    // Whatever is neither "eat" nor "play" counts as a refusal, a missing event too.
    CareKind kind = is_text(at(e, "kind"), "eat")    ? CareKind::Eat
                    : is_text(at(e, "kind"), "play") ? CareKind::Play
                                                     : CareKind::Refuse;
    c.care({kind, text(at(e, "food")).value_or("")}, now);
  } else if (is_text(type, "attention"))
    c.attention(on());
  else if (is_text(type, "hat"))
    c.hat(text(at(m, "hat")));
  else if (is_text(type, "stash"))
    c.stash(num(at(m, "step")));
  else if (is_text(type, "cheer")) {
    // A cheer without text makes no call, yet the message counts as handled.
    if (auto t = text(at(m, "text"))) c.cheer(*t, now);
  } else if (is_text(type, "nudge"))
    c.nudge(text(at(m, "icon")));
  else if (is_text(type, "quiet"))
    c.quiet(on());
  else if (is_text(type, "hidden"))
    c.hidden(truthy(at(m, "hidden")), now);
  else if (is_text(type, "dormant"))
    c.dormant(on(), now);
  else if (is_text(type, "saver"))
    c.saver(on());
  else
    return false;
  return true;
}

}  // namespace tumbleden::pets::engine
