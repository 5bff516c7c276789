#pragma once
// The program's handle on the window shell. No GTK types: the core and its tests see only this.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "shell/ipc.hpp"

namespace tumbleden::shell {

// How a window is made. Sizes and positions are logical pixels.
struct WindowOptions {
  std::string label;
  std::string url;  // the page, relative to the app origin ("index.html?canvas2d=1")
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> position;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;  // window and web view without a background
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focusable = true;
  bool all_workspaces = false;
  bool visible = true;  // false: built hidden
  bool utility = false;
  std::string related_to;  // a window whose web process this one shares (pet windows share one)
  bool file_drop = false;  // files dragged onto the page arrive as "shell:drag-*" events with their paths
  // A window the program shows now and then (a capture box, a card): while hidden it does not count
  // as open, so closing the last other window still asks to exit.
  bool companion = false;
};

// A rectangle of a window's input shape, in window coordinates (logical pixels).
struct InputRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const InputRect&) const = default;
};

// One native window hosting a page, known by its label ("manager", "pet-1a2b3c4d", ...).
// Window calls belong on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool is_visible() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  // Asks to close; the window-event hook may refuse it.
  virtual void close() = 0;
  virtual void destroy() = 0;
  virtual void set_position(int x, int y) = 0;
  virtual void set_size(int width, int height) = 0;
  virtual void set_zoom(double zoom) = 0;
  virtual void reload() = 0;
  // Keeps the window out of screen sharing and recordings where the desktop offers that.
  virtual Result<void> set_capture_protection(bool on) {
    return make_error("screen-capture protection is not available");
  }
  // The region that takes pointer input; clicks elsewhere reach what lies below. None: the whole
  // window takes input; an empty list: none of it does.
  virtual void set_input_shape(const std::optional<std::vector<InputRect>>& rects) {}
  // The smallest size the window may be given, logical pixels.
  virtual void set_size_request(int width, int height) {}
  // Realises the window and marks it override-redirect: the window manager never frames, places,
  // stacks or lists it, and compositors draw no shadow around it. Called before it is first shown.
  virtual void make_override_redirect() {}
  // Puts the window above its siblings; override-redirect windows are not kept there by anyone else.
  virtual void raise() {}
  // Runs f on the main thread each time the window is mapped.
  virtual void on_map(std::function<void()> f) {}
  // The GtkWindow*, for the Linux window layer; nullptr in fakes.
  virtual void* native_handle() = 0;
};

// One monitor as the display reports it, in physical pixels (its logical size times its scale).
struct Monitor {
  double x = 0, y = 0, width = 0, height = 0;
  double work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // the part panels and docks leave free
  double scale = 1;
  bool operator==(const Monitor&) const = default;
};

struct EngineVersion {
  unsigned major = 0, minor = 0, micro = 0;
};

// The colour scheme every window is drawn in; System follows the desktop.
enum class WindowTheme { System, Light, Dark };

struct Notification {
  std::string title;
  std::string body;
  std::string sound;  // a freedesktop sound name, or empty
  // When set, hears on the main thread the service's answer: the notification's id, or why it was refused.
  std::function<void(Result<std::uint32_t> answer)> answered;
};

class DrawnWindow;
struct DrawnWindowOptions;

// Premultiplied ARGB pixels kept by the display, so drawing one is a copy on the display's side.
class Picture {
 public:
  virtual ~Picture() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// A one-shot timer on the main loop.
class Timer {
 public:
  virtual ~Timer() = default;
  // Fires once, delay_ms from now (rounded up to whole milliseconds); arming again moves it.
  virtual void arm(double delay_ms) = 0;
  virtual void disarm() = 0;
};

class App {
 public:
  virtual ~App() = default;

  // Events: the payload is one JSON value, already serialised compactly. Never blocks, never fails
  // its caller: a send that cannot be made is dropped.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload) = 0;
  virtual void emit_all(std::string_view event, std::string payload) = 0;

  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Makes a window; main thread only. Fails when the label is taken.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  // A window the program draws itself (shell/drawn_window.hpp), known by its label like the others;
  // main thread only.
  virtual Result<std::shared_ptr<DrawnWindow>> create_drawn_window(const DrawnWindowOptions& options) {
    return make_error("drawn windows are not available");
  }
  // Premultiplied ARGB pixels, w × h, rows of w words, handed to the display; none without one.
  virtual std::shared_ptr<const Picture> make_picture(const std::uint32_t* argb, int width, int height) {
    return nullptr;
  }
  // A timer on the main loop calling fire; none without one. Main thread only.
  virtual std::unique_ptr<Timer> make_timer(std::function<void()> fire) { return nullptr; }
  // Plays mono 16-bit samples at rate per second, off the main thread; silent where there is no
  // audio.
  virtual void play_sound(std::vector<std::int16_t> samples, int rate) {}
  // Plays an event of the desktop's sound theme, or a sound file, on the calling thread and waits
  // for its end, at most `limit`, then cancels it. True only when it played to the end.
  virtual bool play_theme_event(std::string_view event, std::string_view description,
                                std::chrono::milliseconds limit) {
    return false;
  }
  virtual bool play_sound_file(const std::string& path, std::chrono::milliseconds limit) { return false; }

  // Runs f on the main thread; from the main thread itself it runs at once. False when the event
  // loop has ended: f is dropped and never runs.
  virtual bool run_on_main(std::function<void()> f) = 0;
  // Runs f on the main thread and waits for it; inline on the main thread. False, without waiting,
  // when f could not be handed over.
  bool run_on_main_sync(std::function<void()> f);
  virtual bool on_main_thread() const = 0;

  // Runs blocking work (files, network) off the main thread, on a bounded pool.
  virtual void spawn_blocking(std::function<void()> f) = 0;

  // A push channel to a page, from the reference its init command carried.
  virtual std::shared_ptr<Channel> channel(std::string_view window, std::uint64_t callback_id) = 0;

  // Main thread only.
  virtual void set_theme(WindowTheme theme) {}

  // The display's monitors in the order it reports them, and its primary monitor when it names one.
  // Main thread only.
  virtual std::vector<Monitor> monitors() { return {}; }
  virtual std::optional<Monitor> primary_monitor() { return std::nullopt; }
  // The pointer's position on the whole desktop in physical pixels; none when it cannot be read.
  // Main thread only.
  virtual std::optional<std::pair<double, double>> pointer_position() { return std::nullopt; }
  // The screen's font resolution in dots per inch as it reports it (0 or less when unset); none
  // without a screen. Main thread only.
  virtual std::optional<double> screen_resolution() { return std::nullopt; }
  // The web engine library the program runs with.
  virtual EngineVersion web_engine_version() const { return {}; }

  // Shows a desktop notification without waiting for the desktop to display it.
  virtual Result<void> show_notification(const Notification& n) = 0;

  // The opener: a web or mail address with the desktop's default handler, an existing folder with
  // its file manager. Neither waits for the handler.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
  // Shows each item (an absolute path) selected in its folder in the user's file manager. Never
  // waits: `done` gets the outcome, or the opener's text for why it failed, on the main thread.
  virtual void reveal_items(std::vector<std::filesystem::path> items, std::function<void(Result<void>)> done) {
    done(make_error("showing files in their folder is not available"));
  }

  // Asks the event loop to end with this exit code; restart then runs this program file (an absolute
  // path: an update's new file) in the same process, with the same arguments.
  virtual void exit(int code) = 0;
  virtual void restart(std::string program) = 0;

  // Managed state by type: the first value registered for a type stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mu_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(state_mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex state_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tumbleden::shell
