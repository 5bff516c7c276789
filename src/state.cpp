/*
 * Lays out where the state files live and holds the process-wide flag for the live start.
 */
#include "state.hpp"

namespace tumbleden {
namespace {
std::atomic<bool> live_started{false};
}

StatePaths StatePaths::in(const std::filesystem::path& config_dir, const std::filesystem::path& data_dir) {
  // Filled by position, so the order must match the members of StatePaths; all are paths, and a
  // swap would still compile.
  return StatePaths{
      config_dir / "settings.json", data_dir / "instances.json", data_dir / "care.json",
      data_dir / "game.json",       data_dir / "buddy.json",     data_dir / "notes.json",
      data_dir / "habits.json",     data_dir / "run.json",       data_dir / "trash.json",
      data_dir / "trash",           data_dir / "update.json",
  };
}

void mark_live_started() { live_started.store(true); }
bool is_live_started() { return live_started.load(); }

}  // namespace tumbleden
