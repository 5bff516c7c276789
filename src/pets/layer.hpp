#pragma once
// What the pets need of the desktop's window layer beyond the shell: the input overlay of Wayland
// sessions, the compositor and screen-resolution signals, and a job run after the current signal.
// The GTK implementation is linux_window_layer (pets/linux.hpp); tests give their own.
#include <functional>
#include <optional>
#include <vector>

#include "pets/cursor_pass.hpp"

namespace tumbleden::pets {

struct WindowLayer {
  // Main thread. An empty list hides the overlay.
  std::function<void(const std::vector<OverlayRect>&)> apply_overlay;
  // Main thread: calls back now and at every change with whether the screen is composited;
  // false without a screen.
  std::function<bool(std::function<void(bool composited)>)> watch_composited;
  // Main thread: calls back at every change of the screen's resolution (dpi; none when unset);
  // false without a screen.
  std::function<bool(std::function<void(std::optional<double> dpi)>)> watch_resolution;
  // Main thread: runs the job once the signals being handled now are done.
  std::function<void(std::function<void()>)> later;
};

}  // namespace tumbleden::pets
