#pragma once
// Windows the program draws itself, without a web view: small see-through windows over the
// desktop that take input only where their shape says, drawn from the app's pictures.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tumbleden::shell {

// One picture placed in a window: its top-left corner at (x, y), mirrored about its own middle,
// turned by tilt radians about (pivot_x, pivot_y) in window pixels. Without a picture, a w × h
// box of one colour at (x, y).
struct Layer {
  std::shared_ptr<const Picture> picture;
  double x = 0, y = 0;
  bool mirrored = false;
  double tilt = 0, pivot_x = 0, pivot_y = 0;
  bool smooth = false;  // filtered when turned; pixel art is drawn with its pixels kept
  double alpha = 1;
  double w = 0, h = 0;
  std::uint32_t colour = 0;  // 0xRRGGBB
};

// Text in the program's pixel font, drawn without smoothing, with an outline around it.
struct TextStyle {
  double font_px = 8;
  std::uint32_t colour = 0, outline = 0;  // 0xRRGGBB
  double outline_px = 0;                  // 0: none
  double max_width = 0;                   // the text shrinks to fit it (to 7 pixels at least); 0: any width
};
// Premultiplied ARGB, rows of width words.
struct TextPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

struct PointerEvent {
  enum class Kind { Press, Release, Motion, Enter, Leave, Scroll };
  Kind kind = Kind::Motion;
  int button = 0;                      // Press and Release: 1 left, 2 middle, 3 right
  double x = 0, y = 0;                 // in the window, logical pixels
  double root_x = 0, root_y = 0;       // on the screen, logical pixels
  double scroll = 0;                   // Scroll: positive down, one notch 1
  bool ctrl = false, alt = false;
  double time_ms = 0;                  // the display's time stamp
};

struct DrawnWindowOptions {
  std::string label;
  std::string title;
  int x = 0, y = 0, width = 1, height = 1;
};

// Override-redirect, above other windows, undecorated, never focused, with an alpha channel where
// the display has one. Built hidden; main thread only, like every window.
class DrawnWindow : public Window {
 public:
  // Moves and sizes at once; a move alone draws nothing again.
  virtual void move_resize(int x, int y, int width, int height) = 0;
  // Clears the whole window, then draws the layers in order.
  virtual void draw(const std::vector<Layer>& layers) = 0;
  // The window's outline: pixels outside it are not the window's at all (no black box where no
  // compositor blends the alpha). None: the whole rectangle. The pixels it adds show what the
  // next draw puts there, so it is set just before one.
  virtual void set_bounding_shape(const std::optional<std::vector<InputRect>>& rects) = 0;
  // Every pointer event goes to this window until ungrabbed (a fast drag never loses it).
  virtual bool grab_pointer() = 0;
  virtual void ungrab_pointer() = 0;
  virtual void on_pointer(std::function<void(const PointerEvent&)> handler) = 0;
  // The pixels of a text as this window would draw it; none without a display.
  virtual std::optional<TextPixels> text_pixels(const TextStyle& style, std::string_view text) { return std::nullopt; }
};

}  // namespace tumbleden::shell
