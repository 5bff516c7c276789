#pragma once
// Three roster actions: a merge passes one hero's growth (levels, tiers, training) to another and
// sends the donor back to level 1; the reserve waits outside the party; a hit effect is the look of a
// hero's attacks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "quest/items.hpp"
#include "quest/results.hpp"

namespace tumbleden::game {

struct GameState;

struct Growth {
  std::uint32_t level = 1;
  std::uint32_t tier = 0;
  std::array<std::uint32_t, 4> train{};
  bool operator==(const Growth&) const = default;
};
// What the heir becomes with its own growth and share of the donor's, both measured by what they
// cost, then spent again from level 1 (at most 10000 tiers and 10000 ranks per stat).
Growth merge_growth(const Hero& heir, const Hero& donor, double share);

// One draw decides a lucky merge (all the donor's growth) or a plain one (three quarters).
Result<void> merge_heroes(GameState& game, std::string_view from, std::string_view into, ActionResult& result);
// None: no reserve.
Result<void> set_reserve(GameState& game, const std::optional<std::string>& key);
// None: the plain hit.
Result<void> set_fx(GameState& game, std::string_view key, const std::optional<std::string>& fx);

}  // namespace tumbleden::game
