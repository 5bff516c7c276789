#pragma once
// The one application state record, reached by every command and thread through the app handle.
// Each part sits behind its own lock; run flags are atomics.
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "care.hpp"
#include "game/mod.hpp"
#include "guarded.hpp"
#include "instances.hpp"
#include "library/mod.hpp"
#include "settings.hpp"
#include "trash.hpp"

namespace tumbleden {

struct StatePaths {
  std::filesystem::path settings, instances, care, game, buddy, notes, habits, run, trash, trash_dir, update;

  static StatePaths in(const std::filesystem::path& config_dir, const std::filesystem::path& data_dir);
};

// One pet window that is out, under its label "pet-<id>".
struct PetWindow {
  Instance instance;
  std::string pet_key;
};

struct AppState {
  explicit AppState(StatePaths p) : paths(std::move(p)) {}

  const StatePaths paths;
  Guarded<library::PetLibrary> library;
  Guarded<Settings> settings;
  Guarded<std::map<std::string, PetWindow>> pet_windows;
  Guarded<std::optional<std::string>> pending_tab;
  Guarded<CareBook> care;
  Guarded<game::GameState> game;
  Guarded<TrashBook> trash;

  std::atomic<bool> paused{false};
  std::atomic<bool> hidden{false};
};

// Set once by the live start; the exit flush does nothing before it.
void mark_live_started();
bool is_live_started();

}  // namespace tumbleden
