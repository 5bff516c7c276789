#pragma once
// What the next replay of a cleared stage holds: the lucky replay, or a special foe.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tumbleden::game {

enum class SpecialFoe : std::uint8_t { treasure_goblin, alchemist, angel };
inline constexpr std::string_view kSpecialFoeNames[] = {"treasure_goblin", "alchemist", "angel"};

// The replay numbered `replays` is the lucky one: its first SplitMix64 output is a multiple of 12.
bool replay_lucky(std::uint64_t replays);
// The special foe of that replay, once its milestone is reached; none on the lucky replay.
std::optional<SpecialFoe> replay_special(std::uint64_t replays, std::uint32_t xp);

}  // namespace tumbleden::game
