#pragma once
// The user's collections of pets (kept in the settings) and the one action message that edits them.
// A pet key is in at most one collection; keys are never checked against the library, so a
// collection may keep the key of a pet that is gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "settings/settings.hpp"

namespace tumbleden::library {

inline constexpr std::size_t kCollectionNameLimit = 40;

// The action of edit_collections, tagged by "type"; a missing optional field counts as null.
struct CollectionAction {
  enum class Type { Create, Rename, Delete, Reorder, SetCollapsed, Assign, AssignMany };
  Type type = Type::Create;
  std::string name;                          // create, rename
  std::optional<std::string> id;             // rename, delete, reorder; optional for setCollapsed
  std::optional<std::string> pet_key;        // assign; optional for create
  std::vector<std::string> pet_keys;         // assignMany
  std::optional<std::string> collection_id;  // assign, assignMany (optional)
  std::int32_t delta = 0;                    // reorder
  bool collapsed = false;                    // setCollapsed
};

// Reads the action, or the reader's words for why it is not one (an unknown type, a missing
// required field, a field of the wrong type). Other fields are ignored.
Result<CollectionAction> read_collection_action(const json::Json& value);
Result<CollectionAction> read_arg(const json::Json& value, ArgTag<CollectionAction>);

// The cleaned name (40 characters; "New collection" when nothing is left), numbered " 2", " 3" ...
// while another collection, other than the one at `leave_out`, has it under ASCII case folding.
std::string unique_collection_name(const std::vector<Collection>& collections, std::string_view wanted,
                                   std::optional<std::size_t> leave_out = std::nullopt);

// Takes the key out of every collection, then appends it to the first collection with that id;
// without one (or with an id no collection has) the pet is left unsorted.
void assign_pet_to_collection(std::vector<Collection>& collections, std::string_view pet_key,
                              const std::optional<std::string>& collection_id);

// The first 8 hex digits of a fresh random (version 4) UUID.
std::string new_collection_id();

// Applies the action to the settings' collections; answers the new id for "create".
std::optional<std::string> apply_collection_action(Settings& settings, const CollectionAction& action);

}  // namespace tumbleden::library
