#pragma once
// The Mine's fixed rules, under the names the manager page gives them (they come from the one balance
// table both read), with lookups by exact id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quest/balance.hpp"

namespace tumbleden::game {
struct MineState;
}

namespace tumbleden::game::mine_rules {

using namespace balance::mine;

inline constexpr std::size_t kFossilCount = layers.size() * fossilsPerLayer;

std::optional<std::size_t> upgrade_index(std::string_view id);
std::optional<std::size_t> perk_index(std::string_view id);
std::optional<std::size_t> skill_index(std::string_view id);
std::optional<std::size_t> skin_index(std::string_view id);
std::optional<std::size_t> feat_index(std::string_view id);
// The level bought, 0 when the id names no row or the list is shorter.
std::uint32_t upgrade_level(const MineState& mine, std::string_view id);
std::uint32_t perk_level(const MineState& mine, std::string_view id);

}  // namespace tumbleden::game::mine_rules
