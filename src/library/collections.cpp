/*
 * Turns a JSON edit message into a CollectionAction and applies it to the collections in the
 * settings. read_collection_action picks the type from the tag and fills the fields that type
 * uses, stopping at the first that fails. apply_collection_action then dereferences the required
 * ids and keys without testing them, so it relies on an action the reader has accepted. Names pass
 * through unique_collection_name, and pets move through assign_pet_to_collection.
 */
#include "library/collections.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tumbleden::library {
namespace {

using json::Json;

// In the order of CollectionAction::Type, because the index found here is cast to that enum:
// "reorder" at 3 becomes Type::Reorder. A new action goes at the same place in both.
constexpr std::array<std::string_view, 7> kActionTypes = {"create",       "rename", "delete",    "reorder",
                                                          "setCollapsed", "assign", "assignMany"};

// The pointer leads into value, so it is good for as long as value is; null when the key is
// absent.
const Json* field(const Json& value, std::string_view key) {
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

Result<std::string> required_text(const Json& value, std::string_view key) {
  const Json* f = field(value, key);
  if (!f) return make_error(fmt::format("missing field `{}`", key));
  return json::read_text(*f);
}

// Missing and null are both none.
Result<std::optional<std::string>> optional_text(const Json& value, std::string_view key) {
  const Json* f = field(value, key);
  // A field that is present with the wrong type still fails; it is not taken for none.
  if (!f || f->is_null()) return std::optional<std::string>();
  Result<std::string> t = json::read_text(*f);
  if (!t) return make_error(t.error());
  return std::optional<std::string>(std::move(t).value());
}

Result<std::int32_t> read_i32(const Json& v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  // Compared as unsigned 64-bit before the cast, so 4294967295 is refused and does not wrap to -1.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
      return make_error(fmt::format("invalid value: {}, expected i32", json::describe(v)));
    return static_cast<std::int32_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    if (n < lo || n > hi) return make_error(fmt::format("invalid value: {}, expected i32", json::describe(v)));
    return static_cast<std::int32_t>(n);
  }
  return make_error(fmt::format("invalid type: {}, expected i32", json::describe(v)));
}

// A-Z folded to a-z; every other byte must match exactly.
bool same_name_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The pointer leads into the vector, so adding or erasing a collection may leave it dangling.
Collection* find_collection(std::vector<Collection>& collections, std::string_view id) {
  auto it = std::find_if(collections.begin(), collections.end(), [&](const Collection& c) { return c.id == id; });
  return it == collections.end() ? nullptr : &*it;
}

}  // namespace

Result<CollectionAction> read_collection_action(const Json& value) {
  Result<std::size_t> tag = json::read_tag(value, "type", "CollectionAction", kActionTypes);
  if (!tag) return make_error(tag.error());
  CollectionAction a;
  a.type = static_cast<CollectionAction::Type>(*tag);
  // Each field read in turn; the first that fails names the reason.
  std::string failure;
  // Once a failure is stored, later calls return before they read, so the message is about the
  // first bad field in the order written below.
  const auto take = [&](auto&& read, auto& into) {
    if (!failure.empty()) return;
    auto r = read();
    if (r)
      into = std::move(r).value();
    else
      failure = r.error();
  };
  using Type = CollectionAction::Type;
  switch (a.type) {
    case Type::Create:
      take([&] { return required_text(value, "name"); }, a.name);
      take([&] { return optional_text(value, "petKey"); }, a.pet_key);
      break;
    case Type::Rename:
      take([&] { return required_text(value, "id"); }, a.id);
      take([&] { return required_text(value, "name"); }, a.name);
      break;
    case Type::Delete:
      take([&] { return required_text(value, "id"); }, a.id);
      break;
    case Type::Reorder:
      take([&] { return required_text(value, "id"); }, a.id);
      take(
          [&]() -> Result<std::int32_t> {
            const Json* f = field(value, "delta");
            if (!f) return make_error("missing field `delta`");
            return read_i32(*f);
          },
          a.delta);
      break;
    case Type::SetCollapsed:
      // Optional here, unlike rename and delete: no id stands for the unsorted group.
      take([&] { return optional_text(value, "id"); }, a.id);
      take(
          [&]() -> Result<bool> {
            const Json* f = field(value, "collapsed");
            if (!f) return make_error("missing field `collapsed`");
            return json::read_bool(*f);
          },
          a.collapsed);
      break;
    case Type::Assign:
      // Required, though create may leave it out; applying an assign dereferences it.
      take([&] { return required_text(value, "petKey"); }, a.pet_key);
      take([&] { return optional_text(value, "collectionId"); }, a.collection_id);
      break;
    case Type::AssignMany:
      take(
          [&]() -> Result<std::vector<std::string>> {
            const Json* f = field(value, "petKeys");
            if (!f) return make_error("missing field `petKeys`");
            return read_arg(*f, ArgTag<std::vector<std::string>>{});
          },
          a.pet_keys);
      take([&] { return optional_text(value, "collectionId"); }, a.collection_id);
      break;
  }
  if (!failure.empty()) return make_error(std::move(failure));
  return a;
}

Result<CollectionAction> read_arg(const Json& value, ArgTag<CollectionAction>) { return read_collection_action(value); }

std::string unique_collection_name(const std::vector<Collection>& collections, std::string_view wanted,
                                   std::optional<std::size_t> leave_out) {
  std::string base = clean_name(wanted, kCollectionNameLimit);
  if (base.empty()) base = "New collection";
  std::string candidate = base;
  const auto taken = [&](const std::string& name) {
    // An empty leave_out is unequal to every index, so then no collection is passed over.
    for (std::size_t i = 0; i < collections.size(); ++i)
      if (i != leave_out && same_name_ascii_folded(collections[i].name, name)) return true;
    return false;
  };
  // The number is put after the base, not after the last try: with "Cats" and "cats 2" taken,
  // "Cats" becomes "Cats 3". The list is finite, so a free number turns up.
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = fmt::format("{} {}", base, n);
  return candidate;
}

void assign_pet_to_collection(std::vector<Collection>& collections, std::string_view pet_key,
                              const std::optional<std::string>& collection_id) {
  // Taken out first, even from the target, so assigning a pet to the collection it is already in
  // moves it to the end.
  for (Collection& c : collections) std::erase(c.pets, pet_key);
  if (!collection_id) return;
  if (Collection* c = find_collection(collections, *collection_id)) c->pets.emplace_back(pet_key);
}

std::string new_collection_id() {
  std::uint32_t r = 0;
  if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    // Never short for four bytes once the pool is ready; fall back on the clock all the same.
    r = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
  }
  // Padded with zeros to eight digits: 0x2a gives "0000002a".
  return fmt::format("{:08x}", r);
}

std::optional<std::string> apply_collection_action(Settings& settings, const CollectionAction& a) {
  std::vector<Collection>& list = settings.collections;
  using Type = CollectionAction::Type;
  switch (a.type) {
    case Type::Create: {
      Collection c;
      c.id = new_collection_id();
      c.name = unique_collection_name(list, a.name);
      // Copied, not moved, since c.id is used below. The collection must be in the list before the
      // pet is assigned, because that looks it up by id.
      list.push_back(c);
      if (a.pet_key) assign_pet_to_collection(list, *a.pet_key, c.id);
      return c.id;
    }
    case Type::Rename:
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *a.id) {
          // Its own index is left out, so renaming "cats" to "Cats" does not collide with itself
          // and gain a number.
          list[i].name = unique_collection_name(list, a.name, i);
          break;
        }
      break;
    case Type::Delete:
      // The pet keys it held go with it, which leaves those pets unsorted.
      std::erase_if(list, [&](const Collection& c) { return c.id == *a.id; });
      break;
    case Type::Reorder: {
      auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == *a.id; });
      if (it == list.end()) break;
      // The list holds at least the item found, so last is 0 or more and the clamp's bounds are in
      // order.
      const std::int64_t i = it - list.begin(), last = static_cast<std::int64_t>(list.size()) - 1;
      // In 64 bits: delta may be anywhere in the i32 range.
      const std::int64_t to = std::clamp<std::int64_t>(i + std::int64_t{a.delta}, 0, last);
      Collection moved = std::move(*it);
      list.erase(it);
      // The target is the final index, as the item is already out: in a list of four, index 1 with
      // delta 2 goes to 3, the end of the remaining three. A delta of -5 goes to 0.
      list.insert(list.begin() + to, std::move(moved));
      break;
    }
    case Type::SetCollapsed:
      if (!a.id)
        settings.unsorted_collapsed = a.collapsed;
      else if (Collection* c = find_collection(list, *a.id))
        c->collapsed = a.collapsed;
      break;
    case Type::Assign:
      assign_pet_to_collection(list, *a.pet_key, a.collection_id);
      break;
    case Type::AssignMany:
      // Appended one by one, so the pets end up in the order of the keys; a repeated key takes the
      // place of its last occurrence.
      for (const std::string& key : a.pet_keys) assign_pet_to_collection(list, key, a.collection_id);
      break;
  }
  return std::nullopt;
}

}  // namespace tumbleden::library
