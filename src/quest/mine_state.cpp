/*
 * Reads and writes the Mine's record as a JSON object, with the counters as a nested record of
 * their own. Reading starts from a default-built struct and lets io::read_record offer each member
 * to a body that names every field; writing emits the same names by hand. A new field therefore
 * has to be added to the struct, the key list, the reader and the writer, at the same place in the
 * order, because the reader's order decides which fault is reported.
 */
#include "quest/mine_state.hpp"

#include "quest/record_io.hpp"

namespace tumbleden::game {
namespace {

using json::Reader;
namespace stream = json::stream;

constexpr std::array<std::string_view, 6> kStatsKeys = {"rocks", "geodes", "taps", "weak", "events", "hired"};
constexpr std::array<std::string_view, 31> kMineKeys = {
    "depth",     "maxDepth", "rock",     "crystals", "diggers",  "upgrades",   "ready",      "frenzyEnds",
    "veinEnds",  "geodeEnds", "autoGeode", "autoBuy", "relics",   "paidTo",     "shafts",     "fossils",
    "finds",     "oreCrate", "oreDay",   "oreToday", "unattended", "at",       "lastTap",    "rolls",
    "combo",     "stats",    "seed",     "claimed",  "perks",    "feats",      "skin"};

// Takes a list of any length; a single element that is not a 32-bit unsigned number fails the
// whole list, and with it the record.
Result<std::vector<std::uint32_t>> read_counts(Reader& r) { return io::read_list<std::uint32_t>(r, stream::read_u32); }

}  // namespace

MineState default_mine_state() { return MineState{}; }

Result<MineStats> read_mine_stats(Reader& r) {
  MineStats s;
  // Paired with kStatsKeys by position, as is the values array in write_mine_stats. Changing the
  // order of one alone would load or store counters under each other's names without any error.
  std::uint64_t* slots[] = {&s.rocks, &s.geodes, &s.taps, &s.weak, &s.events, &s.hired};
  // The body runs again for each member met, so the loop goes through all the names every time and
  // only the one equal to the current key reads a value.
  Result<void> read = io::read_record(r, kStatsKeys, "MineStats", false, [&](io::Fields& f) {
    for (std::size_t i = 0; i < kStatsKeys.size(); ++i) f.read(kStatsKeys[i], *slots[i], stream::read_u64);
  });
  if (!read) return make_error(read.error());
  return s;
}

void write_mine_stats(io::PrettyWriter& w, const MineStats& s) {
  const std::uint64_t values[] = {s.rocks, s.geodes, s.taps, s.weak, s.events, s.hired};
  w.begin_object();
  for (std::size_t i = 0; i < kStatsKeys.size(); ++i) w.key(kStatsKeys[i]).number(values[i]);
  w.end_object();
}

Result<MineState> read_mine_state(Reader& r) {
  // The member defaults are what an absent key leaves behind: a record without "autoGeode" loads
  // as true, and one without "oreDay" as -1.
  MineState m;
  Result<void> read = io::read_record(r, kMineKeys, "MineState", false, [&](io::Fields& f) {
    f.read("depth", m.depth, stream::read_u32);
    f.read("maxDepth", m.max_depth, stream::read_u32);
    f.read("rock", m.rock, io::read_finite);
    f.read("crystals", m.crystals, io::read_finite);
    f.read("diggers", m.diggers, read_counts);
    f.read("upgrades", m.upgrades, read_counts);
    // The lambda supplies the element reader that read_list needs, giving f.read something it can
    // call with the reader alone.
    f.read("ready", m.ready, [](Reader& e) { return io::read_list<double>(e, io::read_finite); });
    f.read("frenzyEnds", m.frenzy_ends, io::read_finite);
    f.read("veinEnds", m.vein_ends, io::read_finite);
    f.read("geodeEnds", m.geode_ends, io::read_finite);
    f.read("autoGeode", m.auto_geode, stream::read_bool);
    f.read("autoBuy", m.auto_buy, stream::read_bool);
    f.read("relics", m.relics, stream::read_u32);
    f.read("paidTo", m.paid_to, stream::read_u32);
    f.read("shafts", m.shafts, stream::read_u32);
    f.read("fossils", m.fossils, read_counts);
    f.read("finds", m.finds, stream::read_u32);
    f.read("oreCrate", m.ore_crate, stream::read_u32);
    // Signed because a fresh record holds -1 here, which an unsigned field could not carry.
    f.read("oreDay", m.ore_day, stream::read_i32);
    f.read("oreToday", m.ore_today, stream::read_u32);
    f.read("unattended", m.unattended, io::read_finite);
    f.read("at", m.at, io::read_finite);
    f.read("lastTap", m.last_tap, io::read_finite);
    f.read("rolls", m.rolls, stream::read_u64);
    f.read("combo", m.combo, stream::read_u32);
    // Faults nest by prefix: a bad geodes counter is reported as "stats: geodes: " followed by the
    // reason.
    f.read("stats", m.stats, read_mine_stats);
    f.read("seed", m.seed, stream::read_u32);
    f.read("claimed", m.claimed, stream::read_u64);
    f.read("perks", m.perks, read_counts);
    f.read("feats", m.feats, read_counts);
    f.read("skin", m.skin, stream::read_u32);
  });
  // On a fault the partly filled record is dropped, so the caller gets a complete MineState or an
  // error.
  if (!read) return make_error(read.error());
  return m;
}

void write_mine_state(io::PrettyWriter& w, const MineState& m) {
  // io::write_numbers accepts integral types only, so the list of doubles needs its own loop.
  auto reals = [&w](const std::vector<double>& values) {
    w.begin_array();
    for (double v : values) w.real(v);
    w.end_array();
  };
  w.begin_object();
  w.key("depth").number(m.depth);
  w.key("maxDepth").number(m.max_depth);
  w.key("rock").real(m.rock);
  w.key("crystals").real(m.crystals);
  // The element type is spelled out because it cannot be deduced from a vector when the parameter
  // is a span.
  io::write_numbers<std::uint32_t>(w.key("diggers"), m.diggers);
  io::write_numbers<std::uint32_t>(w.key("upgrades"), m.upgrades);
  w.key("ready");
  reals(m.ready);
  w.key("frenzyEnds").real(m.frenzy_ends);
  w.key("veinEnds").real(m.vein_ends);
  w.key("geodeEnds").real(m.geode_ends);
  w.key("autoGeode").boolean(m.auto_geode);
  w.key("autoBuy").boolean(m.auto_buy);
  w.key("relics").number(m.relics);
  w.key("paidTo").number(m.paid_to);
  w.key("shafts").number(m.shafts);
  io::write_numbers<std::uint32_t>(w.key("fossils"), m.fossils);
  w.key("finds").number(m.finds);
  w.key("oreCrate").number(m.ore_crate);
  w.key("oreDay").number(m.ore_day);
  w.key("oreToday").number(m.ore_today);
  w.key("unattended").real(m.unattended);
  w.key("at").real(m.at);
  w.key("lastTap").real(m.last_tap);
  w.key("rolls").number(m.rolls);
  w.key("combo").number(m.combo);
  write_mine_stats(w.key("stats"), m.stats);
  w.key("seed").number(m.seed);
  w.key("claimed").number(m.claimed);
  io::write_numbers<std::uint32_t>(w.key("perks"), m.perks);
  io::write_numbers<std::uint32_t>(w.key("feats"), m.feats);
  w.key("skin").number(m.skin);
  w.end_object();
}

}  // namespace tumbleden::game
