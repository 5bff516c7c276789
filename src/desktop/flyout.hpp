#pragma once
// The "Today at a glance" flyout of the tray icon. Nothing on this system opens it: its state
// stays not shown, so its commands find nothing to do; the rest is kept ready for an opener.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "pets/pets.hpp"

namespace tumbleden {
namespace shell {
class App;
}

// The tray icon's rectangle, in physical pixels.
struct FlyoutAnchor {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Behind its own lock; the flyout's channel has a lock of its own.
struct FlyoutState {
  std::optional<FlyoutAnchor> anchor;
  std::chrono::steady_clock::time_point hidden_at{};  // recorded only
  std::uint32_t seq = 0;                              // the current opening
  bool shown = false;
  bool placed = false;  // placed and shown for the current opening
  bool page_ready = false;
  bool icon_hidden = false;  // the tray icon sits in the overflow area
};

// Where the window goes and how large it is, in physical pixels.
struct FlyoutFrame {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const FlyoutFrame&) const = default;
};

// The flyout beside the anchor for content h points tall, against the edge where the taskbar is;
// none without displays. Display values are in logical points, made physical with primary_scale.
std::optional<FlyoutFrame> place_flyout(const std::vector<pets::DisplayInfo>& displays, double primary_scale,
                                        const FlyoutAnchor& anchor, double h);

// The tip on keeping the icon visible.
bool flyout_tip_applies(bool tray_live, bool icon_hidden, bool tip_closed);

// Hides the flyout when it is shown.
void hide_flyout(shell::App& app);

// A message to the flyout page; dropped while the page has no channel.
void send_flyout_update(shell::App& app, const json::Json& message);

}  // namespace tumbleden
