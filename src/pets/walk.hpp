#pragma once
// Walking legs: a walk from where a pet stands to a target x, as a page would hand it to a backend
// walker. No backend walker runs here, so the page walks every leg itself; the records are still
// read from the pages' calls.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::pets {

// A pet's walking state; read from an object or from an array of the seven values in this order.
struct WalkState {
  double ax = 0;      // anchor x, logical pixels
  double speed = 0;   // logical pixels per second
  double stride = 0;  // distance walked since the last frame change
  std::uint32_t frame = 0;
  double frame_time = 0;  // milliseconds in the current frame
  std::uint32_t loops = 0;
  double mode_time = 0;  // milliseconds spent walking so far
};

enum class WalkEnd { Arrived, Wall };

struct WalkLeg {
  std::uint32_t id = 0;
  WalkState state;
  double target = 0;
  double dir = 0;
  double top = 0;
  std::uint32_t frames = 0;
  bool animated = false;
  double per_frame = 0;
  std::optional<std::vector<double>> delays;
  double row_ms = 0;
  double left = 0;
  double right = 0;
  double ext_left = 0;
  double ext_right = 0;
  double half_w = 0;
  double y = 0;
};

// A pet window's backend walking slot: the leg and its latest state.
struct WalkSlot {
  WalkLeg leg;
  WalkState now;
};

// The readers' errors are the JSON reader's words ("missing field `halfW`").
Result<WalkState> read_arg(const json::Json& value, ArgTag<WalkState>);
Result<WalkLeg> read_arg(const json::Json& value, ArgTag<WalkLeg>);

json::Json write_walk_state(const WalkState& state);
std::string_view walk_end_name(WalkEnd end);

}  // namespace tumbleden::pets
