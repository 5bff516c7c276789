// The collection action's reader and its rules: never a crash; an accepted action leaves every pet
// key in at most one collection, keeps the collections unless it makes or deletes one, and gives
// each a name.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "base/json.hpp"
#include "library/collections.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<json::Json> value = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  Result<CollectionAction> action = read_collection_action(*value);
  if (!action) {
    if (action.error().empty()) __builtin_trap();
    return 0;
  }
  Settings s;
  s.collections = {{"a", "Cats", false, {"l_1", "l_2"}}, {"b", "Dogs", true, {"l_3"}}, {"c", "cats 2", false, {}}};
  const std::size_t before = s.collections.size();
  std::optional<std::string> id = apply_collection_action(s, *action);

  const bool creates = action->type == CollectionAction::Type::Create;
  if (creates != id.has_value()) __builtin_trap();
  if (creates && (id->size() != 8 || s.collections.size() != before + 1 || s.collections.back().id != *id))
    __builtin_trap();
  if (!creates && action->type != CollectionAction::Type::Delete && s.collections.size() != before) __builtin_trap();
  std::set<std::string> seen;
  for (const Collection& c : s.collections) {
    if (c.name.empty()) __builtin_trap();
    for (const std::string& key : c.pets)
      if (!seen.insert(key).second) __builtin_trap();
  }
  return 0;
}
