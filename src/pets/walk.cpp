/*
 * Reads walk states and legs from JSON and writes states back as JSON objects. Each reader passes
 * its members through one Fields, which remembers the first failure, so the calls can stand in a
 * plain row with a single check at the end. A leg's state goes through read_state to the WalkState
 * reader, and so may be an object or an array.
 */
#include "pets/walk.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tumbleden::pets {
using json::Json;

namespace {

// Reads the members of one record in order; the first failure is kept and ends the reading.
class Fields {
 public:
  Fields(const Json& object) : object_(object) {}

  // An absent key fails here, while a null is passed to the reader, which decides what it means.
  // With several bad members, the one read first is reported, whatever their order in the JSON.
  template <class T>
  void read(std::string_view key, T& out, Result<T> (*reader)(const Json&)) {
    if (!error_.empty()) return;
    auto it = object_.find(std::string(key));
    if (it == object_.end()) {
      error_ = fmt::format("missing field `{}`", key);
      return;
    }
    take(*it, out, reader);
  }

  template <class T>
  void take(const Json& value, T& out, Result<T> (*reader)(const Json&)) {
    if (!error_.empty()) return;
    Result<T> r = reader(value);
    if (!r) {
      error_ = r.error();
      return;
    }
    out = std::move(r).value();
  }

  void fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }
  const std::string& error() const { return error_; }

 private:
  // Held by reference, so the value being read must outlive this object.
  const Json& object_;
  // Empty means no failure so far; read and take test it before doing anything.
  std::string error_;
};

// Gives the tagged overload the one-argument shape that read and take accept as a function
// pointer.
Result<WalkState> read_state(const Json& value) { return read_arg(value, ArgTag<WalkState>{}); }

// Null gives an empty optional, which stays distinct from a list that was given.
Result<std::optional<std::vector<double>>> read_delays(const Json& value) {
  if (value.is_null()) return std::optional<std::vector<double>>();
  Result<std::vector<double>> list = read_arg(value, ArgTag<std::vector<double>>{});
  if (!list) return make_error(list.error());
  return std::optional<std::vector<double>>(std::move(list).value());
}

}  // namespace

Result<WalkState> read_arg(const Json& value, ArgTag<WalkState>) {
  WalkState s;
  if (value.is_array()) {
    // Checked before the indexing below, which relies on all seven elements being there. Position
    // alone decides the meaning: [120, 40, 8, 2, 0, 1, 350] gives ax 120, frame 2 and mode_time
    // 350.
    if (value.size() != 7)
      return make_error(fmt::format("invalid length {}, expected struct WalkState with 7 elements", value.size()));
    Fields f(value);
    f.take(value[0], s.ax, json::read_f64);
    f.take(value[1], s.speed, json::read_f64);
    f.take(value[2], s.stride, json::read_f64);
    f.take(value[3], s.frame, json::read_u32);
    f.take(value[4], s.frame_time, json::read_f64);
    f.take(value[5], s.loops, json::read_u32);
    f.take(value[6], s.mode_time, json::read_f64);
    // A failure drops the partly filled state, so callers get either a complete one or an error.
    if (!f.error().empty()) return make_error(f.error());
    return s;
  }
  if (!value.is_object())
    return make_error(fmt::format("invalid type: {}, expected struct WalkState", json::describe(value)));
  Fields f(value);
  f.read("ax", s.ax, json::read_f64);
  f.read("speed", s.speed, json::read_f64);
  f.read("stride", s.stride, json::read_f64);
  f.read("frame", s.frame, json::read_u32);
  f.read("frameTime", s.frame_time, json::read_f64);
  f.read("loops", s.loops, json::read_u32);
  f.read("modeTime", s.mode_time, json::read_f64);
  if (!f.error().empty()) return make_error(f.error());
  return s;
}

Result<WalkLeg> read_arg(const Json& value, ArgTag<WalkLeg>) {
  // Unlike its state, a leg has no array form.
  if (!value.is_object())
    return make_error(fmt::format("invalid type: {}, expected struct WalkLeg", json::describe(value)));
  WalkLeg leg;
  Fields f(value);
  f.read("id", leg.id, json::read_u32);
  f.read("state", leg.state, read_state);
  f.read("target", leg.target, json::read_f64);
  f.read("dir", leg.dir, json::read_f64);
  f.read("top", leg.top, json::read_f64);
  f.read("frames", leg.frames, json::read_u32);
  f.read("animated", leg.animated, json::read_bool);
  f.read("perFrame", leg.per_frame, json::read_f64);
  // The one member that may be absent, in which case leg.delays keeps its initial value. It is
  // looked up here because read would report a missing field; a present value that is malformed
  // still fails the leg.
  if (auto it = value.find("delays"); it != value.end()) f.take(*it, leg.delays, read_delays);
  f.read("rowMs", leg.row_ms, json::read_f64);
  f.read("left", leg.left, json::read_f64);
  f.read("right", leg.right, json::read_f64);
  f.read("extLeft", leg.ext_left, json::read_f64);
  f.read("extRight", leg.ext_right, json::read_f64);
  f.read("halfW", leg.half_w, json::read_f64);
  f.read("y", leg.y, json::read_f64);
  if (!f.error().empty()) return make_error(f.error());
  return leg;
}

json::Json write_walk_state(const WalkState& s) {
  // JSON has no NaN or infinity, so those are written as null. The frame and loop counts skip this
  // check because they are read as whole numbers.
  auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  Json j = Json::object();
  j["ax"] = number(s.ax);
  j["speed"] = number(s.speed);
  j["stride"] = number(s.stride);
  j["frame"] = s.frame;
  j["frameTime"] = number(s.frame_time);
  j["loops"] = s.loops;
  j["modeTime"] = number(s.mode_time);
  return j;
}

// Any value other than Arrived is named "wall", so an end added to WalkEnd needs its own case
// here.
std::string_view walk_end_name(WalkEnd end) { return end == WalkEnd::Arrived ? "arrived" : "wall"; }

}  // namespace tumbleden::pets
