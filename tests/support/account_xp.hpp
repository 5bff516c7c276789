#pragma once
// The account experience at which a level starts: 25 for level 2, then 15 × level + 10 more each.
#include <cstdint>

namespace tumbleden::testing {

inline std::uint32_t xp_for_level(std::uint32_t level) {
  std::uint32_t xp = 0;
  for (std::uint32_t l = 1; l < level; ++l) xp += l == 1 ? 25 : 15 * l + 10;
  return xp;
}

}  // namespace tumbleden::testing
