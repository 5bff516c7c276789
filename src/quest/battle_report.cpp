/*
 * Reads a fight's JSON report into a BattleReport, accepting an object keyed by name or an array
 * in member order. read_battle_report settles the shape and passes each value with its member
 * index to read_member, which checks the type and stores it. The first value of a wrong type ends
 * the reading, and its error is returned in place of the half-filled report.
 */
#include "quest/battle_report.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "quest/words.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

// The order is shared: an index here is the position in the array form and the case number in
// read_member, so a change must be made in both places.
constexpr std::array<std::string_view, 4> kMembers = {"kills", "flawless", "special", "escaped"};

Result<void> read_flag(const Json& v, bool& out) {
  if (!v.is_boolean()) return make_error(invalid_type(describe_any_number(v), "a boolean"));
  out = v.get<bool>();
  return {};
}

Result<void> read_member(std::size_t member, const Json& v, BattleReport& out) {
  switch (member) {
    case 0: {
      if (!v.is_array()) return make_error(invalid_type(describe_any_number(v), "a sequence"));
      out.kills.clear();
      out.kills.reserve(v.size());
      for (const Json& kind : v) {
        if (!kind.is_string()) return make_error(invalid_type(describe_any_number(kind), "a string"));
        out.kills.push_back(kind.get<std::string>());
      }
      return {};
    }
    case 1:
      return read_flag(v, out.flawless);
    case 2: {
      // Null is a valid answer only for this member; for the other three it is a type error.
      if (v.is_null()) {
        out.special.reset();
        return {};
      }
      Result<std::size_t> kind = read_unit_variant(v, kSpecialFoeNames, describe_any_number);
      if (!kind) return make_error(kind.error());
      // The index found in kSpecialFoeNames becomes the enum value directly, so the names must
      // stand in the order of SpecialFoe.
      out.special = static_cast<SpecialFoe>(*kind);
      return {};
    }
    default:
      return read_flag(v, out.escaped);
  }
}

}  // namespace

Result<BattleReport> read_battle_report(const Json* value) {
  BattleReport report;
  if (!value || value->is_null()) return report;
  if (value->is_array()) {
    if (value->size() > kMembers.size())
      return make_error(fmt::format("invalid length {}, expected struct BattleReport with {} elements", value->size(),
                                    kMembers.size()));
    // Members past the array's end keep their defaults: [["rat"], true] gives one kill and a
    // flawless win, with no special foe and no escape.
    for (std::size_t i = 0; i < value->size(); ++i)
      if (Result<void> r = read_member(i, (*value)[i], report); !r) return make_error(r.error());
    return report;
  }
  if (!value->is_object()) return make_error(invalid_type(describe_any_number(*value), "struct BattleReport"));
  for (auto it = value->begin(); it != value->end(); ++it) {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (it.key() != kMembers[i]) continue;
      if (Result<void> r = read_member(i, it.value(), report); !r) return make_error(r.error());
      break;
    }
  }
  return report;
}

Result<BattleReport> read_arg(const Json& value, ArgTag<BattleReport>) { return read_battle_report(&value); }

}  // namespace tumbleden::game
