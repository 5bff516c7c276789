#pragma once
// The talent tree: a hero earns a point every 5 levels and spends it on a rank of one of 33 nodes in
// three branches; a node opens with enough ranks in its branch and, for some, the node before it at
// full rank. Its list of node numbers, in the order the ranks were taken, is what the game keeps.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden::game {

struct GameState;

inline constexpr std::uint32_t kTalentNodes = 33;
using TalentRanks = std::array<std::uint32_t, kTalentNodes>;

// Ranks per node over the whole list; entries of 33 or more count for nothing.
TalentRanks talent_ranks(std::span<const std::uint8_t> list);
// Whether one more rank of the node may be taken with these ranks, or the sentence why not.
Result<void> check_talent_pick(const TalentRanks& ranks, std::uint32_t node);

Result<void> add_talent(GameState& game, std::string_view key, std::uint32_t talent);
// Takes back the last rank of the node, and reorders the rest in the order they become valid.
Result<void> remove_talent(GameState& game, std::string_view key, std::uint32_t talent);
Result<void> reset_talents(GameState& game, std::string_view key);

}  // namespace tumbleden::game
