/*
 * Each edit changes the library or the settings under their lock, lets go of it, and only then
 * tells the rest of the program. Library edits get a fresh entry back and pass it to
 * after_library_edit; settings edits end in save_and_broadcast_settings. flip_run_action picks one
 * of these two routes by whether the pet has an animation.
 */
#include "commands/roster.hpp"

#include <algorithm>
#include <optional>

#include "app/events.hpp"
#include "app/state.hpp"
#include "library/edit.hpp"
#include "pets/pet.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::commands {
namespace {

using json::Json;
using library::LibraryEntry;
using library::LibResult;

constexpr std::string_view kMenuTarget = "tumbleden_lib::menu";

void log_flip_failure(std::string_view key, std::string_view text) {
  log::error(kMenuTarget, "could not flip {}: {}", key, text);
}

}  // namespace

Json edit_collections(const CommandContext& ctx, library::CollectionAction action) {
  std::optional<std::string> id;
  {
    // The lock ends with this block, so the settings are not held while they are saved and
    // broadcast.
    auto settings = ctx.state.settings.lock();
    id = library::apply_collection_action(*settings, action);
  }
  save_and_broadcast_settings(ctx.app);
  return id ? Json(*id) : Json(nullptr);
}

Result<void> rename_pet(const CommandContext& ctx, std::string key, std::string name) {
  // The lock is a temporary, held for the whole edit and released at the semicolon, before
  // after_library_edit runs and takes its own locks.
  LibResult<LibraryEntry> fresh = library::rename_pet_in_library(*ctx.state.library.lock(), key, name);
  if (!fresh) return make_error(fresh.error().text);
  after_library_edit(ctx.app, *fresh);
  return {};
}

Result<void> set_pet_facing(const CommandContext& ctx, std::string key, library::Facing faces) {
  LibResult<LibraryEntry> fresh = library::set_pet_facing_in_library(*ctx.state.library.lock(), key, faces);
  if (!fresh) return make_error(fresh.error().text);
  after_library_edit(ctx.app, *fresh);
  return {};
}

void set_run_flipped(const CommandContext& ctx, std::string key, bool flipped) {
  set_run_flipped(ctx.app, key, flipped);
}

void set_run_flipped(shell::App& app, std::string_view key, bool flipped) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  Settings copy;
  {
    auto settings = state->settings.lock();
    // Taking every copy out first keeps the key from being listed twice: with key "a", [a, b, a]
    // becomes [b, a] when flipped and [b] when not.
    std::erase(settings->run_flipped, key);
    if (flipped) settings->run_flipped.emplace_back(key);
    // Copied under the lock, so the pet windows get a consistent state without the lock being held
    // while it is sent.
    copy = *settings;
  }
  tumbleden::pets::broadcast_pet_message(*state, tumbleden::pets::msg::Settings{std::move(copy)});
  save_and_broadcast_settings(app);
}

void after_library_edit(shell::App& app, const LibraryEntry& fresh) {
  // Without the state no window is told, but "library-changed" still goes out. The window lock
  // ends with this block, before that event.
  if (auto state = app.try_state<AppState>()) {
    const tumbleden::pets::PetMsg message = tumbleden::pets::msg::Reload{fresh};
    auto windows = state->pet_windows.lock();
    for (const auto& [label, window] : *windows)
      if (window.instance.pet_key == fresh.key) tumbleden::pets::send_pet_message(window.channel, message);
  }
  emit_library_changed(app);
}

void flip_run_action(shell::App& app, std::string key) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  struct Layout {
    bool animation = false;
    library::Facing faces = library::Facing::Right;
  };
  // Empty means that the library has no such pet; a Layout without animation means that the pet's
  // run rows are mirrored instead. The values are copied out because the edit below locks the
  // library again.
  std::optional<Layout> layout;
  {
    auto lib = state->library.lock();
    if (const LibraryEntry* e = library::find_pet(*lib, key))
      layout = e->animation ? Layout{true, e->animation->faces} : Layout{};
  }
  if (!layout) return log_flip_failure(key, library::LibraryError::not_found(key).text);
  if (layout->animation) {
    // The library may have changed since the look-up; the facing chosen then stands.
    LibResult<LibraryEntry> fresh =
        library::set_pet_facing_in_library(*state->library.lock(), key, library::opposite(layout->faces));
    if (!fresh) return log_flip_failure(key, fresh.error().text);
    after_library_edit(app, *fresh);
    return;
  }
  // Read in a block of its own, as set_run_flipped locks the settings again.
  bool flipped = false;
  {
    auto settings = state->settings.lock();
    flipped = std::find(settings->run_flipped.begin(), settings->run_flipped.end(), key) != settings->run_flipped.end();
  }
  set_run_flipped(app, key, !flipped);
}

}  // namespace tumbleden::commands
