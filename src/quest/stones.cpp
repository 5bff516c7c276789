#include "quest/stones.hpp"

#include <array>
#include <cmath>

#include "quest/saturate.hpp"

namespace tumbleden::game {

double fuse_price(std::uint8_t size, std::uint32_t record, std::uint32_t stars) {
  constexpr std::array<double, 3> kCombine = {2, 6, 18};
  const double g = kCombine[size < 1 ? 0 : size > 3 ? 2 : size - 1];
  return g * (pow_int(1.1, record) * 72 * std::pow(stars * 0.1 + 1, -1.66));
}

}  // namespace tumbleden::game
