#pragma once
// Pets on the desktop: the displays they walk on, bringing pets out and sending them home, and the
// screen watches.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/instance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {
namespace shell {
class App;
struct Monitor;
}  // namespace shell
struct AppState;

namespace pets {

// ---- displays --------------------------------------------------------------------------------------

// A dock along a monitor's bottom edge; none on this desktop.
struct Dock {
  double left = 0, right = 0;
  bool operator==(const Dock&) const = default;
};

// One monitor in logical points: each value is the monitor's physical one divided by its own scale,
// so monitors of different scales may overlap or leave gaps.
struct DisplayInfo {
  double x = 0, y = 0, w = 0, h = 0;      // the monitor
  double wx = 0, wy = 0, ww = 0, wh = 0;  // its work area (without panels and docks)
  double scale = 1;
  std::optional<Dock> dock;
  bool operator==(const DisplayInfo&) const = default;  // as floating-point numbers
};

struct DisplaySnapshot {
  std::vector<DisplayInfo> displays;  // primary monitor first
  double primary_scale = 1;           // 1 without a primary monitor
  std::chrono::steady_clock::time_point stamp{};
};

struct Displays {
  std::vector<DisplayInfo> displays;
  double primary_scale = 1;
};

// From the display's answers: monitors at the primary's position first, in the display's order.
DisplaySnapshot snapshot_of(const std::vector<shell::Monitor>& monitors, const std::optional<shell::Monitor>& primary);
// Asks the display; main thread only.
DisplaySnapshot build_display_snapshot(shell::App& app);
// A new snapshot from the main thread (waited for elsewhere), stored; the pets hear of a changed list.
// The stored one when the main thread cannot be reached.
Displays refresh_displays(shell::App& app);
// The stored snapshot, refreshed first when it is 3 s old.
Displays current_displays(shell::App& app);

json::Json write_display_info(const DisplayInfo& display);
json::Json write_display_list(const std::vector<DisplayInfo>& displays);

// ---- summoning and sending home ----------------------------------------------------------------------

// More pets out than this gets the one warning of a run.
inline constexpr std::size_t kManyPets = 20;

// How a pet-by-pet walk waits between pets; tests pass one that only records.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// Brings one more pet of the key out; answers its id. Sends nothing.
Result<std::string> summon_one(shell::App& app, const std::string& key);
// unhide_for_summon (run_state.hpp), summon_one, then "instances-changed" and the tray on success.
Result<std::string> summon_pet(shell::App& app, const std::string& key);
// Each key once, in order, 150 ms apart, until the first failure; answers that failure's text.
// Blocks: runs off the main thread.
std::optional<std::string> summon_many(shell::App& app, const std::vector<std::string>& keys,
                                       const Pause& pause = sleep_for);
// Sends every pet of these keys home; one "instances-changed" when any was out.
void dismiss_pets(shell::App& app, const std::vector<std::string>& keys);
// Stores the size for the key (clamped) and resizes every pet of it that is out.
void set_pet_scale(shell::App& app, const std::string& key, double scale);

// Brings the saved pets out one by one, 150 ms apart, then tells the pages once.
void bring_out_saved_pets(shell::App& app, const std::vector<Instance>& saved, const Pause& pause = sleep_for);

// ---- the screen ------------------------------------------------------------------------------------------

// Whether the desktop runs Wayland; answered once per process.
bool detect_wayland_once();

// Main-thread tasks of the live start: the compositor (not under Wayland) and the screen's resolution.
void watch_screen_resolution(shell::App& app);
void watch_compositor(shell::App& app);

}  // namespace pets
}  // namespace tumbleden
