// A pet page's pose and the hit test on it: the first 48 bytes are the window frame and the
// pointer (six doubles, any bits), the rest is the pose as the page sends it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "pets/hits.hpp"
#include "pets/pet.hpp"

using namespace tumbleden;

namespace {

pets::Masks masks() {
  static const pets::Masks m = [] {
    auto h = std::make_shared<library::HitMasks>();
    h->scale = 2;
    h->cell_w = 192;
    h->cell_h = 208;
    h->mask_w = 96;
    h->mask_h = 104;
    for (std::uint32_t cell : {0u, 1u, 7u})
      h->frames.push_back({cell, std::nullopt, std::vector<std::uint8_t>(96 * 104 / 8, 0x5a)});
    return pets::Masks(h);
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 48) return 0;
  double v[6];
  std::memcpy(v, data, sizeof v);
  Result<json::Json> args = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data) + 48, size - 48));
  if (!args) return 0;
  Result<pets::PetPose> pose = read_arg(*args, ArgTag<pets::PetPose>{});
  if (!pose) {
    if (pose.error().empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const pets::PoseSlot slot{*pose, masks()};
  const pets::Frame frame{v[0], v[1], v[2], v[3]};
  (void)pets::hit_test(slot, frame, v[4], v[5]);
  (void)pets::on_grip(slot, frame, v[4], v[5]);
  return 0;
}
