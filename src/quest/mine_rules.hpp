#pragma once
// The Mine's fixed rules: its constants and tables, with lookups by exact id. The manager page keeps
// the same values under the same names.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tumbleden::game {
struct MineState;
}

namespace tumbleden::game::mine_rules {

inline constexpr double hpBase = 6, hpGrowth = 1.09, yield = 0.25, rockSecs = 0.5, rushSecs = 0.05;
inline constexpr std::uint32_t geodeEvery = 25;
inline constexpr double geodeHp = 10, geodeYield = 10, geodeSecs = 30;
inline constexpr std::uint32_t geodeOre = 2;
inline constexpr double geodeFind = 0.25;
inline constexpr std::uint32_t layerDepth = 100;
inline constexpr double guardianHp = 3, guardianYield = 5, guardianSecs = 45;
inline constexpr std::array<std::uint32_t, 12> layerRecord = {0, 10, 25, 40, 55, 70, 80, 90, 100, 110, 120, 130};
inline constexpr double tapBase = 1, costGrowth = 1.15;
inline constexpr std::array<std::uint32_t, 6> diggerSteps = {10, 25, 50, 100, 150, 200};
inline constexpr double sharpShare = 0.02, weakSecs = 6, lampStep = 0.85, weakMult = 5, maxTapRate = 15;
inline constexpr std::uint32_t comboEvery = 10;
inline constexpr double comboStep = 0.1;
inline constexpr std::uint32_t comboMax = 10;
inline constexpr double comboReset = 2.5, frenzyTaps = 10, veinMult = 3, dynamiteSecs = 60;
inline constexpr std::uint32_t relicFrom = 100;
inline constexpr double relicMult = 1.09, shaftStart = 50, starBonus = 0.05, featBonus = 0.02;
inline constexpr std::uint32_t findEvery = 400, fossilsPerLayer = 4;
inline constexpr double dupSecs = 60;
inline constexpr std::uint32_t oreDayCap = 8;
inline constexpr std::array<double, 5> cartHours = {2, 4, 8, 12, 24};
inline constexpr std::uint32_t perkEvery = 25;
inline constexpr double perkStart = 20, perkFuse = 5, perkLamp = 0.1, perkCart = 2, perkWhistle = 0.1, perkLuck = 0.1,
                        perkSense = 0.15;
inline constexpr double eventSlot = 90, eventChance = 0.5, eventSecs = 12;
inline constexpr std::array<double, 4> eventWeights = {3, 2, 2, 1};
inline constexpr std::array<std::string_view, 4> kEvents = {"vein", "chest", "thief", "rainbow"};
inline constexpr double veinSecs = 90, thiefSecs = 120, chestSecs = 45, chestFossil = 0.3, chestReset = 0.2,
                        rainbowMult = 10;
inline constexpr double knightTap = 0.25, beastWeak = 0.05, guardianCart = 0.5, mysticWeak = 0.5;

struct Digger {
  std::string_view name;
  double cost;
  double dps;
};
inline constexpr std::array<Digger, 7> kDiggers = {{{"Mole", 15, 0.3},
                                                    {"Dwarf", 110, 2},
                                                    {"Cart crew", 1200, 12},
                                                    {"Drill", 13000, 70},
                                                    {"Golem", 140000, 400},
                                                    {"Steam borer", 1500000, 2200},
                                                    {"Star drill", 20000000, 13000}}};

struct Upgrade {
  std::string_view id, name;
  double cost, growth;
  std::uint32_t max;
};
inline constexpr std::array<Upgrade, 8> kUpgrades = {{{"pick", "Pickaxe", 25, 8, 20},
                                                      {"sharp", "Sharp eye", 2000, 25, 5},
                                                      {"lamp", "Lamp", 500, 20, 4},
                                                      {"cart", "Cart", 1000, 50, 4},
                                                      {"frenzy", "Frenzy", 300, 1, 1},
                                                      {"vein", "Gold vein", 5000, 1, 1},
                                                      {"dynamite", "Dynamite", 100000, 1, 1},
                                                      {"foreman", "Foreman", 20000, 1, 1}}};

struct Skill {
  std::string_view id;
  double secs, cooldown;
};
inline constexpr std::array<Skill, 3> kSkills = {{{"frenzy", 30, 600}, {"vein", 30, 900}, {"dynamite", 0, 900}}};

struct Perk {
  std::string_view id, name;
  std::uint32_t max;
};
inline constexpr std::array<Perk, 7> kPerks = {{{"start", "Head start", 3},
                                                {"fuse", "Long fuse", 4},
                                                {"lamp", "Keen lamp", 3},
                                                {"cart", "Deep cart", 3},
                                                {"whistle", "Whistle", 3},
                                                {"luck", "Lucky strike", 3},
                                                {"sense", "Fossil sense", 3}}};

// The counter a feat watches: depth is the larger of maxDepth and paidTo, fossils the fossils found.
enum class FeatStat : std::uint8_t { rocks, geodes, taps, weak, events, hired, depth, shafts, fossils };
struct Feat {
  std::string_view id, name;
  FeatStat stat;
  std::uint64_t at;
};
inline constexpr std::array<Feat, 28> kFeats = {{
    {"rocks_100", "First rocks", FeatStat::rocks, 100},
    {"rocks_1k", "Rock breaker", FeatStat::rocks, 1000},
    {"rocks_10k", "Stone crusher", FeatStat::rocks, 10000},
    {"rocks_100k", "Mountain mover", FeatStat::rocks, 100000},
    {"geodes_5", "Geode hunter", FeatStat::geodes, 5},
    {"geodes_25", "Crystal seeker", FeatStat::geodes, 25},
    {"geodes_100", "Geode lord", FeatStat::geodes, 100},
    {"taps_500", "Busy hands", FeatStat::taps, 500},
    {"taps_5k", "Iron wrist", FeatStat::taps, 5000},
    {"taps_50k", "Tireless", FeatStat::taps, 50000},
    {"weak_50", "Sharp eye", FeatStat::weak, 50},
    {"weak_500", "Never misses", FeatStat::weak, 500},
    {"events_5", "Lucky find", FeatStat::events, 5},
    {"events_25", "Treasure nose", FeatStat::events, 25},
    {"events_100", "Fortune's friend", FeatStat::events, 100},
    {"hired_50", "Foreman's pal", FeatStat::hired, 50},
    {"hired_500", "Big crew", FeatStat::hired, 500},
    {"hired_2k", "Mining empire", FeatStat::hired, 2000},
    {"depth_100", "Deep enough", FeatStat::depth, 100},
    {"depth_300", "Into the ruins", FeatStat::depth, 300},
    {"depth_600", "Below the world", FeatStat::depth, 600},
    {"depth_1k", "Bottomless", FeatStat::depth, 1000},
    {"shafts_1", "New ground", FeatStat::shafts, 1},
    {"shafts_5", "Shaft sinker", FeatStat::shafts, 5},
    {"shafts_20", "Endless digger", FeatStat::shafts, 20},
    {"fossils_12", "Collector", FeatStat::fossils, 12},
    {"fossils_24", "Curator", FeatStat::fossils, 24},
    {"fossils_48", "Full cabinet", FeatStat::fossils, 48},
}};

struct Skin {
  std::string_view id, name;
  std::string_view feat;  // empty: worn from the start
};
inline constexpr std::array<Skin, 9> kSkins = {{{"iron", "Iron pickaxe", ""},
                                                {"copper", "Copper pickaxe", "rocks_1k"},
                                                {"gold", "Gold pickaxe", "depth_300"},
                                                {"crystal", "Crystal pickaxe", "geodes_25"},
                                                {"ice", "Ice pickaxe", "depth_600"},
                                                {"lava", "Lava pickaxe", "fossils_24"},
                                                {"bone", "Bone pickaxe", "events_25"},
                                                {"star", "Star pickaxe", "shafts_5"},
                                                {"rainbow", "Rainbow pickaxe", "fossils_48"}}};

struct Layer {
  std::string_view name;
  std::uint32_t record;
  std::string_view hat, hat_name;
};
inline constexpr std::array<Layer, 12> kLayers = {{{"Topsoil", 0, "rootcap", "Root Crown"},
                                                   {"Stone", 10, "stonehelm", "Stone Helm"},
                                                   {"Glowcave", 25, "crystals", "Crystal Crown"},
                                                   {"Old Ruins", 40, "diadem", "Ruin Diadem"},
                                                   {"Magma", 55, "horns", "Ember Horns"},
                                                   {"Starfall Void", 70, "halo", "Starlit Halo"},
                                                   {"Frozen Depths", 80, "frost", "Frost Crown"},
                                                   {"Mushroom Kingdom", 90, "toadstool", "Toadstool Cap"},
                                                   {"Sunken Sea", 100, "coral", "Coral Tiara"},
                                                   {"Clockwork City", 110, "goggles", "Gear Goggles"},
                                                   {"Crystal Heart", 120, "prism", "Prism Crown"},
                                                   {"The Core", 130, "corona", "Core Halo"}}};
inline constexpr std::size_t kFossilCount = kLayers.size() * fossilsPerLayer;

std::optional<std::size_t> upgrade_index(std::string_view id);
std::optional<std::size_t> perk_index(std::string_view id);
std::optional<std::size_t> skill_index(std::string_view id);
std::optional<std::size_t> skin_index(std::string_view id);
std::optional<std::size_t> feat_index(std::string_view id);
// The level bought, 0 when the id names no row or the list is shorter.
std::uint32_t upgrade_level(const MineState& mine, std::string_view id);
std::uint32_t perk_level(const MineState& mine, std::string_view id);

}  // namespace tumbleden::game::mine_rules
