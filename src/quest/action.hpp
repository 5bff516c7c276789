/*
 * Each message is a plain record that describes itself: a tag, a key table and a fields() tuple,
 * from which the generic reader and writer do their work without code for single kinds. A record
 * becomes part of the protocol once it is listed in its variant, where its place also fixes its
 * index. Reading checks shape, type, number width and the names of enums; whether an item, pet or
 * id exists is not looked at. After reading, named_keys tells the caller which pets must be known
 * before the action runs.
 */
#pragma once
// The Quest tab's game actions as game_act receives them: one JSON object tagged by "type", 26 kinds,
// the fields beside the tag; the "mine" kind carries a mine order, an object tagged the same way. The
// reader turns the page's JSON into the message or into the words the page shows, before anything of
// the game is touched.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "quest/game.hpp"
#include "quest/items.hpp"

namespace tumbleden::game {

// Each kind names its tag and its fields' keys; fields() ties the members in the same order. A kind
// whose fields may be left out names them in kMayMiss (an optional one is none, a flag false).

struct EquipStep {
  // There is no kTag, because a step is not an alternative of a variant: it is read and written as
  // a bare object inside a plan. The places in kKeys must match those in both fields() overloads,
  // since the reader indexes this table by tuple position.
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "item"};
  std::string key;
  std::uint32_t item = 0;
  // Ties references, and the reader writes the members through them. The const overload serves the
  // writer, so a new member has to be added to both.
  auto fields() { return std::tie(key, item); }
  auto fields() const { return std::tie(key, item); }
  bool operator==(const EquipStep&) const = default;
};

namespace order {

// Place 0 among the orders, so its tag may be given as "digger" or as the number 0. Both numbers
// are required and may be anything a u32 holds, zero included.
struct Digger {
  static constexpr std::string_view kTag = "digger";
  static constexpr std::array<std::string_view, 2> kKeys = {"tier", "count"};
  // The initial values here stand only until the reader has run; leaving out the key is an error,
  // not a zero.
  std::uint32_t tier = 0;
  std::uint32_t count = 0;
  auto fields() { return std::tie(tier, count); }
  auto fields() const { return std::tie(tier, count); }
  bool operator==(const Digger&) const = default;
};
// The id is any string at this point, the empty one included. Skill, Perk and Skin have the same
// shape, and only the tag and the type tell them apart.
struct Upgrade {
  static constexpr std::string_view kTag = "upgrade";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::string id;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const Upgrade&) const = default;
};
// The JSON keys are in camel case while the members are not, so kKeys is the sole link between
// them. Both flags are required: without autoBuy the answer is "missing field `autoBuy`".
struct Foreman {
  static constexpr std::string_view kTag = "foreman";
  static constexpr std::array<std::string_view, 2> kKeys = {"autoGeode", "autoBuy"};
  bool auto_geode = false;
  bool auto_buy = false;
  auto fields() { return std::tie(auto_geode, auto_buy); }
  auto fields() const { return std::tie(auto_geode, auto_buy); }
  bool operator==(const Foreman&) const = default;
};
struct Skill {
  static constexpr std::string_view kTag = "skill";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::string id;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const Skill&) const = default;
};
// With no fields, std::tie() gives an empty tuple and both passes of the reader do nothing. The
// object needs just its tag, further keys are ignored, and any two values compare equal.
struct Geode {
  static constexpr std::string_view kTag = "geode";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const Geode&) const = default;
};
// As an order by number this is 5, and newShaft after it is 6, following the list in MineOrder.
struct TakeOre {
  static constexpr std::string_view kTag = "takeOre";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const TakeOre&) const = default;
};
struct NewShaft {
  static constexpr std::string_view kTag = "newShaft";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const NewShaft&) const = default;
};
struct Claim {
  static constexpr std::string_view kTag = "claim";
  static constexpr std::array<std::string_view, 1> kKeys = {"slot"};
  // Read with the full 64-bit range, so a number above 4294967295 is accepted here, unlike the u32
  // fields of other kinds.
  std::uint64_t slot = 0;  // Unix seconds / 90
  auto fields() { return std::tie(slot); }
  auto fields() const { return std::tie(slot); }
  bool operator==(const Claim&) const = default;
};
struct Perk {
  static constexpr std::string_view kTag = "perk";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::string id;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const Perk&) const = default;
};
struct Skin {
  static constexpr std::string_view kTag = "skin";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::string id;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const Skin&) const = default;
};

}  // namespace order

using MineOrder = std::variant<order::Digger, order::Upgrade, order::Foreman, order::Skill, order::Geode,
                               order::TakeOre, order::NewShaft, order::Claim, order::Perk, order::Skin>;

namespace action {

// The same two fields as an EquipStep, but a message of its own with a tag. The key member is what
// makes named_keys report the pet.
struct EquipItem {
  static constexpr std::string_view kTag = "equipItem";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "item"};
  std::string key;
  std::uint32_t item = 0;
  auto fields() { return std::tie(key, item); }
  auto fields() const { return std::tie(key, item); }
  bool operator==(const EquipItem&) const = default;
};
struct EquipMany {
  static constexpr std::string_view kTag = "equipMany";
  static constexpr std::array<std::string_view, 1> kKeys = {"plan"};
  // Steps keep the order in which they were sent, and named_keys follows it. The key "plan" must
  // be given, but an empty list is accepted and names no pets.
  std::vector<EquipStep> plan;
  auto fields() { return std::tie(plan); }
  auto fields() const { return std::tie(plan); }
  bool operator==(const EquipMany&) const = default;
};
struct Unequip {
  static constexpr std::string_view kTag = "unequip";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "slot"};
  std::string key;
  // Travels as a name out of kSlotNames, not as a number. The weapon default is a mere starting
  // value, because a message without "slot" is refused.
  Slot slot = Slot::weapon;
  auto fields() { return std::tie(key, slot); }
  auto fields() const { return std::tie(key, slot); }
  bool operator==(const Unequip&) const = default;
};
struct UpgradeBag {
  static constexpr std::string_view kTag = "upgradeBag";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const UpgradeBag&) const = default;
};
struct Sell {
  static constexpr std::string_view kTag = "sell";
  static constexpr std::array<std::string_view, 1> kKeys = {"items"};
  // Order and repeats are kept as sent, and an empty list passes the reader. One element that is
  // not a u32 refuses the whole message.
  std::vector<std::uint32_t> items;
  auto fields() { return std::tie(items); }
  auto fields() const { return std::tie(items); }
  bool operator==(const Sell&) const = default;
};
struct Lock {
  static constexpr std::string_view kTag = "lock";
  static constexpr std::array<std::string_view, 2> kKeys = {"item", "locked"};
  std::uint32_t item = 0;
  // Required, unlike the flag in Enhance: a message that leaves it out fails and does not fall
  // back to false.
  bool locked = false;
  auto fields() { return std::tie(item, locked); }
  auto fields() const { return std::tie(item, locked); }
  bool operator==(const Lock&) const = default;
};
struct Enhance {
  static constexpr std::string_view kTag = "enhance";
  static constexpr std::array<std::string_view, 2> kKeys = {"item", "blessed"};
  // Goes by position beside kKeys: item must be given, blessed may be missing. So
  // {"type":"enhance","item":7} reads as blessed false, while "blessed": null is still an invalid
  // type. The written form gives the flag in both cases.
  static constexpr std::array<bool, 2> kMayMiss = {false, true};
  std::uint32_t item = 0;
  bool blessed = false;
  auto fields() { return std::tie(item, blessed); }
  auto fields() const { return std::tie(item, blessed); }
  bool operator==(const Enhance&) const = default;
};
struct Reforge {
  static constexpr std::string_view kTag = "reforge";
  static constexpr std::array<std::string_view, 1> kKeys = {"item"};
  std::uint32_t item = 0;
  auto fields() { return std::tie(item); }
  auto fields() const { return std::tie(item); }
  bool operator==(const Reforge&) const = default;
};
struct Salvage {
  static constexpr std::string_view kTag = "salvage";
  static constexpr std::array<std::string_view, 1> kKeys = {"items"};
  std::vector<std::uint32_t> items;
  auto fields() { return std::tie(items); }
  auto fields() const { return std::tie(items); }
  bool operator==(const Salvage&) const = default;
};
// Both numbers are required. The reader bounds index by the u32 type alone, not by the length of
// any stock.
struct ShopBuy {
  static constexpr std::string_view kTag = "shopBuy";
  static constexpr std::array<std::string_view, 2> kKeys = {"index", "item"};
  std::uint32_t index = 0;
  std::uint32_t item = 0;
  auto fields() { return std::tie(index, item); }
  auto fields() const { return std::tie(index, item); }
  bool operator==(const ShopBuy&) const = default;
};
struct ShopReroll {
  static constexpr std::string_view kTag = "shopReroll";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const ShopReroll&) const = default;
};
// Adding and removing carry the same fields, so the tag alone decides the direction. The talent is
// bounded here only by u32.
struct AddTalent {
  static constexpr std::string_view kTag = "addTalent";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "talent"};
  std::string key;
  std::uint32_t talent = 0;
  auto fields() { return std::tie(key, talent); }
  auto fields() const { return std::tie(key, talent); }
  bool operator==(const AddTalent&) const = default;
};
struct RemoveTalent {
  static constexpr std::string_view kTag = "removeTalent";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "talent"};
  std::string key;
  std::uint32_t talent = 0;
  auto fields() { return std::tie(key, talent); }
  auto fields() const { return std::tie(key, talent); }
  bool operator==(const RemoveTalent&) const = default;
};
struct ResetTalents {
  static constexpr std::string_view kTag = "resetTalents";
  static constexpr std::array<std::string_view, 1> kKeys = {"key"};
  std::string key;
  auto fields() { return std::tie(key); }
  auto fields() const { return std::tie(key); }
  bool operator==(const ResetTalents&) const = default;
};
struct SetReserve {
  static constexpr std::string_view kTag = "setReserve";
  static constexpr std::array<std::string_view, 1> kKeys = {"key"};
  // A missing key and an explicit null both read as none, and the writer turns none into null.
  // When none, named_keys reports no pet.
  std::optional<std::string> key;  // none: no reserve
  auto fields() { return std::tie(key); }
  auto fields() const { return std::tie(key); }
  bool operator==(const SetReserve&) const = default;
};
struct SetFx {
  static constexpr std::string_view kTag = "setFx";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "fx"};
  std::string key;
  // Only this field may be left out or null; the pet's key beside it stays required.
  std::optional<std::string> fx;  // none: the plain hit
  auto fields() { return std::tie(key, fx); }
  auto fields() const { return std::tie(key, fx); }
  bool operator==(const SetFx&) const = default;
};
// The id is a u32 here, where the orders above use strings under the same JSON key. A quoted
// number is refused as an invalid type.
struct ClaimBounty {
  static constexpr std::string_view kTag = "claimBounty";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const ClaimBounty&) const = default;
};
struct DropBounty {
  static constexpr std::string_view kTag = "dropBounty";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const DropBounty&) const = default;
};
struct OpenChest {
  static constexpr std::string_view kTag = "openChest";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const OpenChest&) const = default;
};
struct BuyPotion {
  static constexpr std::string_view kTag = "buyPotion";
  static constexpr std::array<std::string_view, 2> kKeys = {"kind", "level"};
  PotionKind kind = PotionKind::might;
  // A u8, so 255 is the highest level the reader lets through and 256 gives "invalid value". Which
  // levels exist is not checked here.
  std::uint8_t level = 0;
  auto fields() { return std::tie(kind, level); }
  auto fields() const { return std::tie(kind, level); }
  bool operator==(const BuyPotion&) const = default;
};
// Has no member called key, so named_keys handles it in a branch of its own and gives from, then
// into. The same pet in both places passes the reader and is then named twice.
struct Merge {
  static constexpr std::string_view kTag = "merge";
  static constexpr std::array<std::string_view, 2> kKeys = {"from", "into"};
  std::string from;  // the donor
  std::string into;  // the heir
  auto fields() { return std::tie(from, into); }
  auto fields() const { return std::tie(from, into); }
  bool operator==(const Merge&) const = default;
};
// Colour and size are checked against the u8 range and nothing narrower.
struct SocketStone {
  static constexpr std::string_view kTag = "socketStone";
  static constexpr std::array<std::string_view, 3> kKeys = {"key", "colour", "size"};
  std::string key;
  std::uint8_t colour = 0;
  std::uint8_t size = 0;
  auto fields() { return std::tie(key, colour, size); }
  auto fields() const { return std::tie(key, colour, size); }
  bool operator==(const SocketStone&) const = default;
};
struct UnsocketStone {
  static constexpr std::string_view kTag = "unsocketStone";
  static constexpr std::array<std::string_view, 2> kKeys = {"key", "colour"};
  std::string key;
  std::uint8_t colour = 0;
  auto fields() { return std::tie(key, colour); }
  auto fields() const { return std::tie(key, colour); }
  bool operator==(const UnsocketStone&) const = default;
};
struct CombineStones {
  static constexpr std::string_view kTag = "combineStones";
  static constexpr std::array<std::string_view, 3> kKeys = {"colour", "size", "all"};
  std::uint8_t colour = 0;
  std::uint8_t size = 0;
  // Required, as the kind has no kMayMiss. The message names no pet, so named_keys gives an empty
  // list for it.
  bool all = false;
  auto fields() { return std::tie(colour, size, all); }
  auto fields() const { return std::tie(colour, size, all); }
  bool operator==(const CombineStones&) const = default;
};
struct ReclaimGear {
  static constexpr std::string_view kTag = "reclaimGear";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const ReclaimGear&) const = default;
};
struct Mine {
  static constexpr std::string_view kTag = "mine";
  static constexpr std::array<std::string_view, 1> kKeys = {"order"};
  // Starts as the first alternative, a zeroed Digger, and is replaced by the order read:
  // {"type":"mine","order":{"type":"geode"}} ends up holding a Geode. An error inside the order
  // comes out with the order's own words and no hint of the nesting. Pets are not named by any
  // order.
  MineOrder order;
  auto fields() { return std::tie(order); }
  auto fields() const { return std::tie(order); }
  bool operator==(const Mine&) const = default;
};

}  // namespace action

using GameAction =
    std::variant<action::EquipItem, action::EquipMany, action::Unequip, action::UpgradeBag, action::Sell, action::Lock,
                 action::Enhance, action::Reforge, action::Salvage, action::ShopBuy, action::ShopReroll,
                 action::AddTalent, action::RemoveTalent, action::ResetTalents, action::SetReserve, action::SetFx,
                 action::ClaimBounty, action::DropBounty, action::OpenChest, action::BuyPotion, action::Merge,
                 action::SocketStone, action::UnsocketStone, action::CombineStones, action::ReclaimGear,
                 action::Mine>;

// The tag of each kind, in declaration order.
std::string_view tag_of(const GameAction& action);
// The view refers to the static kTag text, so it outlives the order it was asked about.
std::string_view tag_of(const MineOrder& order);

// The message, or the reader's words ("missing field `item`", "invalid type: string \"5\", expected
// u32"). Changes nothing.
Result<GameAction> read_game_action(const json::Json& value);
// Besides a name, "type" may here be the order's place in MineOrder, 0 to 9, which is not allowed
// for a GameAction.
Result<MineOrder> read_mine_order(const json::Json& value);
namespace action {
// For game_act's argument (beside the kinds, where the dispatcher looks for it).
Result<GameAction> read_arg(const json::Json& value, ArgTag<GameAction>);
}  // namespace action

// The written form of the message, every field given (null for a none), the tag first.
json::Json write_game_action(const GameAction& action);

// The pet keys the action names, in field order (a plan's keys in step order): what must be in the
// library before the action runs.
std::vector<std::string_view> named_keys(const GameAction& action);

// How the readers of page messages name an offending value: "null", "boolean `true`", "integer `-1`",
// "floating point `5.0`" (the shortest form that reads back, with a digit after the point),
// "string \"a\\\"b\"" (only quotes and backslashes escaped), "sequence", "map".
std::string describe_value(const json::Json& value);

}  // namespace tumbleden::game
