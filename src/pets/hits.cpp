/*
 * Reads a pet's pose from JSON and decides whether a screen point touches the pet's drawn pixels
 * or its grip. The readers check fields in a fixed order and stop at the first error, so a pose is
 * returned whole or not at all. The two tests work from the pose and the frame in the given slot:
 * hit_test undoes margin, lift, mirroring and scaling to find one bit in the cell's mask, while
 * on_grip compares with a plain square.
 */
#include "pets/hits.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "pets/pet.hpp"

namespace tumbleden::pets {
using json::Json;

namespace {

// Slack on each side of the grip, in the same units as the point: a grip at 10 with size 20 takes
// 8 to 32, ends included.
constexpr double kGripSlack = 2;

template <class T>
Result<T> field(const Json& object, std::string_view key, Result<T> (*read)(const Json&)) {
  auto it = object.find(key);
  if (it == object.end()) return make_error(fmt::format("missing field `{}`", key));
  return read(*it);
}

Result<void> need_object(const Json& v, std::string_view name) {
  if (v.is_object()) return {};
  return make_error(fmt::format("invalid type: {}, expected struct {}", json::describe(v), name));
}

Result<GripArea> read_grip(const Json& v) {
  if (Result<void> r = need_object(v, "GripArea"); !r) return make_error(r.error());
  GripArea g;
  // The pairs hold pointers into g, so each number read lands directly in its field, and the key
  // order decides which error is reported first.
  for (auto [key, out] : {std::pair{"x", &g.x}, {"y", &g.y}, {"size", &g.size}}) {
    Result<double> n = field(v, key, json::read_f64);
    if (!n) return make_error(n.error());
    *out = *n;
  }
  return g;
}

Result<HideArea> read_hide(const Json& v) {
  if (Result<void> r = need_object(v, "HideArea"); !r) return make_error(r.error());
  HideArea h;
  for (auto [key, out] : {std::pair{"left", &h.left}, {"right", &h.right}, {"floor", &h.floor}}) {
    Result<double> n = field(v, key, json::read_f64);
    if (!n) return make_error(n.error());
    *out = *n;
  }
  return h;
}

// The key must be present even when there is no value: null means none, while leaving the key out
// is an error.
template <class T>
Result<std::optional<T>> optional_field(const Json& object, std::string_view key, Result<T> (*read)(const Json&)) {
  auto it = object.find(key);
  if (it == object.end()) return make_error(fmt::format("missing field `{}`", key));
  if (it->is_null()) return std::optional<T>{};
  Result<T> r = read(*it);
  if (!r) return make_error(r.error());
  return std::optional<T>(std::move(r).value());
}

}  // namespace

Result<PetPose> read_arg(const Json& value, ArgTag<PetPose>) {
  if (Result<void> r = need_object(value, "PetPose"); !r) return make_error(r.error());
  PetPose p;
  Result<std::uint32_t> cell = field(value, "cell", json::read_u32);
  if (!cell) return make_error(cell.error());
  p.cell = *cell;
  Result<bool> flip = field(value, "flip", json::read_bool);
  if (!flip) return make_error(flip.error());
  p.flip = *flip;
  Result<double> margin = field(value, "margin", json::read_f64);
  if (!margin) return make_error(margin.error());
  p.margin = *margin;
  Result<double> lift = field(value, "lift", json::read_f64);
  if (!lift) return make_error(lift.error());
  p.lift = *lift;
  Result<std::optional<GripArea>> grip = optional_field(value, "grip", read_grip);
  if (!grip) return make_error(grip.error());
  p.grip = *grip;
  Result<std::optional<HideArea>> hide = optional_field(value, "hide", read_hide);
  if (!hide) return make_error(hide.error());
  p.hide = *hide;
  Result<bool> watches = field(value, "watches", json::read_bool);
  if (!watches) return make_error(watches.error());
  p.watches = *watches;
  return p;
}

bool hit_test(const PoseSlot& slot, const Frame& f, double px, double py) {
  const PetPose& pose = slot.pose;
  if (!slot.masks) return false;
  const library::HitMasks& m = *slot.masks;
  // The hidden area is compared with the point as given, before the frame's origin is subtracted,
  // so its edges share the point's coordinates. At or above its floor and between its sides, the
  // pet cannot be hit.
  if (pose.hide && py <= pose.hide->floor && pose.hide->left <= px && px <= pose.hide->right) return false;
  const double lx = px - f.x;
  // The pet is drawn higher by the lift, so adding it back brings the point to where it would lie
  // on an unlifted cell.
  const double ly = py - f.y - pose.margin + pose.lift;
  const double hh = f.h - pose.margin;
  // Written so that a NaN anywhere misses.
  if (!(lx >= 0 && lx < f.w && ly >= 0 && ly < hh)) return false;
  double u = lx * m.cell_w / f.w;
  // The mask is stored unmirrored, so a flipped pose looks up the opposite column: in a cell 192
  // wide, 50 becomes 142.
  if (pose.flip) u = m.cell_w - u;
  const double v = ly * m.cell_h / hh;
  const library::FrameMask* frame = nullptr;
  for (const library::FrameMask& fm : m.frames)
    if (fm.cell == pose.cell) {
      frame = &fm;
      break;
    }
  // Without a mask for the shown cell nothing can be hit, and a scale of 0 would divide by zero
  // below.
  if (!frame || m.scale == 0) return false;
  // Compared as floating-point numbers first: only an index inside the mask becomes an integer.
  const double mx = std::floor(u / m.scale), my = std::floor(v / m.scale);
  if (!(mx >= 0 && my >= 0 && mx < m.mask_w && my < m.mask_h)) return false;
  // Bits run row by row, lowest bit of each byte first. In a mask 48 wide, column 5 of row 2 is
  // bit 101, which is bit 5 of byte 12.
  const std::uint64_t k = static_cast<std::uint64_t>(my) * m.mask_w + static_cast<std::uint64_t>(mx);
  // The mask's stated size may exceed the bytes it carries; a bit past their end counts as a miss.
  if (k / 8 >= frame->bits.size()) return false;
  return (frame->bits[k / 8] >> (k % 8)) & 1;
}

bool on_grip(const PoseSlot& slot, const Frame& f, double px, double py) {
  if (!slot.pose.grip) return false;
  const GripArea& g = *slot.pose.grip;
  const double gx = px - f.x;
  const double gy = py - f.y - slot.pose.margin;  // the lift does not move the grip
  return g.x - kGripSlack <= gx && gx <= g.x + g.size + kGripSlack && g.y - kGripSlack <= gy &&
         gy <= g.y + g.size + kGripSlack;
}

}  // namespace tumbleden::pets
