#pragma once
// Pets on the desktop: their windows, the displays they walk on, and the screen watches.
#include <chrono>
#include <string>
#include <vector>

#include "core/instances.hpp"
#include "core/result.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace pets {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct DisplayInfo {
  Rect monitor;
  Rect work_area;
  double scale = 1.0;
  bool operator==(const DisplayInfo&) const = default;
};

struct DisplaySnapshot {
  std::vector<DisplayInfo> displays;  // sorted
  std::vector<Rect> notches;          // empty where no display has a notch
  std::chrono::steady_clock::time_point taken{};
  bool has_notch() const { return !notches.empty(); }
};

DisplaySnapshot build_display_snapshot(shell::App& app);

// Creates the see-through window "pet-<id>" for one pet and registers it among the pets out.
// Safe from any thread: the window work is done on the main thread and waited for.
Result<void> open_pet_window(shell::App& app, const Instance& instance);

// Closes one pet's window and forgets its record; nothing is sent.
void close_pet_window(shell::App& app, const std::string& instance_id);

// Brings the saved pets out one by one, 150 ms apart, then tells the pages once.
void bring_out_saved_pets(shell::App& app, const std::vector<Instance>& saved);

// Whether the desktop runs Wayland; answered once per process.
bool detect_wayland_once();

// Main-thread tasks of the live start.
void watch_screen_resolution(shell::App& app);
void watch_compositor(shell::App& app);

}  // namespace pets
}  // namespace tumbleden
