#pragma once
// The Quest state, kept in game.json: read strictly (a damaged file is set aside whole, never half
// read), written in a fixed key order, and upgraded from older versions at load.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "quest/items.hpp"
#include "quest/mine_state.hpp"

namespace tumbleden {
struct AppState;
}

namespace tumbleden::game {

inline constexpr std::uint32_t kCurrentVersion = 6;

template <class T>
using KeyMap = std::map<std::string, T, std::less<>>;

// What the pets and the Mine did while nobody looked at the Quest tab.
struct Away {
  double gold = 0;
  double minutes = 0;
  std::uint32_t treasures = 0;
  double treasure_gold = 0;
  std::uint32_t mine_metres = 0;
  double mine_crystals = 0;
  bool cart_full = false;
  std::vector<std::uint32_t> mine_fossils;
  std::vector<std::string> mine_hats;
  std::vector<std::string> mine_feats;
  bool operator==(const Away&) const = default;
};

enum class TaskType : std::uint8_t { wins, bosses, kills, flawless, reach, special, region, treasure, levels, enhance, combine, sell };
inline constexpr std::array<std::string_view, 12> kTaskNames = {"wins",    "bosses", "kills",    "flawless",
                                                                "reach",   "special", "region",  "treasure",
                                                                "levels",  "enhance", "combine", "sell"};
inline constexpr std::array<std::string_view, 4> kSpecialKinds = {"mimic", "treasure_goblin", "alchemist", "angel"};

// What a bounty asks for: `kind` for kills and special, `number` the stage of reach or the region.
struct Task {
  TaskType type = TaskType::wins;
  std::string kind;
  std::uint32_t number = 0;
  bool operator==(const Task&) const = default;
};

struct Bounty {
  std::uint32_t id = 0;
  Task task;
  std::uint32_t goal = 0;
  std::uint32_t progress = 0;
  double gold = 0;
  std::uint32_t xp = 0;
  std::optional<Rarity> item;
  bool stone = false;
  bool operator==(const Bounty&) const = default;
};

struct Board {
  std::vector<std::optional<Bounty>> slots;  // nullopt: an empty slot
  std::uint64_t refilled_at = 0;
  std::uint32_t chest = 0;
  std::uint32_t chests = 0;
  std::uint32_t streak = 0;
  std::int32_t streak_day = 0;
  bool operator==(const Board&) const = default;
};

struct ShopOffer {
  Item item;
  double price = 0;
  bool operator==(const ShopOffer&) const = default;
};

struct ShopState {
  std::vector<std::optional<ShopOffer>> stock;  // nullopt: a sold slot
  std::uint64_t refreshed_at = 0;
  std::uint32_t rerolls = 0;
  bool operator==(const ShopState&) const = default;
};

enum class PotionKind : std::uint8_t { might, ironskin, haste, fortune };
inline constexpr std::array<std::string_view, 4> kPotionNames = {"might", "ironskin", "haste", "fortune"};

struct ActivePotion {
  PotionKind kind = PotionKind::might;
  std::uint8_t level = 1;
  std::uint64_t until = 0;
  bool operator==(const ActivePotion&) const = default;
};

// The stone stock: a count per colour and size, indexed [colour][size - 1].
using StonePouch = std::array<std::array<std::uint32_t, kStoneSizes>, kStoneColours>;

struct GameState {
  // Stored, in writer order.
  std::uint32_t version = kCurrentVersion;
  double gold = 1000;
  KeyMap<Hero> heroes;
  std::uint32_t cleared = 0;
  std::uint32_t record = 0;
  std::vector<std::string> hats;
  std::vector<std::string> party;
  std::optional<std::string> reserve;
  std::uint32_t stars = 0;
  std::uint32_t rebirths = 0;
  std::uint32_t paid_to = 0;
  std::uint64_t replays = 0;
  Away away;
  std::uint32_t xp = 0;
  KeyMap<std::uint32_t> book;
  std::vector<std::string> recent_kinds;
  std::uint32_t flawless = 0;
  std::uint64_t salt = 0;
  std::uint64_t rolls = 0;
  std::vector<Item> bag;
  std::uint32_t bag_upgrades = 0;
  std::uint32_t next_item = 0;
  ShopState shop;
  std::vector<Bounty> bounties;
  Board board;
  std::uint32_t next_bounty = 0;
  std::vector<ActivePotion> potions;
  StonePouch stones{};
  std::uint32_t ore = 0;
  KeyMap<double> stash;
  MineState mine;

  // The running process's own, never written.
  KeyMap<std::uint8_t> coin_steps;
  std::uint32_t rev = 0;
  bool coins_dropping = true;
  double tap_carry = 0;  // the Mine's tap allowance under one tap, kept for the next batch

  // Equal stored records (what a save and a load keep).
  bool same_record(const GameState& other) const;
};

GameState default_game_state();

// The stored record as game.json's text, keys in writer order.
Result<std::string> serialize_game(const GameState& game);
Result<GameState> parse_game_file(std::string_view bytes);
bool check_game_file(std::string_view bytes);
// The caller holds the game lock; the bytes go to the saver.
void write_game_file(const std::filesystem::path& path, const GameState& game);

// The load-time upgrade of a state read from (or made for) game_file: keeps a copy of an older or newer
// save, brings it to the current version, gives it a salt and a Mine seed, fixes the Mine's lists.
// Answers whether the state must be written now (version or salt changed).
bool upgrade_game_record(GameState& game, const std::filesystem::path& game_file, std::uint64_t now,
                         std::uint64_t salt_seed);
// The upgrade with the clock and a random salt, writing game_file when it must.
void upgrade_game_state(GameState& game, const std::filesystem::path& game_file);

// A random seed for a new game salt: the monotonic clock and the process id under a per-process key.
std::uint64_t random_salt_seed();

// The pet's stored hero, or the fresh hero (not stored) when it has none. The caller holds the game lock.
const Hero& hero_of_pet(const GameState& game, std::string_view pet_key);

// What the coin pile beside a pet is made of: its uncollected coins and the counters that scale
// them. The caller holds the game lock.
struct CoinFacts {
  double coins = 0;
  std::uint32_t cleared = 0, stars = 0;
};
CoinFacts coin_facts(const GameState& game, std::string_view pet_key);

// Counts a change (rev) and writes game.json when forced, on the first save of the process, or when
// the last write is 120 s or more ago; otherwise the write is owed (pending). The caller holds the
// game lock.
void save_game_locked(const std::filesystem::path& path, GameState& game, bool force);

// Marks that a throttled save skipped a write.
void mark_game_save_pending();
// Writes game.json when a save is pending (game lock, then the save mark).
void flush_if_pending(AppState& state);

}  // namespace tumbleden::game
