#pragma once
// The pets tab's edits of the library: collections, a pet's name, an animation pet's facing, and the
// mirrored run of a zarvo-layout pet; with the pet context menu's "flip-run".
#include <string>
#include <string_view>

#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/collections.hpp"
#include "library/library.hpp"

namespace tumbleden::commands {

// edit_collections {action}: applies the action to the settings' collections, then saves and
// broadcasts the settings (also when nothing changed); answers the new id for "create", else null.
json::Json edit_collections(const CommandContext& ctx, library::CollectionAction action);

// rename_pet {key, name}: the pet's display name in its pet.json; the library lock is held from
// reading the file to the reload.
Result<void> rename_pet(const CommandContext& ctx, std::string key, std::string name);

// set_pet_facing {key, faces}: the facing of an animation pet's artwork, in its pet.json.
Result<void> set_pet_facing(const CommandContext& ctx, std::string key, library::Facing faces);

// set_run_flipped {key, flipped}.
void set_run_flipped(const CommandContext& ctx, std::string key, bool flipped);

// Puts the key once at the end of runFlipped, or takes every copy of it out; sends the pet windows
// the settings, then saves and broadcasts them. The key is not looked up in the library.
void set_run_flipped(shell::App& app, std::string_view key, bool flipped);

// After a pet's files changed: "reload" with the fresh entry to that pet's windows, then
// "library-changed". Takes the pet-window lock, then the library lock, one after the other.
void after_library_edit(shell::App& app, const library::LibraryEntry& fresh);

// The pet context menu's "flip-run", on the blocking pool: an animation pet turns to the other
// facing; a zarvo-layout pet's run rows are mirrored, or no longer. Failures are only logged.
void flip_run_action(shell::App& app, std::string key);

}  // namespace tumbleden::commands
