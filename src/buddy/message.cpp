/*
 * Turns a buddy action into tagged JSON and back. Reading looks up the tag's position in kTags,
 * uses it to pick a reader from a table, and that reader walks the struct's fields() beside its
 * kKeys; writing visits the variant and walks the same pairs the other way. The tag list, the
 * reader table and index() agree because they all follow the order of BuddyAction. Errors come
 * back as Result values, and the first one ends the read.
 */
#include "buddy/message.hpp"

#include <utility>

#include <fmt/format.h>

namespace tumbleden::buddy {
namespace {

using json::Json;

// Taken from the variant, so both tables grow with it when a kind is added.
constexpr std::size_t kKinds = std::variant_size_v<BuddyAction>;

template <std::size_t... I>
constexpr std::array<std::string_view, kKinds> tags_of(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, BuddyAction>::kTag...};
}
constexpr std::array<std::string_view, kKinds> kTags = tags_of(std::make_index_sequence<kKinds>{});

// One field by its kind; nothing is converted or clamped.
Result<void> read_field(const Json& v, std::string& out) {
  Result<std::string> r = json::read_text(v);
  if (!r) return make_error(r.error());
  out = std::move(r).value();
  return {};
}
Result<void> read_field(const Json& v, bool& out) {
  Result<bool> r = json::read_bool(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
// Read is a template argument, so each width names its own checked reader; out keeps its old value
// on failure.
template <class N, Result<N> (*Read)(const Json&)>
Result<void> read_number(const Json& v, N& out) {
  Result<N> r = Read(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
Result<void> read_field(const Json& v, std::uint16_t& out) {
  return read_number<std::uint16_t, json::read_u16>(v, out);
}
Result<void> read_field(const Json& v, std::uint32_t& out) {
  return read_number<std::uint32_t, json::read_u32>(v, out);
}
Result<void> read_field(const Json& v, std::uint64_t& out) {
  return read_number<std::uint64_t, json::read_u64>(v, out);
}
// Null clears the field; anything else must pass the 32-bit reader, so a string is an error and
// not an empty id.
Result<void> read_field(const Json& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::uint32_t n = 0;
  if (Result<void> r = read_field(v, n); !r) return r;
  out = n;
  return {};
}
Result<void> read_field(const Json& v, Routine& out) {
  if (!v.is_string())
    return make_error(fmt::format("invalid type: {}, expected variant identifier", json::describe(v)));
  // get_ref needs a value that holds a string, so the type check above has to come first.
  const std::string& name = v.get_ref<const std::string&>();
  if (name == "morning") {
    out = Routine::Morning;
  } else if (name == "evening") {
    out = Routine::Evening;
  } else {
    return make_error(fmt::format("unknown variant `{}`, expected `morning` or `evening`", name));
  }
  return {};
}

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

template <class A>
Result<BuddyAction> read_kind(const Json& object) {
  A action{};
  // Empty means no error so far. Once it is set the remaining fields are skipped, so the first
  // problem in field order is the one reported.
  std::string failure;
  [[maybe_unused]] std::size_t i = 0;
  std::apply(
      [&](auto&... slot) {
        [[maybe_unused]] auto one = [&](auto& field) {
          if (!failure.empty()) return;
          // The comma fold below runs left to right, which keeps i in step with the fields.
          const std::string_view key = A::kKeys[i++];
          auto it = object.find(std::string(key));
          if (it == object.end()) {
            // A missing optional keeps its default, so {"type":"focusLink"} reads the same as one
            // with a null id.
            if constexpr (!is_optional<std::decay_t<decltype(field)>>) failure = fmt::format("missing field `{}`", key);
            return;
          }
          if (Result<void> r = read_field(*it, field); !r) failure = r.error();
        };
        (one(slot), ...);
      },
      action.fields());
  if (!failure.empty()) return make_error(failure);
  return BuddyAction{std::move(action)};
}

// The table lookup has no bounds check, so index must be below kKinds; the caller passes a
// position found in kTags.
template <std::size_t... I>
Result<BuddyAction> read_by_index(std::size_t index, const Json& object, std::index_sequence<I...>) {
  using Reader = Result<BuddyAction> (*)(const Json&);
  static constexpr std::array<Reader, kKinds> kReaders = {&read_kind<std::variant_alternative_t<I, BuddyAction>>...};
  return kReaders[index](object);
}

Json field_json(const std::string& v) { return v; }
Json field_json(bool v) { return v; }
Json field_json(std::uint16_t v) { return v; }
Json field_json(std::uint32_t v) { return v; }
Json field_json(std::uint64_t v) { return v; }
Json field_json(const std::optional<std::uint32_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json field_json(Routine v) { return std::string(routine_name(v)); }

}  // namespace

std::string_view routine_name(Routine routine) { return routine == Routine::Evening ? "evening" : "morning"; }

Result<BuddyAction> read_buddy_action(const Json& value) {
  Result<std::size_t> tag = json::read_tag(value, "type", "BuddyAction", kTags);
  if (!tag) return make_error(tag.error());
  return read_by_index(*tag, value, std::make_index_sequence<kKinds>{});
}

// Visits the held struct and pairs kKeys with fields() by position: AddReminder{"tea", 60} gives
// type "addReminder", text "tea" and dueAt 60.
Json write_buddy_action(const BuddyAction& action) {
  return std::visit(
      [](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        Json j = Json::object();
        j["type"] = std::string(A::kTag);
        [[maybe_unused]] std::size_t i = 0;
        std::apply([&](const auto&... field) { ((j[std::string(A::kKeys[i++])] = field_json(field)), ...); },
                   a.fields());
        return j;
      },
      action);
}

// index() picks the tag directly, which relies on kTags following the variant's order.
std::string_view buddy_action_tag(const BuddyAction& action) { return kTags[action.index()]; }

}  // namespace tumbleden::buddy
