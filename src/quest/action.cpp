/*
 * Reading goes from a tag to an index and on to a typed record: the object's "type" is looked up
 * in a name table built from the variant, the index picks a reader instantiated for that
 * alternative, and the reader fills the record through its fields() tuple. Writing goes the other
 * way, with std::visit and the same keys, so one record definition serves both directions. The
 * read_field and field_json overloads meet in the vector, mine order and equip step cases, where
 * they recurse. Errors are plain texts handed up unchanged, and a half-filled record is dropped on
 * the way.
 */
#include "quest/action.hpp"

#include <charconv>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "quest/words.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

// Declared without a body, so using it with anything but a std::variant does not compile.
template <class Variant>
struct Tags;
template <class... Kind>
struct Tags<std::variant<Kind...>> {
  // Expanded in the variant's own order, so a name's place here equals index() of the alternative.
  // Both tag_of and read_by_index rest on that.
  static constexpr std::array<std::string_view, sizeof...(Kind)> kNames = {Kind::kTag...};
};
constexpr auto kActionTags = Tags<GameAction>::kNames;
constexpr auto kOrderTags = Tags<MineOrder>::kNames;

// A JSON integer of at most max; "invalid value" for one out of range, "invalid type" for the rest
// (a number written with a fraction or beyond 64 bits included).
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view type) {
  // A JSON number that was parsed without a minus sign is stored as unsigned, so most good input
  // ends here. A value above max falls through to the "invalid value" text: 300 for a u8 gives
  // "expected u8" with the number named.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 cast to unsigned would become a huge number
    // and be reported or accepted on the wrong grounds.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);  // "-0" too
  } else {
    return make_error(invalid_type(describe_value(v), type));
  }
  return make_error(fmt::format("invalid value: {}, expected {}", describe_value(v), type));
}

template <class N>
Result<void> read_number(const Json& v, N& out, std::string_view type) {
  // The limit comes from the target type, so the narrowing cast below cannot lose a value.
  Result<std::uint64_t> n = read_unsigned(v, std::numeric_limits<N>::max(), type);
  if (!n) return make_error(n.error());
  out = static_cast<N>(*n);
  return {};
}

Result<void> read_field(const Json& v, std::uint8_t& out) { return read_number(v, out, "u8"); }
Result<void> read_field(const Json& v, std::uint32_t& out) { return read_number(v, out, "u32"); }
Result<void> read_field(const Json& v, std::uint64_t& out) { return read_number(v, out, "u64"); }
Result<void> read_field(const Json& v, bool& out) {
  if (!v.is_boolean()) return make_error(invalid_type(describe_value(v), "a boolean"));
  out = v.get<bool>();
  return {};
}
Result<void> read_field(const Json& v, std::string& out) {
  if (!v.is_string()) return make_error(invalid_type(describe_value(v), "a string"));
  out = v.get<std::string>();
  return {};
}
Result<void> read_field(const Json& v, std::optional<std::string>& out) {
  // An explicit null means none. A key that is left out does not reach this overload; read_fields
  // lets it pass and the member keeps its initial none.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (Result<void> r = read_field(v, text); !r) return r;
  out = std::move(text);
  return {};
}
Result<void> read_field(const Json& v, Slot& out) {
  Result<std::size_t> i = read_unit_variant(v, kSlotNames, describe_value);
  if (!i) return make_error(i.error());
  // The index is a place in kSlotNames, so the enum's values must run from 0 in the order of that
  // table. field_json relies on the same match when it writes the name.
  out = static_cast<Slot>(*i);
  return {};
}
Result<void> read_field(const Json& v, PotionKind& out) {
  Result<std::size_t> i = read_unit_variant(v, kPotionNames, describe_value);
  if (!i) return make_error(i.error());
  out = static_cast<PotionKind>(*i);
  return {};
}
Result<void> read_field(const Json& v, MineOrder& out) {
  // Reads the nested object with its own tag, which is how a "mine" action comes to carry a whole
  // order.
  Result<MineOrder> order = read_mine_order(v);
  if (!order) return make_error(order.error());
  out = std::move(order).value();
  return {};
}
// Declared before the vector reader, which calls it for a plan's steps; the body has to wait for
// read_fields further down.
Result<void> read_field(const Json& v, EquipStep& out);
template <class T>
Result<void> read_field(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return make_error(invalid_type(describe_value(v), "a sequence"));
  out.clear();
  out.reserve(v.size());
  for (const Json& element : v) {
    // Each element is read in place in its new slot. The first bad element ends the loop with its
    // own error, which does not say where in the list it stood.
    if (Result<void> r = read_field(element, out.emplace_back()); !r) return r;
  }
  return {};
}

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

template <class A>
constexpr bool may_miss(std::size_t i) {
  // A record without kMayMiss needs no entry of its own: its fields count as required unless they
  // are optional.
  if constexpr (requires { A::kMayMiss; })
    return A::kMayMiss[i];
  else
    return false;
}

// A record's fields beside its tag: the values given, in field order, then the first required field
// that was not given. Keys the record does not know are not looked at.
template <class A>
Result<void> read_fields(const Json& object, A& out) {
  // Empty means no error so far, and a text stops further work in both passes. Values are read
  // before absences are reported, so a bad value wins over a missing field: an equipItem with no
  // key and "item": "5" answers with the invalid type of item, not with the missing key.
  std::string failure;
  std::array<bool, A::kKeys.size()> given{};
  std::apply(
      [&](auto&... field) {
        std::size_t i = 0;
        [[maybe_unused]] auto one = [&](auto& slot) {
          // Counted before the early returns, so that a field that is absent still moves the index
          // on and the next one meets its own key. The comma fold below runs left to right, in
          // field order.
          const std::size_t at = i++;
          if (!failure.empty()) return;
          auto it = object.find(A::kKeys[at]);
          if (it == object.end()) return;
          given[at] = true;
          if (Result<void> r = read_field(*it, slot); !r) failure = r.error();
        };
        (one(field), ...);
      },
      out.fields());
  if (!failure.empty()) return make_error(std::move(failure));
  std::apply(
      [&](auto&... field) {
        std::size_t i = 0;
        [[maybe_unused]] auto one = [&](auto& slot) {
          const std::size_t at = i++;
          if (!failure.empty() || given[at]) return;
          // A field let off here keeps the value its member was initialised with, such as false
          // for blessed.
          if (is_optional<std::decay_t<decltype(slot)>> || may_miss<A>(at)) return;
          failure = fmt::format("missing field `{}`", A::kKeys[at]);
        };
        (one(field), ...);
      },
      out.fields());
  if (!failure.empty()) return make_error(std::move(failure));
  return {};
}

Result<void> read_field(const Json& v, EquipStep& out) {
  if (!v.is_object()) return make_error(invalid_type(describe_value(v), "struct EquipStep"));
  return read_fields(v, out);
}

template <class Variant, class A>
Result<Variant> read_kind(const Json& object) {
  // Value-initialised, so the member defaults stand for the fields that may be left out. On an
  // error the record is discarded and the caller gets the text alone.
  A kind{};
  if (Result<void> r = read_fields(object, kind); !r) return make_error(r.error());
  return Variant{std::move(kind)};
}

template <class Variant, std::size_t... I>
Result<Variant> read_by_index(std::size_t index, const Json& object, std::index_sequence<I...>) {
  using Reader = Result<Variant> (*)(const Json&);
  // One function pointer for each alternative, in variant order, turns a run-time index into a
  // compile-time type. The index is used unchecked, so callers must bring one that is below the
  // number of alternatives.
  static constexpr std::array<Reader, sizeof...(I)> kReaders = {
      &read_kind<Variant, std::variant_alternative_t<I, Variant>>...};
  return kReaders[index](object);
}
template <class Variant>
Result<Variant> read_by_index(std::size_t index, const Json& object) {
  return read_by_index<Variant>(index, object, std::make_index_sequence<std::variant_size_v<Variant>>{});
}

Json field_json(const std::string& v) { return v; }
Json field_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json field_json(bool v) { return v; }
Json field_json(std::uint8_t v) { return v; }
Json field_json(std::uint32_t v) { return v; }
Json field_json(std::uint64_t v) { return v; }
Json field_json(Slot v) { return std::string(kSlotNames[static_cast<std::size_t>(v)]); }
Json field_json(PotionKind v) { return std::string(kPotionNames[static_cast<std::size_t>(v)]); }
// Both are declared ahead of the list and record writers, which call them by overload; the bodies
// need write_tagged and put_fields.
Json field_json(const MineOrder& order);
Json field_json(const EquipStep& step);
template <class T>
Json field_json(const std::vector<T>& list) {
  Json out = Json::array();
  for (const T& v : list) out.push_back(field_json(v));
  return out;
}

template <class A>
void put_fields(Json& j, const A& a) {
  std::size_t i = 0;
  // The fold handles one assignment after the other, so i pairs each member with the key at the
  // same place in kKeys.
  std::apply([&](const auto&... field) { ((j[std::string(A::kKeys[i++])] = field_json(field)), ...); }, a.fields());
}
template <class Variant>
Json write_tagged(const Variant& message) {
  return std::visit(
      [](const auto& a) {
        Json j = Json::object();
        // The tag is put in before the fields. decay_t strips the const reference from the visited
        // type so that its static kTag can be named.
        j["type"] = std::string(std::decay_t<decltype(a)>::kTag);
        put_fields(j, a);
        return j;
      },
      message);
}
Json field_json(const MineOrder& order) { return write_tagged(order); }
Json field_json(const EquipStep& step) {
  Json j = Json::object();
  put_fields(j, step);
  return j;
}

}  // namespace

std::string describe_value(const Json& v) {
  if (v.is_number_float()) {
    // The shortest text that reads back, with a digit after the point even for a whole one.
    std::string d = fmt::format("{}", v.get<double>());
    const std::size_t e = d.find_first_of("eE");
    // A text with "." needs nothing, and the letters n and i catch "nan" and "inf". Otherwise ".0"
    // goes at the end or before the exponent: "5" becomes "5.0" and "1e+20" becomes "1.0e+20".
    if (d.find_first_of(".ni") == std::string::npos) d.insert(e == std::string::npos ? d.size() : e, ".0");
    return fmt::format("floating point `{}`", d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::string out = "string \"";
    out.reserve(s.size() + 10);
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  }
  return json::describe(v);
}

std::string_view tag_of(const GameAction& action) { return kActionTags[action.index()]; }
std::string_view tag_of(const MineOrder& order) { return kOrderTags[order.index()]; }

Result<GameAction> read_game_action(const Json& value) {
  if (!value.is_object())
    return make_error(invalid_type(describe_value(value), "internally tagged enum GameAction"));
  auto tag = value.find("type");
  if (tag == value.end()) return make_error("missing field `type`");
  // Only a name is taken as the tag of an action; a number is refused here, while read_mine_order
  // below accepts one.
  if (!tag->is_string()) return make_error(invalid_type(describe_any_number(*tag), "variant identifier"));
  Result<std::size_t> index = variant_index(tag->get_ref<const std::string&>(), kActionTags);
  if (!index) return make_error(index.error());
  return read_by_index<GameAction>(*index, value);
}

Result<MineOrder> read_mine_order(const Json& value) {
  if (!value.is_object())
    return make_error(invalid_type(describe_value(value), "internally tagged enum MineOrder"));
  auto tag = value.find("type");
  if (tag == value.end()) return make_error("missing field `type`");
  std::size_t index = 0;
  if (tag->is_string()) {
    Result<std::size_t> named = variant_index(tag->get_ref<const std::string&>(), kOrderTags);
    if (!named) return make_error(named.error());
    index = *named;
  } else if (tag->is_number_unsigned() || (tag->is_number_integer() && tag->get<std::int64_t>() >= 0)) {
    // An order may name its kind by its place in the table.
    const std::uint64_t n = tag->get<std::uint64_t>();
    // There are ten orders, so 4 selects geode and 10 is refused. Moving an alternative in
    // MineOrder changes what such a number means. A negative or fractional tag goes to the
    // "variant identifier" error instead.
    if (n >= kOrderTags.size())
      return make_error(fmt::format("invalid value: {}, expected variant index 0 <= i < {}", describe_value(*tag),
                                    kOrderTags.size()));
    index = static_cast<std::size_t>(n);
  } else {
    return make_error(invalid_type(describe_value(*tag), "variant identifier"));
  }
  return read_by_index<MineOrder>(index, value);
}

Result<GameAction> action::read_arg(const Json& value, ArgTag<GameAction>) { return read_game_action(value); }

Json write_game_action(const GameAction& action) { return write_tagged(action); }

// The views point into the action's own strings, so they hold only while the action lives
// unchanged. Repeated keys are kept, and a kind that names no pet gives an empty list.
std::vector<std::string_view> named_keys(const GameAction& action) {
  std::vector<std::string_view> keys;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::EquipMany>) {
          keys.reserve(a.plan.size());
          for (const EquipStep& step : a.plan) keys.push_back(step.key);
        } else if constexpr (std::is_same_v<A, action::Merge>) {
          keys = {a.from, a.into};
        } else if constexpr (std::is_same_v<A, action::SetReserve>) {
          // Needs its own branch because an optional string does not convert to a string reference
          // and would miss the general case below.
          if (a.key) keys.push_back(*a.key);
        } else if constexpr (requires { { a.key } -> std::convertible_to<const std::string&>; }) {
          keys.push_back(a.key);
        }
      },
      action);
  return keys;
}

}  // namespace tumbleden::game
