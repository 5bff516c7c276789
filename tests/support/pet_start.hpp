#pragma once
// A pet's start and the program's messages written as the pet page received them (JSON), read into
// the engine's controller calls, for replaying the page's scripted lives.
#include <string>
#include <vector>

#include "pets/engine/controller.hpp"
#include "support/pet_script.hpp"

namespace pet_script {

inline engine::Lane lane(const Json& v) {
  return is_text(v, "top") ? engine::Lane::Top : is_text(v, "notch") ? engine::Lane::Notch : engine::Lane::Bottom;
}

inline std::vector<engine::Display> displays(const Json& v) {
  std::vector<engine::Display> out;
  if (!v.is_array()) return out;
  for (const Json& d : v) out.push_back(display(d).value_or(engine::Display{NAN}));
  return out;
}

inline engine::PetSettings settings(const Json& v) {
  engine::PetSettings s;
  engine::Tuning t;
  tuning(v, t);
  s.wander = !(at(v, "wander").is_boolean() && !v["wander"].get<bool>());
  s.gravity = !(at(v, "gravity").is_boolean() && !v["gravity"].get<bool>());
  s.activity = t.activity;
  s.walk_speed = t.walk_speed;
  s.look_at_cursor = !(at(v, "lookAtCursor").is_boolean() && !v["lookAtCursor"].get<bool>());
  const Json& range = at(v, "lookRange");
  s.look_range = is_text(range, "near")  ? engine::LookRange::Near
                 : is_text(range, "far") ? engine::LookRange::Far
                                         : engine::LookRange::Normal;
  s.dock_edges = !(at(v, "dockEdges").is_boolean() && !v["dockEdges"].get<bool>());
  s.hover_card = !(at(v, "hoverCard").is_boolean() && !v["hoverCard"].get<bool>());
  s.quest_sound = !(at(v, "questSound").is_boolean() && !v["questSound"].get<bool>());
  s.quest_volume = at(v, "questVolume").is_number() ? v["questVolume"].get<double>() : 70;
  if (at(v, "runFlipped").is_array())
    for (const Json& k : v["runFlipped"])
      if (k.is_string()) s.run_flipped.push_back(k.get<std::string>());
  return s;
}

inline std::optional<engine::PetNeeds> needs(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return engine::PetNeeds{num(at(v, "food")), num(at(v, "energy")), num(at(v, "fun")), truthy(at(v, "asleep"))};
}

inline std::optional<std::string> text(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

inline engine::PetStart pet_start(const Json& v) {
  engine::PetStart s;
  s.entry = at(v, "pet");
  const Json& instance = at(v, "instance");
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

inline engine::CommandName command_named(const Json& v) {
  std::vector<engine::Event> e = events(Json::array({{{"type", "command"}, {"command", v}}}));
  return e.empty() ? engine::CommandName::None : e[0].command;
}

// Hands one message to the controller as the program's call.
inline void message(engine::Controller& c, const Json& m, double now) {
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
    c.command(command_named(at(m, "command")), now);
  else if (is_text(type, "needs"))
    c.needs(needs(at(m, "needs")));
  else if (is_text(type, "care")) {
    const Json& e = at(m, "event");
    engine::CareKind kind = is_text(at(e, "kind"), "eat")    ? engine::CareKind::Eat
                            : is_text(at(e, "kind"), "play") ? engine::CareKind::Play
                                                             : engine::CareKind::Refuse;
    c.care({kind, text(at(e, "food")).value_or("")}, now);
  } else if (is_text(type, "attention"))
    c.attention(on());
  else if (is_text(type, "hat"))
    c.hat(text(at(m, "hat")));
  else if (is_text(type, "stash"))
    c.stash(num(at(m, "step")));
  else if (is_text(type, "cheer")) {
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
}

}  // namespace pet_script
