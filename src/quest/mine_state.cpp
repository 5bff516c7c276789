#include "quest/mine_state.hpp"

#include "quest/record_io.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

constexpr std::array<std::string_view, 6> kStatsKeys = {"rocks", "geodes", "taps", "weak", "events", "hired"};
constexpr std::array<std::string_view, 31> kMineKeys = {
    "depth",     "maxDepth", "rock",     "crystals", "diggers",  "upgrades",   "ready",      "frenzyEnds",
    "veinEnds",  "geodeEnds", "autoGeode", "autoBuy", "relics",   "paidTo",     "shafts",     "fossils",
    "finds",     "oreCrate", "oreDay",   "oreToday", "unattended", "at",       "lastTap",    "rolls",
    "combo",     "stats",    "seed",     "claimed",  "perks",    "feats",      "skin"};

Result<std::vector<std::uint32_t>> read_counts(const Json& v) { return io::read_list<std::uint32_t>(v, json::read_u32); }

}  // namespace

MineState default_mine_state() { return MineState{}; }

Result<MineStats> read_mine_stats(const Json& v) {
  MineStats s;
  io::Fields f(v, kStatsKeys, "MineStats");
  std::uint64_t* slots[] = {&s.rocks, &s.geodes, &s.taps, &s.weak, &s.events, &s.hired};
  for (std::size_t i = 0; i < kStatsKeys.size(); ++i) f.read(kStatsKeys[i], *slots[i], json::read_u64);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return s;
}

Json write_mine_stats(const MineStats& s) {
  Json j = Json::object();
  const std::uint64_t values[] = {s.rocks, s.geodes, s.taps, s.weak, s.events, s.hired};
  for (std::size_t i = 0; i < kStatsKeys.size(); ++i) j[std::string(kStatsKeys[i])] = values[i];
  return j;
}

Result<MineState> read_mine_state(const Json& v) {
  MineState m;
  io::Fields f(v, kMineKeys, "MineState");
  f.read("depth", m.depth, json::read_u32);
  f.read("maxDepth", m.max_depth, json::read_u32);
  f.read("rock", m.rock, io::read_finite);
  f.read("crystals", m.crystals, io::read_finite);
  f.read("diggers", m.diggers, read_counts);
  f.read("upgrades", m.upgrades, read_counts);
  f.read("ready", m.ready, [](const Json& e) { return io::read_list<double>(e, io::read_finite); });
  f.read("frenzyEnds", m.frenzy_ends, io::read_finite);
  f.read("veinEnds", m.vein_ends, io::read_finite);
  f.read("geodeEnds", m.geode_ends, io::read_finite);
  f.read("autoGeode", m.auto_geode, json::read_bool);
  f.read("autoBuy", m.auto_buy, json::read_bool);
  f.read("relics", m.relics, json::read_u32);
  f.read("paidTo", m.paid_to, json::read_u32);
  f.read("shafts", m.shafts, json::read_u32);
  f.read("fossils", m.fossils, read_counts);
  f.read("finds", m.finds, json::read_u32);
  f.read("oreCrate", m.ore_crate, json::read_u32);
  f.read("oreDay", m.ore_day, json::read_i32);
  f.read("oreToday", m.ore_today, json::read_u32);
  f.read("unattended", m.unattended, io::read_finite);
  f.read("at", m.at, io::read_finite);
  f.read("lastTap", m.last_tap, io::read_finite);
  f.read("rolls", m.rolls, json::read_u64);
  f.read("combo", m.combo, json::read_u32);
  f.read("stats", m.stats, read_mine_stats);
  f.read("seed", m.seed, json::read_u32);
  f.read("claimed", m.claimed, json::read_u64);
  f.read("perks", m.perks, read_counts);
  f.read("feats", m.feats, read_counts);
  f.read("skin", m.skin, json::read_u32);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return m;
}

Json write_mine_state(const MineState& m) {
  Json j = Json::object();
  j["depth"] = m.depth;
  j["maxDepth"] = m.max_depth;
  j["rock"] = m.rock;
  j["crystals"] = m.crystals;
  j["diggers"] = io::list(m.diggers);
  j["upgrades"] = io::list(m.upgrades);
  j["ready"] = io::list(m.ready);
  j["frenzyEnds"] = m.frenzy_ends;
  j["veinEnds"] = m.vein_ends;
  j["geodeEnds"] = m.geode_ends;
  j["autoGeode"] = m.auto_geode;
  j["autoBuy"] = m.auto_buy;
  j["relics"] = m.relics;
  j["paidTo"] = m.paid_to;
  j["shafts"] = m.shafts;
  j["fossils"] = io::list(m.fossils);
  j["finds"] = m.finds;
  j["oreCrate"] = m.ore_crate;
  j["oreDay"] = m.ore_day;
  j["oreToday"] = m.ore_today;
  j["unattended"] = m.unattended;
  j["at"] = m.at;
  j["lastTap"] = m.last_tap;
  j["rolls"] = m.rolls;
  j["combo"] = m.combo;
  j["stats"] = write_mine_stats(m.stats);
  j["seed"] = m.seed;
  j["claimed"] = m.claimed;
  j["perks"] = io::list(m.perks);
  j["feats"] = io::list(m.feats);
  j["skin"] = m.skin;
  return j;
}

}  // namespace tumbleden::game
