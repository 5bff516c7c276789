#pragma once
// The player's work on the Mine: tap batches and the ten orders, on a Mine already caught up to now.
#include <cstdint>
#include <optional>

#include "base/result.hpp"
#include "quest/action.hpp"
#include "quest/game.hpp"
#include "quest/mine.hpp"

namespace tumbleden::game {

struct MineEvent {
  std::size_t kind = 0;  // index into the event table
  double start = 0;      // when it shows, Unix seconds
};
// The event a slot holds (fixed by the seed, drawing nothing), or none.
std::optional<MineEvent> mine_event(const MineState& mine, std::uint64_t slot);

// Accepts at most 15 taps a second since the last batch; the allowance's fraction under one tap is
// carried in game.tap_carry. Answers the taps accepted.
std::uint32_t mine_taps(GameState& game, const MineContext& ctx, MineNews& news, std::uint32_t taps,
                        std::uint32_t weak, double now);

// Checks, then carries out one order; a refusal changes nothing.
Result<void> run_mine_order(GameState& game, const MineOrder& order, const MineContext& ctx, MineNews& news);

}  // namespace tumbleden::game
