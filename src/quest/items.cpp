/*
 * Turns items, gear and heroes into JSON and back. Reading nests as the records do: parse_hero
 * calls parse_gear, which calls parse_item for each filled slot, and an error in an inner record
 * is passed outward. The writers nest the same way. Both sides depend on the same key orders and
 * name tables, so a new field has to be added to the key list, the reader and the writer together.
 */
#include "quest/items.hpp"

#include "quest/record_io.hpp"

namespace tumbleden::game {
namespace {

using json::Json;
using json::Reader;
namespace stream = json::stream;

// The order gives each value its place in the array form, so a new key belongs at the end:
// inserting one earlier would shift the meaning of arrays already written. write_item emits the
// same order.
constexpr std::array<std::string_view, 10> kItemKeys = {"id",   "slot",     "rarity", "ilvl", "base",
                                                        "quality", "effect", "locked", "plus", "heat"};
// Writer order (the array form follows it too).
constexpr std::array<std::string_view, 8> kHeroOrder = {"level", "tier", "train", "hat", "gear", "talents", "fx", "stones"};

// These readers take the text of a name, not a number, so each name table must list its names in
// the enum's order.
Result<Slot> read_slot(Reader& r) { return io::read_name<Slot>(r, kSlotNames, "a slot name"); }
Result<Rarity> read_rarity(Reader& r) { return io::read_name<Rarity>(r, kRarityNames, "a rarity name"); }
Result<ItemEffect> read_effect(Reader& r) { return io::read_name<ItemEffect>(r, kEffectNames, "an effect name"); }

}  // namespace

// The enum value is the table index and isn't range-checked, so a value cast from outside the
// enum's range would read past the table.
std::string_view name_of(Slot s) { return kSlotNames[static_cast<std::size_t>(s)]; }
std::string_view name_of(Rarity r) { return kRarityNames[static_cast<std::size_t>(r)]; }
std::string_view name_of(ItemEffect e) { return kEffectNames[static_cast<std::size_t>(e)]; }

Result<Item> parse_item(Reader& r) {
  Item item;
  // The first six keys are required; the other four may be missing and then keep the defaults of
  // Item, such as unlocked and plus 0.
  Result<void> read = io::read_record(r, kItemKeys, "Item", true, [&](io::Fields& f) {
    f.require("id", item.id, stream::read_u32);
    f.require("slot", item.slot, read_slot);
    f.require("rarity", item.rarity, read_rarity);
    f.require("ilvl", item.ilvl, stream::read_u32);
    f.require("base", item.base, stream::read_u8);
    f.require("quality", item.quality, stream::read_u8);
    // Null is accepted here because write_item writes null for an item without an effect.
    f.read("effect", item.effect, [](Reader& e) { return io::read_nullable<ItemEffect>(e, read_effect); });
    f.read("locked", item.locked, stream::read_bool);
    f.read("plus", item.plus, stream::read_u8);
    f.read("heat", item.heat, stream::read_u8);
  });
  if (!read) return make_error(read.error());
  return item;
}

Result<Gear> parse_gear(Reader& r) {
  Gear gear;
  // The slot names serve as the keys, so the index i picks both the key and the place in
  // gear.slots. No slot is required: a missing or null one stays empty.
  Result<void> read = io::read_record(r, kSlotNames, "Gear", true, [&](io::Fields& f) {
    for (std::size_t i = 0; i < kSlotNames.size(); ++i)
      f.read(kSlotNames[i], gear.slots[i], [](Reader& e) {
        return io::read_nullable<Item>(e, [](Reader& i) { return parse_item(i); });
      });
  });
  if (!read) return make_error(read.error());
  return gear;
}

Result<Hero> parse_hero(Reader& r) {
  Hero hero;
  // No key is required, so an empty object reads as a fresh hero: level 1, tier 0, no gear.
  Result<void> read = io::read_record(r, kHeroOrder, "Hero", true, [&](io::Fields& f) {
    f.read("level", hero.level, stream::read_u32);
    f.read("tier", hero.tier, stream::read_u32);
    // Training has a fixed count of four, one per stat, while talents below is a list of open
    // length.
    f.read("train", hero.train, [](Reader& e) { return io::read_fixed<std::uint32_t, 4>(e, stream::read_u32); });
    f.read("hat", hero.hat, io::read_optional_text);
    f.read("gear", hero.gear, [](Reader& e) { return parse_gear(e); });
    f.read("talents", hero.talents, [](Reader& e) { return io::read_list<std::uint8_t>(e, stream::read_u8); });
    f.read("fx", hero.fx, io::read_optional_text);
    f.read("stones", hero.stones,
           [](Reader& e) { return io::read_fixed<std::uint8_t, kStoneColours>(e, stream::read_u8); });
  });
  // Checked before the sockets are adjusted, so only a record that was read in full gets
  // corrected. With four sizes, a socket of 4 stays and a 5 becomes 0.
  if (!read) return make_error(read.error());
  // The pouch has four sizes: a larger socket would index past it, so it holds nothing.
  for (std::uint8_t& s : hero.stones)
    if (s > kStoneSizes) s = 0;
  return hero;
}

// The Json forms run the Reader forms above through io::read_value, so the rules for a record live
// in one place. The lambdas are needed because the overloaded names can't be passed directly.
Result<Item> parse_item(const Json& v) { return io::read_value<Item>(v, [](Reader& r) { return parse_item(r); }); }
Result<Gear> parse_gear(const Json& v) { return io::read_value<Gear>(v, [](Reader& r) { return parse_gear(r); }); }
Result<Hero> parse_hero(const Json& v) { return io::read_value<Hero>(v, [](Reader& r) { return parse_hero(r); }); }

void write_item_rarity(io::PrettyWriter& w, Rarity r) { w.text(name_of(r)); }

void write_item(io::PrettyWriter& w, const Item& item) {
  w.begin_object();
  w.key("id").number(item.id);
  w.key("slot").text(name_of(item.slot));
  w.key("rarity").text(name_of(item.rarity));
  w.key("ilvl").number(item.ilvl);
  w.key("base").number(item.base);
  w.key("quality").number(item.quality);
  // Writes null instead of leaving the key out, so an item always has its ten keys.
  item.effect ? w.key("effect").text(name_of(*item.effect)) : w.key("effect").null();
  w.key("locked").boolean(item.locked);
  w.key("plus").number(item.plus);
  w.key("heat").number(item.heat);
  w.end_object();
}

void write_gear(io::PrettyWriter& w, const Gear& gear) {
  w.begin_object();
  // Writes all eight slots in table order, the empty ones as null, so the positions match what
  // parse_gear expects.
  for (std::size_t i = 0; i < kSlotNames.size(); ++i) {
    w.key(kSlotNames[i]);
    gear.slots[i] ? write_item(w, *gear.slots[i]) : w.null();
  }
  w.end_object();
}

// Keeps the order of kHeroOrder. The nested gear is written between hat and talents, using the
// same writer right after its key.
void write_hero(io::PrettyWriter& w, const Hero& hero) {
  w.begin_object();
  w.key("level").number(hero.level);
  w.key("tier").number(hero.tier);
  // The key has to be written first; its result is handed on so that the numbers become that key's
  // value.
  io::write_numbers<std::uint32_t>(w.key("train"), hero.train);
  w.key("hat").optional_text(hero.hat);
  write_gear(w.key("gear"), hero.gear);
  io::write_numbers<std::uint8_t>(w.key("talents"), hero.talents);
  w.key("fx").optional_text(hero.fx);
  io::write_numbers<std::uint8_t>(w.key("stones"), hero.stones);
  w.end_object();
}

Result<std::string> write_hero_pretty(const Hero& hero) {
  io::PrettyWriter w;
  write_hero(w, hero);
  // finish is called on the moved writer, which ends its use here; its Result is returned as it
  // is, so a failure to write reaches the caller.
  return std::move(w).finish();
}

Result<std::string> write_item_pretty(const Item& item) {
  io::PrettyWriter w;
  write_item(w, item);
  return std::move(w).finish();
}

}  // namespace tumbleden::game
