#pragma once
// The Mine's record, kept under "mine" in game.json.
#include <cstdint>
#include <vector>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/result.hpp"

namespace tumbleden::game {

namespace io {
using json::PrettyWriter;
using json::Reader;
}  // namespace io

struct MineStats {
  std::uint64_t rocks = 0, geodes = 0, taps = 0, weak = 0, events = 0, hired = 0;
  bool operator==(const MineStats&) const = default;
};

// Times are Unix seconds as doubles, 0 when not set. The lists are read as they stand; the load-time
// upgrade brings them to their fixed lengths.
struct MineState {
  std::uint32_t depth = 0;
  std::uint32_t max_depth = 0;
  double rock = 0;
  double crystals = 0;
  std::vector<std::uint32_t> diggers = std::vector<std::uint32_t>(7);
  std::vector<std::uint32_t> upgrades = std::vector<std::uint32_t>(8);
  std::vector<double> ready = std::vector<double>(3);
  double frenzy_ends = 0;
  double vein_ends = 0;
  double geode_ends = 0;
  bool auto_geode = true;
  bool auto_buy = false;
  std::uint32_t relics = 0;
  std::uint32_t paid_to = 0;
  std::uint32_t shafts = 0;
  std::vector<std::uint32_t> fossils = std::vector<std::uint32_t>(48);
  std::uint32_t finds = 0;
  std::uint32_t ore_crate = 0;
  std::int32_t ore_day = -1;
  std::uint32_t ore_today = 0;
  double unattended = 0;
  double at = 0;
  double last_tap = 0;
  std::uint64_t rolls = 0;
  std::uint32_t combo = 0;
  MineStats stats;
  std::uint32_t seed = 0;
  std::uint64_t claimed = 0;
  std::vector<std::uint32_t> perks = std::vector<std::uint32_t>(7);
  std::vector<std::uint32_t> feats;
  std::uint32_t skin = 0;
  bool operator==(const MineState&) const = default;
};

MineState default_mine_state();

Result<MineStats> read_mine_stats(json::Reader& r);
void write_mine_stats(io::PrettyWriter& w, const MineStats& stats);
Result<MineState> read_mine_state(json::Reader& r);
void write_mine_state(io::PrettyWriter& w, const MineState& mine);

}  // namespace tumbleden::game
