#pragma once
#include <chrono>
// The drawn windows on GDK and X11: a GdkWindow of its own (no widget, no GTK repaint), drawn
// straight from the caller's pictures with cairo, its events taken before GTK sees them.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/drawn_window.hpp"

namespace tumbleden::shell::gtk {

inline constexpr const char* kDrawnKey = "tumbleden-drawn";

class GtkDrawnWindow final : public DrawnWindow {
 public:
  // gone: once, when the window is destroyed.
  GtkDrawnWindow(const DrawnWindowOptions& options, std::function<void(GtkDrawnWindow*)> gone);
  ~GtkDrawnWindow() override;

  const std::string& label() const override { return label_; }
  bool is_visible() const override { return visible_; }
  void show() override;
  void hide() override;
  void unminimize() override {}
  void set_focus() override {}
  void close() override { destroy(); }
  void destroy() override;
  void set_position(int x, int y) override;
  void set_size(int width, int height) override;
  void set_zoom(double) override {}
  void reload() override {}
  void set_input_shape(const std::optional<std::vector<InputRect>>& rects) override;
  void make_override_redirect() override {}
  void raise() override;
  void on_map(std::function<void()> f) override { map_handlers_.push_back(std::move(f)); }
  void* native_handle() override { return window_; }

  void move_resize(int x, int y, int width, int height) override;
  void draw(const std::vector<Layer>& layers) override;
  void set_bounding_shape(const std::optional<std::vector<InputRect>>& rects) override;
  bool grab_pointer() override;
  void ungrab_pointer() override;
  void on_pointer(std::function<void(const PointerEvent&)> handler) override { handler_ = std::move(handler); }
  std::optional<TextPixels> text_pixels(const TextStyle& style, std::string_view text) override;

  // An event of this window; true when it is taken here.
  bool handle(const GdkEvent* event);

 private:
  void release();
  void paint();
  void shape(int kind, const std::optional<std::vector<InputRect>>& rects);
  void watch_structure(bool on);
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent* event, gpointer data);

  std::string label_;
  std::function<void(GtkDrawnWindow*)> gone_;
  GdkWindow* window_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  int w_ = 1, h_ = 1;
  bool visible_ = false;
  bool grabbed_ = false;
  std::function<void(const PointerEvent&)> handler_;
  std::vector<std::function<void()>> map_handlers_;
  std::vector<Layer> layers_;  // the last drawn, for exposures
  unsigned long painted_ = 0;  // the first request of the last paint: exposures before it are covered
  long structure_mask_ = 0;    // the window's X event mask while it watches its own moves
};

// The drawn window a GdkWindow belongs to; none for GTK's own.
GtkDrawnWindow* drawn_window_of(GdkWindow* window);
std::shared_ptr<const Picture> make_x_picture(const std::uint32_t* argb, int w, int h);
std::unique_ptr<Timer> make_main_timer(std::function<void()> fire);
// Plays the samples to the end through the sound server; blocks, so never on the main thread.
void play_samples(const std::vector<std::int16_t>& samples, int rate);
// A sound-theme event or a sound file through the program's one sound context; blocks until its end,
// at most limit, so never on the main thread.
bool play_theme_event(std::string_view event, std::string_view description, std::chrono::milliseconds limit);
bool play_sound_file(const std::string& path, std::chrono::milliseconds limit);
// Text in the pixel font that ships with the program (the desktop's monospace face without it).
std::optional<TextPixels> text_pixels(const TextStyle& style, std::string_view text);

}  // namespace tumbleden::shell::gtk
