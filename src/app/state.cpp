/*
 * Holds the process-wide launch flags and quitting mark, and lays out where the state files live.
 */
#include "app/state.hpp"

namespace tumbleden {
namespace {
std::atomic<bool> quitting{false};
std::once_flag launch_once;
std::optional<LaunchFlags> launch;
std::atomic<bool> launch_set{false};
}  // namespace

void set_launch_flags(LaunchFlags flags) {
  std::call_once(launch_once, [&] {
    launch = flags;
    // Pairs with the acquire load in launch_flags: a thread that sees true also sees the finished
    // value.
    launch_set.store(true, std::memory_order_release);
  });
}

std::optional<LaunchFlags> launch_flags() {
  if (!launch_set.load(std::memory_order_acquire)) return std::nullopt;
  return launch;
}

// The values are matched to the fields by position, so their order must follow the declaration in
// StatePaths.
StatePaths StatePaths::in(const std::filesystem::path& config_dir, const std::filesystem::path& data_dir) {
  return StatePaths{
      config_dir / "settings.json", data_dir / "instances.json", data_dir / "care.json",   data_dir / "game.json",
      data_dir / "buddy.json",      data_dir / "notes.json",     data_dir / "habits.json", data_dir / "run.json",
      data_dir / "trash.json",      data_dir / "trash",          data_dir / "update.json",
  };
}

void mark_quitting() { quitting = true; }
bool is_quitting() { return quitting.load(); }

}  // namespace tumbleden
