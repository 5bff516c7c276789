#pragma once
// The Mine's engine: what a rock costs and pays, how the diggers, skills and the foreman move it over
// time, and what a run found. Everything here runs under the game lock and does no input or output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "quest/game.hpp"
#include "quest/hero_class.hpp"
#include "quest/mine_state.hpp"

namespace tumbleden::game {

struct MineMember {
  HeroClass cls = HeroClass::knight;
  std::uint32_t tier = 0;
};

// What one run is given beside the Mine itself.
struct MineContext {
  std::vector<MineMember> party;
  std::uint32_t record = 0;
  std::uint32_t stars = 0;
  std::int32_t day = 0;  // the game day, changing at 04:00 local time
  bool looking = false;
};

// What one run or order did.
struct MineNews {
  std::uint32_t metres = 0;
  double crystals = 0;
  std::uint32_t geodes = 0;
  std::uint32_t geodes_lost = 0;
  std::uint32_t ore = 0;
  std::vector<std::uint32_t> fossils;
  std::uint32_t relics = 0;
  std::vector<std::string> hats;
  std::optional<std::string> event;
  bool skills_reset = false;
  std::vector<std::string> feats;
  bool operator==(const MineNews&) const = default;
};
json::Json mine_news_json(const MineNews& news);
void write_mine_news(io::PrettyWriter& w, const MineNews& news);

struct PartyBonuses {
  double tap = 1;
  double weak_factor = 1;
  double cart_hours = 0;
  double weak_mult = 5;
};

inline constexpr std::uint32_t kAllOpen = 0xFFFFFFFFu;

bool is_geode(std::uint32_t m);
bool is_guardian(std::uint32_t m);
std::uint32_t layer_of(std::uint32_t m);
double plain_hp(std::uint32_t m);
double plain_yield(std::uint32_t m);
double rock_hp(const MineState& mine, std::uint32_t m);
double rock_yield(const MineState& mine, std::uint32_t m);
double mine_multiplier(const MineState& mine, const MineContext& ctx);
double digger_output(std::size_t tier, std::uint32_t n);
double digger_rate(const MineState& mine, const MineContext& ctx);
PartyBonuses party_mine_bonuses(const MineContext& ctx);
double tap_power(const MineState& mine, const MineContext& ctx);
double cart_capacity(const MineState& mine, const MineContext& ctx);
double fuse_secs(const MineState& mine, std::uint32_t m);
double weak_interval(const MineState& mine, const MineContext& ctx);
std::uint32_t rocks_per_find(const MineState& mine);
// The deepest open metre, kAllOpen once every layer is open.
std::uint32_t open_depth(std::uint32_t record);
bool is_blocked(const MineState& mine, const MineContext& ctx);
std::uint32_t mined_depth(const MineState& mine, const MineContext& ctx);
double digger_cost(const MineState& mine, std::size_t tier, std::uint32_t n);
double upgrade_price(const MineState& mine, std::size_t upgrade);

// The SplitMix64 finaliser that every Mine draw goes through.
std::uint64_t mine_mix(std::uint64_t x);
double mine_roll(MineState& mine);

void break_rock(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t p, double v);
void add_mine_ore(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t n);
void find_fossil(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t p);
void start_geode(MineState& mine, double t);
void lose_geode(MineState& mine, MineNews& news);
void auto_hire(MineState& mine, const MineContext& ctx);
// Runs the Mine from now - span to now and sets `at` to now.
void advance_mine(MineState& mine, const MineContext& ctx, MineNews& news, double span, double now);
void award_feats_and_hats(GameState& game, MineNews& news);

// The local date of now - 4 h, as days from 0001-01-01 (day 1).
std::int32_t mine_day(double now);
MineContext build_mine_context(const GameState& game, const KeyMap<HeroClass>& classes, bool looking, double now);
// At most 20 s of catching up, before every order and tap batch.
MineNews catch_up_mine(GameState& game, const KeyMap<HeroClass>& classes, bool looking, double now);
// The care tick's step: up to 60 s a minute of the tick; what happened unseen goes to the away report.
void mine_care_step(GameState& game, const KeyMap<HeroClass>& classes, bool looking, double minutes, double now);

}  // namespace tumbleden::game
