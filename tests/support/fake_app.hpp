/*
 * Plays the display's part in memory: calls made through the shell interfaces change plain fields
 * or append to lists, which a test reads afterwards. A test sets the switches and error strings,
 * hands the app to the code under test, then looks at the copies the accessors return. Main-thread
 * work runs at once on the caller's thread, blocking work too unless it is deferred, and timers
 * wait for the test to fire them. One mutex guards the private records and the window table; most
 * public fields are read and written without it, so they belong to the test's own thread.
 */
#pragma once
// An App that records what the program sent, for tests without a display.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/drawn_window.hpp"

namespace tumbleden::testing {

struct SentEvent {
  std::string to;  // a window label, or "*" for every window
  std::string event;
  std::string payload;
};

// Every window of the fake app can also be drawn into, as the program's drawn windows are.
class FakeWindow final : public shell::DrawnWindow {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  bool is_visible() const override { return visible; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void unminimize() override {}
  void set_focus() override { focused = true; }
  void close() override { closed = true; }
  // The flag is set before the handler runs, so a handler that looks at the window already finds
  // it destroyed.
  void destroy() override {
    destroyed = true;
    if (on_destroy) on_destroy();
  }
  void set_position(int x, int y) override { position = {x, y}; }
  void set_size(int w, int h) override { size = {w, h}; }
  void reload() override { ++reloads; }
  Result<void> set_capture_protection(bool on) override {
    capture_protection.push_back(on);
    return {};
  }
  // No value and an empty list are different requests and are recorded as such. The name also goes
  // into calls, because the separate lists cannot show in what order different methods were used.
  void set_input_shape(const std::optional<std::vector<shell::InputRect>>& rects) override {
    input_shapes.push_back(rects);
    calls.push_back("input_shape");
  }
  void set_size_request(int w, int h) override {
    size_request = {w, h};
    calls.push_back("size_request");
  }
  void make_override_redirect() override {
    override_redirect = true;
    calls.push_back("override_redirect");
  }
  void raise() override { ++raises; }
  void on_map(std::function<void()> f) override {
    map_handlers.push_back(std::move(f));
    calls.push_back("on_map");
  }
  void set_zoom(double z) override {
    zoom = z;
    calls.push_back("zoom");
  }
  void move_resize(int x, int y, int w, int h) override {
    position = {x, y};
    size = {w, h};
  }
  void draw(const std::vector<shell::Layer>& layers) override { drawn.push_back(layers); }
  void set_bounding_shape(const std::optional<std::vector<shell::InputRect>>& rects) override {
    bounding_shapes.push_back(rects);
  }
  // The assignment is also the answer, so a grab succeeds even when the pointer is already
  // grabbed.
  bool grab_pointer() override { return grabbed = true; }
  void ungrab_pointer() override { grabbed = false; }
  void on_pointer(std::function<void(const shell::PointerEvent&)> handler) override { pointer = std::move(handler); }
  // A box of half the font's size per letter, in the text's colour.
  std::optional<shell::TextPixels> text_pixels(const shell::TextStyle& style, std::string_view text) override {
    shell::TextPixels t;
    // Four one-byte letters at 12 px give 4 × 12 / 2 = 24 pixels. The size is in bytes, so a
    // letter of several UTF-8 bytes counts more than once, and empty text still gets a box one
    // pixel wide.
    t.width = std::max(1, static_cast<int>(text.size() * style.font_px / 2));
    t.height = std::max(1, static_cast<int>(style.font_px));
    // The top byte makes each pixel opaque. Widening the width first keeps the product out of int
    // arithmetic.
    t.argb.assign(std::size_t(t.width) * t.height, 0xff000000u | style.colour);
    return t;
  }
  // What the display does when it maps the window.
  void map() {
    // Handlers run in the order they were added and stay registered, so a second map runs them
    // again.
    for (auto& f : map_handlers) f();
  }
  void* native_handle() override { return nullptr; }

  std::vector<std::vector<shell::Layer>> drawn;                              // every draw, in order
  std::vector<std::optional<std::vector<shell::InputRect>>> bounding_shapes;  // every request, in order
  bool grabbed = false;
  std::function<void(const shell::PointerEvent&)> pointer;

  std::pair<int, int> position{0, 0};
  std::pair<int, int> size{0, 0};
  double zoom = 1.0;
  int reloads = 0;
  std::vector<bool> capture_protection;                                    // every request, in order
  std::vector<std::optional<std::vector<shell::InputRect>>> input_shapes;  // every request, in order
  // A pair of -1 means that no size was requested.
  std::pair<int, int> size_request{-1, -1};
  bool override_redirect = false;
  int raises = 0;
  std::vector<std::function<void()>> map_handlers;
  std::function<void()> on_destroy;  // what the display does when the window goes
  std::vector<std::string> calls;    // the window-layer calls, in order

  bool visible = false;
  bool focused = false;
  bool closed = false;
  bool destroyed = false;

 private:
  std::string label_;
};

// Copies the pixels when it is made, so the caller may free or reuse its buffer afterwards. The
// buffer must hold w × h values, row padding not included.
struct FakePicture final : shell::Picture {
  FakePicture(const std::uint32_t* argb, int w, int h) : w(w), h(h), pixels(argb, argb + std::size_t(w) * h) {}
  int width() const override { return w; }
  int height() const override { return h; }
  int w, h;
  std::vector<std::uint32_t> pixels;
};

// Fires only when the test says; remembers the delay it was last armed with.
struct FakeTimer final : shell::Timer {
  // The callback is public so that the test can call it directly. Calling it does not clear the
  // armed delay; only disarm does that, while arms keeps counting across both.
  explicit FakeTimer(std::function<void()> f) : fire(std::move(f)) {}
  void arm(double delay_ms) override {
    armed = delay_ms;
    ++arms;
  }
  void disarm() override { armed.reset(); }
  std::function<void()> fire;
  std::optional<double> armed;
  int arms = 0;
};

class FakeApp : public shell::App {
 public:
  // The label is not checked against the window table, so an event to a window that does not exist
  // is recorded too.
  void emit_to(std::string_view label, std::string_view event, std::string payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(label), std::string(event), std::move(payload)});
  }
  void emit_all(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({"*", std::string(event), std::move(payload)});
  }
  std::shared_ptr<shell::Window> window(std::string_view label) override {
    std::lock_guard lock(mu_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  // The table is a sorted map, so the labels come out in alphabetical order, not in the order of
  // creation.
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& [l, w] : windows_) out.push_back(l);
    return out;
  }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override {
    if (!create_error.empty()) return make_error(create_error);
    // Both the lookup here and add_window below lock mu_ themselves. The mutex is not recursive,
    // so this method may take it only after they have returned.
    if (window(options.label)) return make_error("a window labelled " + options.label + " already exists");
    auto w = add_window(options.label);
    w->visible = options.visible;
    std::lock_guard lock(mu_);
    // Only successful requests get this far; a refused one leaves no record.
    created.push_back(options);
    return std::shared_ptr<shell::Window>(w);
  }
  Result<std::shared_ptr<shell::DrawnWindow>> create_drawn_window(const shell::DrawnWindowOptions& options) override {
    if (!create_error.empty()) return make_error(create_error);
    if (window(options.label)) return make_error("a window labelled " + options.label + " already exists");
    auto w = add_window(options.label);
    // Position and size come from the options, but the window starts hidden until show is called.
    w->position = {options.x, options.y};
    w->size = {options.width, options.height};
    std::lock_guard lock(mu_);
    drawn_created.push_back(options);
    return std::shared_ptr<shell::DrawnWindow>(w);
  }
  std::shared_ptr<const shell::Picture> make_picture(const std::uint32_t* argb, int w, int h) override {
    ++pictures_made;
    return std::make_shared<FakePicture>(argb, w, h);
  }
  std::unique_ptr<shell::Timer> make_timer(std::function<void()> fire) override {
    auto t = std::make_unique<FakeTimer>(std::move(fire));
    // Keeps a plain pointer beside the owner's unique_ptr so that the test can fire the timer. The
    // entry is not removed when the owner drops the timer, so use it only while the owner still
    // holds it.
    timers.push_back(t.get());
    return t;
  }
  // The work has finished by the time this returns true. Once the loop is closed it is dropped
  // without running, and false tells the caller so.
  bool run_on_main(std::function<void()> f) override {
    if (main_closed) return false;
    f();
    return true;
  }
  // Callers run as on the main thread, except once it has closed: then they are on another one.
  bool on_main_thread() const override { return !main_closed; }
  void spawn_blocking(std::function<void()> f) override {
    // Without deferral the work runs here, before the caller goes on, and with mu_ free so that it
    // can use the app.
    if (!defer_blocking) return f();
    std::lock_guard lock(mu_);
    deferred_.push_back(std::move(f));
  }
  std::size_t deferred_count() {
    std::lock_guard lock(mu_);
    return deferred_.size();
  }
  // With defer_blocking set, blocking work waits here until the test runs it.
  void run_deferred() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mu_);
      // The list is taken out under the lock and run without it, since the work may emit events or
      // defer more. Anything deferred meanwhile lands in the emptied list and waits for the next
      // run_deferred.
      work.swap(deferred_);
    }
    for (auto& f : work) f();
  }
  std::shared_ptr<shell::Channel> channel(std::string_view window, std::uint64_t id) override {
    // The view may not outlive this call, so the channel's callback keeps its own copy of the
    // label. It also holds a plain pointer to the app, which must therefore outlive the channel.
    std::string label(window);
    return std::make_shared<shell::Channel>(label, id, [this, label, id](std::string data) {
      std::lock_guard lock(mu_);
      channel_posts_.push_back({label, std::to_string(id), std::move(data)});
    });
  }
  std::vector<SentEvent> channel_posts() {
    std::lock_guard lock(mu_);
    return channel_posts_;
  }
  Result<void> show_notification(const shell::Notification& n) override {
    std::lock_guard lock(mu_);
    // A refused notification is not recorded, so the list holds just those that were accepted.
    if (!notification_error.empty()) return make_error(notification_error);
    notifications_.push_back(n);
    return {};
  }
  Result<void> open_url(std::string_view url) override {
    std::lock_guard lock(mu_);
    if (!opener_error.empty()) return make_error(opener_error);
    opened_.emplace_back(url);
    return {};
  }
  Result<void> open_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mu_);
    if (!opener_error.empty()) return make_error(opener_error);
    opened_.push_back(folder.string());
    return {};
  }
  void reveal_items(std::vector<std::filesystem::path> items, std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lock(mu_);
      // The items are recorded even when opener_error makes the reveal fail, unlike open_url and
      // open_folder, which record only successes.
      for (auto& item : items) revealed_.push_back(item.string());
    }
    // The answer comes before this method returns and outside the lock, so the callback may call
    // back into the app.
    done(opener_error.empty() ? Result<void>() : Result<void>(make_error(opener_error)));
  }
  // Items handed to the opener's reveal, in order.
  std::vector<std::string> revealed() {
    std::lock_guard lock(mu_);
    return revealed_;
  }
  // Addresses and folders handed to the opener, in order.
  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  void set_theme(shell::WindowTheme theme) override { themes.push_back(theme); }
  std::vector<shell::Monitor> monitors() override {
    // Counted so that a test can tell a fresh query from a cached answer.
    ++monitor_queries;
    return monitor_list;
  }
  std::optional<shell::Monitor> primary_monitor() override { return primary; }
  std::optional<double> screen_resolution() override { return resolution; }
  std::optional<std::pair<double, double>> pointer_position() override {
    std::lock_guard lock(mu_);
    ++pointer_queries;
    return pointer;
  }
  // Shares the lock with pointer_position, so the pointer can be moved while another thread reads
  // it. Writing the field directly skips that protection.
  void set_pointer(std::optional<std::pair<double, double>> p) {
    std::lock_guard lock(mu_);
    pointer = p;
  }
  shell::EngineVersion web_engine_version() const override { return engine; }
  // Records the code and returns, so the code after an exit call still runs in a test. The initial
  // -1 means that exit was not called.
  void exit(int code) override { exit_code = code; }
  void restart(std::string program) override {
    std::lock_guard lock(mu_);
    restarted = true;
    restarted_into = std::move(program);
  }

  // Puts a window under the label, replacing one that is already there; the create methods check
  // for duplicates before they come here. The caller gets the fake type back, while the table
  // keeps it as a plain Window.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    // Read when the window is added, so setting destroy_removes later does not affect existing
    // windows.
    if (destroy_removes)
      w->on_destroy = [this, label, raw = w.get()] {
        std::lock_guard lock(mu_);
        // Compares the pointer as well as the label, so destroying a replaced window does not
        // remove its successor. The handler holds a raw pointer because a shared one stored in the
        // window itself would keep it alive for good.
        if (auto it = windows_.find(label); it != windows_.end() && it->second.get() == raw) windows_.erase(it);
      };
    std::lock_guard lock(mu_);
    windows_[label] = w;
    return w;
  }
  std::vector<SentEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<SentEvent> events_named(const std::string& name) {
    std::vector<SentEvent> out;
    // Works on the copy from events, which does the locking; taking mu_ here as well would
    // deadlock.
    for (auto& e : events())
      if (e.event == name) out.push_back(e);
    return out;
  }
  std::vector<shell::Notification> notifications() {
    std::lock_guard lock(mu_);
    return notifications_;
  }
  // Forgets events and notifications only. Opened and revealed items, channel posts, windows and
  // counters carry on from before.
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    notifications_.clear();
  }

  bool defer_blocking = false;
  bool destroy_removes = false;  // destroyed windows leave the app, as on a display
  std::string notification_error;
  std::string opener_error;
  std::vector<shell::WindowTheme> themes;  // every request, in order
  int exit_code = -1;
  bool restarted = false;
  std::string restarted_into;
  std::vector<shell::WindowOptions> created;
  std::vector<shell::DrawnWindowOptions> drawn_created;
  std::vector<FakeTimer*> timers;  // owned by whoever asked for them
  int pictures_made = 0;
  bool main_closed = false;  // the event loop has ended: nothing handed to it runs
  // Applies to drawn windows as well, and is tested before the duplicate label.
  std::string create_error;  // when set, create_window fails with it
  std::vector<shell::Monitor> monitor_list;
  std::optional<shell::Monitor> primary;
  int monitor_queries = 0;
  std::optional<double> resolution = 96.0;
  std::optional<std::pair<double, double>> pointer;  // physical pixels; none: cannot be read
  int pointer_queries = 0;
  shell::EngineVersion engine{2, 50, 0};

 private:
  std::mutex mu_;
  std::vector<SentEvent> events_;
  std::vector<shell::Notification> notifications_;
  std::vector<std::string> opened_;
  std::vector<std::string> revealed_;
  std::vector<std::function<void()>> deferred_;
  std::vector<SentEvent> channel_posts_;  // "to" is the window, "event" the channel id
  std::map<std::string, std::shared_ptr<shell::Window>> windows_;
};

}  // namespace tumbleden::testing
