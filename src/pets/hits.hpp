#pragma once
// Hit testing against a pet's masks: the pose a page reports, the masks shared per pet, and the
// tests the cursor watcher runs at every pass.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/masks.hpp"

namespace tumbleden::pets {

struct Frame;

// The resize grip square, in pixels of the sprite area (the window below the margin).
struct GripArea {
  double x = 0, y = 0, size = 0;
};
// The area under the notch island, logical screen coordinates: x within [left, right] and y ≤ floor.
struct HideArea {
  double left = 0, right = 0, floor = 0;
};

// What a page draws now, as `pet_pose` sends it.
struct PetPose {
  std::uint32_t cell = 0;
  bool flip = false;
  double margin = 0;  // window pixels above the sprite
  double lift = 0;    // how far the sprite is drawn above its resting place
  std::optional<GripArea> grip;
  std::optional<HideArea> hide;
  bool watches = false;  // the pet turns to look at the pointer
};
// Every key required, unknown keys ignored; the reader's own words otherwise.
Result<PetPose> read_arg(const json::Json& value, ArgTag<PetPose>);

using Masks = std::shared_ptr<const library::HitMasks>;

// A window's pose with its masks and what the cursor watcher last made of it.
struct PoseSlot {
  PetPose pose;
  Masks masks;
  std::optional<std::chrono::steady_clock::time_point> over_until;  // last pixel hit + 500 ms
  bool over = false;                                                // last `over` sent
  bool streaming = false;                                           // the page is sent the pointer
  std::optional<bool> interactive;                                  // last applied; none right after a pose
};

// Pet key → its masks, reused while they match the pet's sheet.
using HitMaskCache = std::map<std::string, Masks>;

// Whether the point (logical screen) lies on an opaque pixel of the pose; every odd case misses.
bool hit_test(const PoseSlot& slot, const Frame& frame, double px, double py);
// Whether the point lies on the grip square grown by 2 px; false without a grip.
bool on_grip(const PoseSlot& slot, const Frame& frame, double px, double py);

}  // namespace tumbleden::pets
