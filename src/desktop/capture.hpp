#pragma once
// The quick-capture box: one small window, built hidden once, re-shown under the pointer.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "pets/pets.hpp"

namespace tumbleden {
struct CommandContext;
namespace shell {
class App;
class Window;
}  // namespace shell

// What the box needs of the desktop, all on the main thread, in logical points. The Linux window
// layer registers the real ones; none registered means no displays, no pointer and no native set-up.
struct CaptureDesk {
  std::function<std::vector<pets::DisplayInfo>()> displays;
  std::function<std::optional<std::pair<int, int>>()> pointer;
  // Minimum size request, utility type hint and the zoom fix, once after the window is built.
  std::function<void(shell::Window&)> prepare;
  // Shows the window and everything in it and asks the window manager for the focus.
  std::function<void(shell::Window&)> present;
};

inline constexpr int kCaptureWidth = 560;
inline constexpr int kCaptureHeight = 80;

// Centred in the work area of the display under the pointer (the first display when the pointer is
// unknown or on none), a quarter of its height down; (0, 0) without displays.
std::pair<int, int> capture_place(const std::vector<pets::DisplayInfo>& displays,
                                  std::optional<std::pair<int, int>> pointer);

void open_capture(shell::App& app);
void hide_capture(shell::App& app);
void toggle_capture(shell::App& app);
// The body of the building thread.
void build_capture_window(shell::App& app);

// Page commands of the box.
json::Json capture_init(const CommandContext& ctx);
void capture_hide(const CommandContext& ctx);
json::Json capture_blur(const CommandContext& ctx);

}  // namespace tumbleden
