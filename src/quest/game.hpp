#pragma once
// The Quest state, kept in game.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/kept_record.hpp"

namespace tumbleden {
struct AppState;
}

namespace tumbleden::game {

inline constexpr unsigned kCurrentVersion = 6;

struct GameState : KeptRecord {};

// The Quest hero of a pet, as far as the rest of the program reads it.
struct Hero {
  std::uint32_t level = 1;
  std::uint32_t tier = 0;
  std::optional<std::string> hat;
};

// The pet's hero, or a fresh one without a hat when the pet has none. The caller holds the game lock.
Hero hero_of_pet(const GameState& game, std::string_view pet_key);

// What the coin pile beside a pet is made of: its uncollected coins and the counters that scale
// them. Values that do not read count as 0. The caller holds the game lock.
struct CoinFacts {
  double coins = 0;
  std::uint32_t cleared = 0, stars = 0;
};
CoinFacts coin_facts(const GameState& game, std::string_view pet_key);

GameState default_game_state();
Result<GameState> parse_game_file(std::string_view bytes);
// The caller holds the game lock.
void write_game_file(const std::filesystem::path& path, const GameState& game);

// Marks that a throttled save skipped a write.
void mark_game_save_pending();
// Writes game.json when a save is pending (game lock, then the save mark).
void flush_if_pending(AppState& state);

}  // namespace tumbleden::game
