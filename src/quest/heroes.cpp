#include "quest/heroes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

constexpr double kGrowth = 1.136;
constexpr double kGrowthLess1 = 0.1359999999999999;  // 1.136 - 1 as a double
constexpr double kLnGrowth = 0.1275133202989595;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint32_t levels_left(std::uint32_t level, std::uint32_t tier) {
  const std::uint64_t cap = level_cap(tier);
  return level >= cap ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(cap - level, kMax));
}

double level_cost(std::uint32_t level) { return pow_int(kGrowth, level == 0 ? 0 : level - 1) * 300; }

double levels_cost(std::uint32_t level, std::uint64_t n) {
  return (pow_int(kGrowth, n) + (-1.0)) * level_cost(level) / kGrowthLess1;
}

double train_cost(std::uint32_t rank) { return (pow_int(kGrowth, 4 * static_cast<std::uint64_t>(rank)) * 300) * 3; }

double evolve_cost(std::uint32_t tier) {
  return (pow_int(kGrowth, 20 * static_cast<std::uint64_t>(tier) + 19) * 300) * 3;
}

std::uint32_t max_affordable_levels(std::uint32_t level, std::uint32_t left, double gold) {
  const double c = level_cost(level);
  const double e = std::floor(std::log(kGrowthLess1 * gold / c + 1) / kLnGrowth);
  std::uint32_t n = 0;
  if (std::isfinite(e)) {
    n = static_cast<std::uint32_t>(std::clamp(e, 0.0, static_cast<double>(kMax)));
    n = std::min(n, left);
    while (n > 0 && !(levels_cost(level, n) <= gold)) --n;
  }
  while (n < left && levels_cost(level, static_cast<std::uint64_t>(n) + 1) <= gold) ++n;
  return n;
}

std::uint32_t stars_of_cleared(std::uint32_t x) {
  if (x < 60) return 0;
  const unsigned __int128 r = (x - 45) / 5;
  const unsigned __int128 s = r + r * r * r / 400;
  return s >= kMax ? kMax : static_cast<std::uint32_t>(s);
}

std::uint32_t pending_stars(std::uint32_t cleared, std::uint32_t paid_to) {
  const std::uint32_t paid = stars_of_cleared(paid_to);
  const std::uint32_t now = stars_of_cleared(cleared);
  if (paid == kMax || now <= paid) return 0;
  return now - paid;
}

std::uint32_t next_star_stage(std::uint32_t cleared, std::uint32_t paid_to) {
  const std::uint32_t base = pending_stars(cleared, paid_to);
  std::uint32_t n = std::max({cleared, paid_to, 59u});
  // S grows at least once in every five stages until it saturates; after that no stage pays more.
  for (int step = 0; step < 5 && n < kMax; ++step) {
    ++n;
    if (pending_stars(n, paid_to) != base) return n;
  }
  return kMax;
}

}  // namespace tumbleden::game
