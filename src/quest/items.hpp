#pragma once
// A hero of the Quest, what it wears and the items themselves, as game.json and trash.json keep them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

enum class Slot : std::uint8_t { weapon, helmet, armor, pants, gloves, boots, necklace, ring };
enum class Rarity : std::uint8_t { common, uncommon, rare, epic, legendary };
enum class ItemEffect : std::uint8_t { burn, leech, chill, stun };

inline constexpr std::array<std::string_view, 8> kSlotNames = {"weapon", "helmet", "armor",    "pants",
                                                               "gloves", "boots",  "necklace", "ring"};
inline constexpr std::array<std::string_view, 5> kRarityNames = {"common", "uncommon", "rare", "epic", "legendary"};
inline constexpr std::array<std::string_view, 4> kEffectNames = {"burn", "leech", "chill", "stun"};

// Sockets per hero (one per stone colour) and stone sizes.
inline constexpr std::size_t kStoneColours = 7;
inline constexpr std::uint8_t kStoneSizes = 4;

struct Item {
  std::uint32_t id = 0;
  Slot slot = Slot::weapon;
  Rarity rarity = Rarity::common;
  std::uint32_t ilvl = 0;
  std::uint8_t base = 0;
  std::uint8_t quality = 0;
  std::optional<ItemEffect> effect;
  bool locked = false;
  std::uint8_t plus = 0;
  std::uint8_t heat = 0;
  bool operator==(const Item&) const = default;
};

// The eight slots in slot order; nullopt is an empty slot.
struct Gear {
  std::array<std::optional<Item>, 8> slots;
  std::optional<Item>& operator[](Slot s) { return slots[static_cast<std::size_t>(s)]; }
  const std::optional<Item>& operator[](Slot s) const { return slots[static_cast<std::size_t>(s)]; }
  bool operator==(const Gear&) const = default;
};

struct Hero {
  std::uint32_t level = 1;
  std::uint32_t tier = 0;
  std::array<std::uint32_t, 4> train{};
  std::optional<std::string> hat;
  Gear gear;
  std::vector<std::uint8_t> talents;
  std::optional<std::string> fx;
  // Per colour: 0 empty, else the stone size 1..4.
  std::array<std::uint8_t, kStoneColours> stones{};
  bool operator==(const Hero&) const = default;
};

std::string_view name_of(Slot s);
std::string_view name_of(Rarity r);
std::string_view name_of(ItemEffect e);

// Strict readers: an object, or an array of the values in key order with trailing ones left out. An
// item needs its first six keys. A socket above the largest stone size reads as empty.
// Each reads the value that comes next; the Json forms read a value already parsed.
Result<Item> parse_item(json::Reader& r);
Result<Gear> parse_gear(json::Reader& r);
Result<Hero> parse_hero(json::Reader& r);
Result<Item> parse_item(const json::Json& v);
Result<Gear> parse_gear(const json::Json& v);
Result<Hero> parse_hero(const json::Json& v);

// The records in their key order, with null for an absent hat, fx, effect or slot.
void write_item(io::PrettyWriter& w, const Item& item);
void write_gear(io::PrettyWriter& w, const Gear& gear);
void write_hero(io::PrettyWriter& w, const Hero& hero);
Result<std::string> write_hero_pretty(const Hero& hero);
Result<std::string> write_item_pretty(const Item& item);
void write_item_rarity(io::PrettyWriter& w, Rarity r);

}  // namespace tumbleden::game
