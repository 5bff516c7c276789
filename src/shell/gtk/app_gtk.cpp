// The window shell on GTK 3 and WebKitGTK 4.1: windows with web views, the command bridge, events,
// push channels and custom schemes. Everything that touches GTK runs on the main thread.
#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "shell/gtk/drawn_window.hpp"
#include "shell/gtk/main_thread.hpp"
#include "base/log.hpp"
#include "shell/menu.hpp"
#include "shell/menu_json.hpp"
#include "shell/notifications.hpp"
#include "shell/opener.hpp"
#include "shell/shell.hpp"

namespace tumbleden::shell {
namespace {

// Runs the GTK main loop and carries calls, events and file drops between web pages and the
// program. A page's message passes the checks of GtkApp::on_message and ends in shell_command or
// the program's command hook; its answer returns to the main thread. Pool workers run blocking
// tasks and scheme handlers and hand results over through run_on_main. Two maps under windows_mu_
// keep the windows alive until their destroy callbacks take them out. GtkApp::run opens the
// display and creates the web context before the setup hook, because create_window needs both.
constexpr std::string_view kTarget = "tumbleden_shell";
constexpr const char* kHandlerName = "tumbleden";
// Calls whose answer the page does not wait for: one message to the program and none back.
constexpr const char* kPostHandlerName = "tumbleden_post";

// A fixed set of workers for blocking work and scheme requests.
class Pool {
 public:
  // The threads start in the constructor's body, when every member, stop_ included, has already
  // been initialised.
  explicit Pool(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  // Tasks still queued are finished first, because run leaves only when stop_ is set and the queue
  // is empty. The joins therefore wait for the longest task, and a task must not destroy its own
  // pool: the worker would join itself.
  ~Pool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void spawn(std::function<void()> f) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(f));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_ && queue_.empty()) return;
        // The task is moved out under the lock but runs after it is released, so a long task holds
        // up neither spawn nor the other workers.
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      // An exception leaving a thread's function would end the whole process, so a failed task is
      // logged and the worker goes on to the next.
      try {
        f();
      } catch (const std::exception& e) {
        log::error(kTarget, "blocking task failed: {}", e.what());
      }
    }
  }
  // Guards queue_ and stop_. The list of workers is touched only by the constructor and the
  // destructor.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stop_ = false;
};

class GtkApp;

// GDK 3 reports application pixels (already divided by the monitor's scale); the shell hands on
// physical ones.
Monitor describe_monitor(GdkMonitor* m) {
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  // At scale 2, a monitor GDK reports as 1920 x 1080 at x = 1920 is handed on as 3840 x 2160 at x
  // = 3840.
  const double s = std::max(gdk_monitor_get_scale_factor(m), 1);
  return Monitor{g.x * s, g.y * s, g.width * s, g.height * s, w.x * s, w.y * s, w.width * s, w.height * s, s};
}

// event_id is the number a page later unlistens with; callback names the function inside the page
// that receives the event.
struct Listener {
  std::uint64_t event_id;
  std::uint64_t callback;
};

// The object can outlive its GTK widgets: whoever holds a shared pointer keeps it after the window
// is gone. window_ and view_ are borrowed from GTK, null until create_window fills them and again
// after window_destroyed, so the methods test them and do nothing without them.
class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkApp* app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
  void show() override {
    if (window_) gtk_widget_show_all(GTK_WIDGET(window_));
  }
  void hide() override;
  void unminimize() override {
    if (window_) gtk_window_deiconify(window_);
  }
  void set_focus() override {
    if (window_) gtk_window_present(window_);
  }
  void close() override;
  void destroy() override {
    // This emits the destroy signal, which reaches window_destroyed and clears window_; a second
    // call then does nothing. Unlike close, it does not ask the window_event hook first.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }
  void set_position(int x, int y) override {
    // X coordinates are 16 bits wide: a larger value would wrap around onto the screen.
    if (window_) gtk_window_move(window_, std::clamp(x, -32768, 32767), std::clamp(y, -32768, 32767));
  }
  void set_size(int w, int h) override {
    if (window_) gtk_window_resize(window_, w, h);
  }
  void set_zoom(double z) override {
    if (view_) webkit_web_view_set_zoom_level(view_, z);
  }
  void reload() override {
    if (view_) webkit_web_view_reload(view_);
  }
  void set_input_shape(const std::optional<std::vector<InputRect>>& rects) override {
    if (!window_) return;
    // No value removes the shape, so the whole window takes input again. An empty list is
    // different: it gives an empty region, and every click falls through to what lies behind.
    if (!rects) {
      gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
      return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const InputRect& r : *rects) {
      cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
      cairo_region_union_rectangle(region, &rect);
    }
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), region);
    cairo_region_destroy(region);
  }
  void set_size_request(int w, int h) override {
    if (window_) gtk_widget_set_size_request(GTK_WIDGET(window_), w, h);
  }
  void make_override_redirect() override {
    if (!window_) return;
    // The type of a drag image: compositors that draw shadows around windows leave these bare, so a
    // see-through window shows no box around what it draws.
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DND);
    // The flag sits on the GdkWindow, which exists only once the widget is realized. It has to be
    // set before the window is mapped, because that is when a window manager decides whether to
    // manage it.
    gtk_widget_realize(GTK_WIDGET(window_));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_set_override_redirect(gdk, TRUE);
  }
  void raise() override {
    if (!window_) return;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(gdk);
  }
  // Handlers add up and cannot be taken back; on_map_signal runs them in order at each map, not
  // just the first.
  void on_map(std::function<void()> f) override { map_handlers.push_back(std::move(f)); }
  void* native_handle() override { return window_; }

  // The script is started without a callback, so its result and its errors are dropped. Must run
  // on the main thread.
  void evaluate(const std::string& script) {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Whether it keeps the program open: always, or for a companion only while shown.
  bool counts_as_open() const { return !companion || is_visible(); }

  GtkApp* app_;
  std::string label_;
  bool companion = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Listeners by event name, filled and emptied by the listen and unlisten commands in
  // shell_command and read by deliver_event.
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  // Calls from this page whose answer has not yet passed through the main thread. It is changed
  // only there, so a plain int is enough.
  int in_flight = 0;
  // Limits a flood to one log line; the next call that fits under the limit clears it.
  bool warned_flood = false;
  bool drag_inside = false;  // a file drag is over the view and its paths were asked for
  // Set between the drop and the arrival of its data, so on_drag_data can tell a drop from the
  // first hover.
  bool drag_dropping = false;
  std::vector<std::function<void()>> map_handlers;
};

class GtkApp final : public App {
 public:
  explicit GtkApp(ShellOptions options) : options_(std::move(options)), pool_(options_.blocking_threads) {}

  // ---- App ---------------------------------------------------------------------------------------

  void emit_to(std::string_view label, std::string_view event, std::string payload) override {
    // The views are copied into strings because the task may run after the caller's buffers are
    // gone. The window is looked up when the task runs, so an event for a window destroyed
    // meanwhile is dropped.
    run_on_main([this, label = std::string(label), event = std::string(event), payload = std::move(payload)] {
      if (auto w = find(label)) deliver_event(*w, event, payload);
    });
  }
  void emit_all(std::string_view event, std::string payload) override {
    run_on_main([this, event = std::string(event), payload = std::move(payload)] {
      for (auto& w : all_windows()) deliver_event(*w, event, payload);
    });
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    // The two lookups lock one after the other; windows_mu_ is not recursive and must not be held
    // around either.
    if (auto w = find(label)) return w;
    return find_drawn(label);
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(windows_mu_);
    std::vector<std::string> out;
    for (auto& [label, w] : windows_) out.push_back(label);
    for (auto& [label, w] : drawn_) out.push_back(label);
    return out;
  }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& o) override;
  Result<std::shared_ptr<DrawnWindow>> create_drawn_window(const DrawnWindowOptions& o) override {
    if (!on_main_thread()) return make_error("windows are made on the main thread");
    // window() searches both maps, so a drawn window cannot take the label of a web window or of
    // another drawn one.
    if (window(o.label)) return make_error(fmt::format("a window labelled {} already exists", o.label));
    auto w = std::make_shared<gtk::GtkDrawnWindow>(o, [this](gtk::GtkDrawnWindow* gone) { drawn_destroyed(gone); });
    {
      std::lock_guard lock(windows_mu_);
      drawn_[o.label] = w;
    }
    return std::shared_ptr<DrawnWindow>(w);
  }
  std::shared_ptr<const Picture> make_picture(const std::uint32_t* argb, int width, int height) override {
    return gtk::make_x_picture(argb, width, height);
  }
  std::unique_ptr<Timer> make_timer(std::function<void()> fire) override {
    return gtk::make_main_timer(std::move(fire));
  }
  void play_sound(std::vector<std::int16_t> samples, int rate) override {
    pool_.spawn([samples = std::move(samples), rate] { gtk::play_samples(samples, rate); });
  }
  bool play_theme_event(std::string_view event, std::string_view description,
                        std::chrono::milliseconds limit) override {
    return gtk::play_theme_event(event, description, limit);
  }
  bool play_sound_file(const std::string& path, std::chrono::milliseconds limit) override {
    return gtk::play_sound_file(path, limit);
  }
  // On the main thread the task runs before the call returns; from other threads it is queued. A
  // true result there means queued, not done.
  bool run_on_main(std::function<void()> f) override {
    if (on_main_thread()) {
      f();
      return true;
    }
    // Once the loop has ended nothing would run the idle source, so the task is refused and the
    // caller learns it from the false result.
    if (ended_.load()) return false;
    // An idle source, not g_main_context_invoke: that runs the task on the calling thread
    // whenever the main thread is between iterations and the context is free to take.
    auto* heap = new std::function<void()>(std::move(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          // One run only. The heap copy is freed by the source's destroy callback, which also
          // covers a source that is removed without having run.
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return true;
  }
  bool on_main_thread() const override { return gtk::is_main_thread(); }
  void spawn_blocking(std::function<void()> f) override { pool_.spawn(std::move(f)); }
  std::shared_ptr<Channel> channel(std::string_view window, std::uint64_t callback_id) override {
    std::string label(window);
    // The label is captured instead of the window, so a channel neither keeps a closed window
    // alive nor points at one that is gone. The data is pasted into a script as it stands and must
    // therefore already be JSON text.
    return std::make_shared<Channel>(label, callback_id, [this, label, callback_id](std::string data) {
      run_on_main([this, label, callback_id, data = std::move(data)] {
        if (auto w = find(label))
          w->evaluate(
              fmt::format("window.__tumbleden_callback&&window.__tumbleden_callback({},{})", callback_id, data));
      });
    });
  }
  Result<void> show_notification(const Notification& n) override;
  Result<void> open_url(std::string_view url) override { return shell::open_url(url); }
  Result<void> open_folder(const std::filesystem::path& folder) override { return shell::open_folder(folder); }
  void reveal_items(std::vector<std::filesystem::path> items, std::function<void(Result<void>)> done) override {
    // The bus calls answer on the main loop of the thread that made them.
    run_on_main(
        [items = std::move(items), done = std::move(done)]() mutable { shell::reveal_items(items, std::move(done)); });
  }
  void set_theme(WindowTheme theme) override {
    GtkSettings* settings = gtk_settings_get_default();
    // Without a display there are no settings, and the call has no effect.
    if (!settings) return;
    // The web views follow GTK's dark preference; reset hands it back to the desktop's own value.
    if (theme == WindowTheme::System)
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    else
      g_object_set(settings, "gtk-application-prefer-dark-theme", static_cast<gboolean>(theme == WindowTheme::Dark),
                   nullptr);
  }
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(describe_monitor(m));
    return out;
  }
  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m) return std::nullopt;
    return describe_monitor(m);
  }
  std::optional<std::pair<double, double>> pointer_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    GdkScreen* screen = nullptr;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    if (!screen) return std::nullopt;
    // GDK 3 answers in application pixels, already divided by the scale: handed on physical, like
    // the monitors, so the program divides exactly once.
    GdkWindow* root = gdk_screen_get_root_window(screen);
    const double s = root ? std::max(gdk_window_get_scale_factor(root), 1) : 1;
    // With a scale of 2, GDK's (960, 540) leaves as (1920, 1080).
    return std::pair{x * s, y * s};
  }
  std::optional<double> screen_resolution() override {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return std::nullopt;
    return gdk_screen_get_resolution(screen);
  }
  EngineVersion web_engine_version() const override {
    return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
  }
  void exit(int code) override {
    run_on_main([this, code] { request_exit(code); });
  }
  void restart(std::string program) override {
    run_on_main([this, program = std::move(program)] {
      // Both fields are set before the exit request because run reads them after the loop has
      // ended; the new program starts only after the Exit event was handed out.
      restart_into_ = program;
      restart_ = true;
      request_exit(0);
    });
  }

  // ---- running -----------------------------------------------------------------------------------

  int run(int argc, char** argv);

  // Returns shared ownership, so the window object stays valid after the lock is released even
  // when it is destroyed a moment later.
  std::shared_ptr<GtkWindowImpl> find(std::string_view label) {
    std::lock_guard lock(windows_mu_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<gtk::GtkDrawnWindow> find_drawn(std::string_view label) {
    std::lock_guard lock(windows_mu_);
    auto it = drawn_.find(std::string(label));
    return it == drawn_.end() ? nullptr : it->second;
  }
  // A copy of the list, so the caller can destroy windows while walking it: each destruction
  // erases from the map and takes the lock again.
  std::vector<std::shared_ptr<gtk::GtkDrawnWindow>> all_drawn() {
    std::lock_guard lock(windows_mu_);
    std::vector<std::shared_ptr<gtk::GtkDrawnWindow>> out;
    for (auto& [l, w] : drawn_) out.push_back(w);
    return out;
  }
  void drawn_destroyed(gtk::GtkDrawnWindow* w) {
    std::shared_ptr<gtk::GtkDrawnWindow> keep;
    {
      std::lock_guard lock(windows_mu_);
      auto it = drawn_.find(w->label());
      // The pointer is compared as well as the label, so a late report cannot remove another
      // window that has taken the same label.
      if (it == drawn_.end() || it->second.get() != w) return;
      keep = it->second;
      drawn_.erase(it);
    }
    // The hook runs outside the lock, since it may ask for windows and would otherwise deadlock.
    // keep holds the object until the function returns, although the map has let go of it.
    window_event(*w, WindowEventKind::Destroyed, nullptr);
    exit_when_none_open();
  }
  std::vector<std::shared_ptr<GtkWindowImpl>> all_windows() {
    std::lock_guard lock(windows_mu_);
    std::vector<std::shared_ptr<GtkWindowImpl>> out;
    for (auto& [l, w] : windows_) out.push_back(w);
    return out;
  }

  // Every orderly end passes through here: exit, restart, signals and the last window closing. The
  // code is empty only in the last case and then becomes 0.
  void request_exit(std::optional<int> code) {
    RunEvent ev{RunEventKind::ExitRequested, code};
    if (options_.run_event) options_.run_event(*this, ev);
    // A hook that sets prevent leaves the loop running and exit_code_ untouched.
    if (ev.prevent) return;
    exit_code_ = code.value_or(0);
    gtk_main_quit();
  }

  void page_gone(GtkWindowImpl& w, PageGone gone) {
    // Kept alive through the handler, which may destroy the window.
    std::shared_ptr<GtkWindowImpl> keep = find(w.label_);
    // A report from a window that the map no longer holds, or whose label belongs to another one
    // now, is not passed on.
    if (keep.get() == &w && options_.page_gone) options_.page_gone(*this, w, gone);
  }

  // prevent is null for events that cannot be refused, such as Destroyed; whatever the hook sets
  // there is ignored.
  void window_event(Window& w, WindowEventKind kind, bool* prevent) {
    WindowEvent ev{kind};
    if (options_.window_event) options_.window_event(*this, w, ev);
    if (prevent) *prevent = ev.prevent;
  }

  void window_destroyed(GtkWindowImpl* w) {
    std::shared_ptr<GtkWindowImpl> keep;
    {
      std::lock_guard lock(windows_mu_);
      auto it = windows_.find(w->label_);
      if (it == windows_.end() || it->second.get() != w) return;
      // Holds the object through the hook below. The map may have had the last reference, and the
      // raw pointer w would dangle after the erase.
      keep = it->second;
      windows_.erase(it);
    }
    // Cleared before the hook runs, so a hook that calls methods on the dying window reaches their
    // null checks and not a widget being torn down.
    w->window_ = nullptr;
    w->view_ = nullptr;
    window_event(*w, WindowEventKind::Destroyed, nullptr);
    exit_when_none_open();
  }

  // The last window that counts as open has gone: the program asks to exit, which the run hook may
  // refuse (a tray icon to come back through).
  void exit_when_none_open() {
    // running_ is false before the loop starts and again when run destroys the remaining windows,
    // so neither phase asks for another exit.
    if (!running_) return;
    for (auto& w : all_windows())
      if (w->counts_as_open()) return;
    // A drawn window counts as open while it is there.
    {
      std::lock_guard lock(windows_mu_);
      if (!drawn_.empty()) return;
    }
    request_exit(std::nullopt);
  }

  // The event name is encoded as JSON, while payload is pasted in and must already be JSON. For a
  // listener with event_id 7 and callback 42, event "tick" and payload 1, the page's function gets
  // 42 and {"event":"tick","id":7,"payload":1}.
  void deliver_event(GtkWindowImpl& w, const std::string& event, const std::string& payload) {
    auto it = w.listeners.find(event);
    if (it == w.listeners.end()) return;
    Result<std::string> name = json::to_compact(json::Json(event));
    if (!name) return;
    for (const Listener& l : it->second) {
      w.evaluate(fmt::format(
          R"(window.__tumbleden_callback&&window.__tumbleden_callback({},{{"event":{},"id":{},"payload":{}}}))",
          l.callback, *name, l.event_id, payload));
    }
  }

  void on_message(GtkWindowImpl& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void shell_command(GtkWindowImpl& w, Invoke& call);
  void serve_app_page(WebKitURISchemeRequest* request);
  void serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request);
  void finish(WebKitURISchemeRequest* request, SchemeResponse response);
  bool is_local_page(GtkWindowImpl& w) {
    const char* uri = w.view_ ? webkit_web_view_get_uri(w.view_) : nullptr;
    std::string_view u = uri ? uri : "";
    // The origin must be followed by the end or a slash. A plain prefix test would also accept a
    // longer host name that begins the same way. A window without a view or address gives an empty
    // text and false.
    return u.substr(0, kAppOrigin.size()) == kAppOrigin &&
           (u.size() == kAppOrigin.size() || u[kAppOrigin.size()] == '/');
  }

  // Declared before pool_ because members are initialised in this order, and pool_ takes its
  // thread count from the options.
  ShellOptions options_;
  Pool pool_;
  WebKitWebContext* context_ = nullptr;
  // Guards windows_ and drawn_, which window() and window_labels() may read from other threads. It
  // is released before the program's hooks are called.
  std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<gtk::GtkDrawnWindow>, std::less<>> drawn_;
  // One counter for all windows, so an event id is not used twice during a run. Used on the main
  // thread.
  std::uint64_t next_event_id_ = 1;
  int exit_code_ = 0;
  bool running_ = false;
  std::atomic<bool> ended_{false};  // the loop has ended: nothing handed to it runs any more
  bool restart_ = false;
  std::string restart_into_;
};

void GtkWindowImpl::hide() {
  // A window already hidden returns early, so hiding it again does not repeat the exit check.
  if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  gtk_widget_hide(GTK_WIDGET(window_));
  // A companion stops counting as open once hidden, so this may have been the last thing keeping
  // the program running.
  if (companion) app_->exit_when_none_open();
}

void GtkWindowImpl::close() {
  if (!window_) return;
  bool prevent = false;
  // gtk_widget_destroy sends no delete-event, so the hook has to be asked here. A close by the
  // window manager goes through on_delete instead, and neither way asks twice.
  app_->window_event(*this, WindowEventKind::CloseRequested, &prevent);
  if (!prevent) gtk_widget_destroy(GTK_WIDGET(window_));
}

// ---- web views -------------------------------------------------------------------------------------

std::string query_of(const char* uri) {
  std::string_view u = uri ? uri : "";
  auto q = u.find('?');
  if (q == std::string_view::npos) return {};
  // The fragment is searched for only after the question mark. For "x?a=1#b", q is 1 and f is 5,
  // so 3 characters from position 2 are taken: "a=1".
  auto f = u.find('#', q);
  return std::string(u.substr(q + 1, f == std::string_view::npos ? std::string_view::npos : f - q - 1));
}

// TRUE means the decision was made here; FALSE leaves it to WebKit, which is also what happens to
// response decisions.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links and scripts that ask for a new window get none; on_create gives the same answer should
    // WebKit still ask for a view.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view u = uri ? uri : "";
    // The slash is part of the comparison, so an address that merely starts with the same letters
    // as the origin is refused.
    bool ours = u.substr(0, kAppOrigin.size() + 1) == std::string(kAppOrigin) + "/" || u == "about:blank";
    if (!ours) {
      log::warn(kTarget, "refused navigation to {}", u);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Null tells WebKit that no new view is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  PageGone gone;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      gone.reason = PageGone::Reason::Crashed;
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      gone.reason = PageGone::Reason::ExceededMemoryLimit;
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      gone.reason = PageGone::Reason::TerminatedByApi;
      break;
    default:
      gone.reason = PageGone::Reason::Unknown;
      // The raw number is kept for reasons not listed above, so the hook can still tell them
      // apart.
      gone.code = static_cast<int>(reason);
  }
  w->app_->page_gone(*w, gone);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  w->app_->on_message(*w, value, reply);
  // TRUE says the message was taken. The answer itself may come long after this returns, which is
  // why on_message takes its own reference to reply.
  return TRUE;
}

void on_script_post(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  // The null reply is how on_message recognises a call whose page does not wait.
  w->app_->on_message(*w, webkit_javascript_result_get_js_value(result), nullptr);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  bool prevent = false;
  w->app_->window_event(*w, WindowEventKind::CloseRequested, &prevent);
  // TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go on to
  // on_destroy.
  return prevent ? TRUE : FALSE;
}

void on_map_signal(GtkWidget*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  // Walks a copy, because a handler may call on_map again and the growing vector would invalidate
  // the iteration.
  for (const auto& f : std::vector(w->map_handlers)) f();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  // The signal carries a raw pointer, which is valid because the map holds the window until this
  // very call removes it.
  w->app_->window_destroyed(w);
}

// ---- file drops ---------------------------------------------------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_files(GdkDragContext* context) {
  GList* targets = gdk_drag_context_list_targets(context);
  return g_list_find(targets, GDK_ATOM_TO_POINTER(uri_list_atom())) != nullptr;
}

void emit_drag(GtkWindowImpl& w, const char* event, json::Json payload) {
  // Drag signals arrive on the main thread, so emit_to delivers at once. A payload that cannot be
  // written as JSON is dropped without an event.
  if (Result<std::string> text = json::to_compact(payload)) w.app_->emit_to(w.label_, event, std::move(text).value());
}

json::Json position_json(int x, int y) { return json::Json::object({{"x", x}, {"y", y}}); }

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (!carries_files(context)) return FALSE;  // text and links stay the page's own business
  // The first motion carries no paths, so they are requested here and on_drag_data announces the
  // entry when they arrive. Later motions report only the position.
  if (!w->drag_inside) {
    w->drag_inside = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);  // the paths come with "shell:drag-enter"
  } else {
    emit_drag(*w, "shell:drag-over", json::Json::object({{"position", position_json(x, y)}}));
  }
  // The source has to hear at each motion that a copy would be accepted here; returning TRUE marks
  // the spot as a drop target.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (!w->drag_inside || !carries_files(context)) return;
  // Cleared so the next motion counts as a new entry and asks for the paths again.
  w->drag_inside = false;
  // A drop is followed by a leave on some desktops; only a real leave is announced.
  if (!w->drag_dropping) emit_drag(*w, "shell:drag-leave", nullptr);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (!carries_files(context)) return FALSE;
  // Set before the request, because the answering signal reads it and could arrive before this
  // function returns.
  w->drag_dropping = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  // Returning TRUE promises a later gtk_drag_finish, which on_drag_data calls once the paths are
  // in.
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  if (!carries_files(context)) return;
  // Stops the signal at this handler, so the view's own handling does not take the files as well.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  json::Json paths = json::Json::array();
  // Null when the data holds no URI list. The paths then stay empty and the event is sent all the
  // same.
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      // Null for an address that is not a local file; such entries are left out of the list.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        // A name that is not UTF-8 travels as its URI, so the import gets its own bytes back.
        if (g_utf8_validate(path, -1, nullptr)) {
          paths.push_back(path);
        } else if (gchar* uri = g_filename_to_uri(path, nullptr, nullptr)) {
          paths.push_back(uri);
          g_free(uri);
        }
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  json::Json payload = json::Json::object({{"paths", paths}, {"position", position_json(x, y)}});
  if (w->drag_dropping) {
    // Both flags are reset before the event goes out, so the next drag starts from a clean state
    // even if the leave signal came earlier or never comes.
    w->drag_dropping = false;
    w->drag_inside = false;
    emit_drag(*w, "shell:drag-drop", std::move(payload));
    // Reports success but no deletion: the source must keep its files, since the drop was a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    emit_drag(*w, "shell:drag-enter", std::move(payload));
  }
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowOptions& o) {
  if (!on_main_thread()) return make_error("windows are made on the main thread");
  if (find(o.label)) return make_error(fmt::format("a window labelled {} already exists", o.label));
  auto w = std::make_shared<GtkWindowImpl>(this, o.label);
  w->companion = o.companion;

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, o.width, o.height);
  if (o.min_size) {
    GdkGeometry g{};
    g.min_width = o.min_size->first;
    g.min_height = o.min_size->second;
    // Only the minimum is flagged as valid; GTK ignores the other fields of the geometry.
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (o.position) gtk_window_move(win, o.position->first, o.position->second);
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
  gtk_window_set_accept_focus(win, o.focusable);
  gtk_window_set_focus_on_map(win, o.focusable);
  if (o.all_workspaces) gtk_window_stick(win);
  if (o.utility) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win));
    // The visual has to be chosen before the window is realized. Without an RGBA visual the window
    // keeps the default one and has no alpha channel. app_paintable then stops GTK from painting
    // the theme's background over the transparency.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(win), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
  // The part after :: is the handler's name, so each of the two message routes reaches only its
  // own callback. The raw window pointer handed over is the one the map keeps alive.
  g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), w.get());
  webkit_user_content_manager_register_script_message_handler(ucm, kPostHandlerName);
  g_signal_connect(ucm, (std::string("script-message-received::") + kPostHandlerName).c_str(),
                   G_CALLBACK(on_script_post), w.get());
  std::shared_ptr<GtkWindowImpl> related = o.related_to.empty() ? nullptr : find(o.related_to);
  WebKitWebView* view;
  // A related view takes its web context from the view it is related to and can share its web
  // process, so no context is passed. If that window is missing or already destroyed, the view is
  // made on the app's context.
  if (related && related->view_) {
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, "user-content-manager", ucm, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm, nullptr));
  }
  // The view holds its own reference to the manager; this drops the one from its creation.
  g_object_unref(ucm);
  // describe_request reads this label back to tell which window a scheme request comes from. The
  // copy is freed together with the view.
  g_object_set_data_full(G_OBJECT(view), "tumbleden-label", g_strdup(o.label.c_str()), g_free);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Any value of the variable switches the developer tools on, even an empty one.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TUMBLEDEN_DEBUG") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (o.transparent) {
    // The view paints its own background over the window's, so it needs to be cleared separately.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), w.get());
  if (o.file_drop) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), w.get());
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), w.get());
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), w.get());
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), w.get());
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(win, "map", G_CALLBACK(on_map_signal), w.get());

  w->window_ = win;
  w->view_ = view;
  {
    std::lock_guard lock(windows_mu_);
    // Entered before the page starts loading, so the first messages, answers and events already
    // find the window by its label.
    windows_[o.label] = w;
  }
  std::string url = std::string(kAppOrigin) + "/" + o.url;
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  if (o.visible) gtk_widget_show_all(GTK_WIDGET(win));
  return std::shared_ptr<Window>(w);
}

// ---- the command bridge ------------------------------------------------------------------------------

std::optional<std::string> string_property(JSCValue* obj, const char* name) {
  // The property comes back as a reference of our own, released below whether or not it was a
  // string. Missing properties and other types both give no value, without conversion.
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

void GtkApp::on_message(GtkWindowImpl& w, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  // The answer may come after the window is destroyed, so the replies capture the label and look
  // the window up again.
  std::string label = w.label_;
  Reply reply;
  if (!raw_reply) {
    // A posted call: nobody waits for the answer, so only a failure is worth a line in the log.
    std::string cmd = jsc_value_is_object(value) ? string_property(value, "cmd").value_or("?") : "?";
    reply = Reply([this, label, cmd](bool ok, std::string json_value) {
      if (!ok) log::warn(kTarget, "{} posted {}, which failed: {}", label, cmd, json_value);
      // The count is lowered on the main thread even though a command may answer from a worker.
      run_on_main([this, label] {
        if (auto win = find(label); win && win->in_flight > 0) --win->in_flight;
      });
    });
  } else {
    // Both objects must last until the answer, which may be given long after this signal handler
    // has returned. The matching releases are in the task that sends it.
    webkit_script_message_reply_ref(raw_reply);
    JSCContext* jsctx = jsc_value_get_context(value);
    g_object_ref(jsctx);
    reply = Reply([this, raw_reply, jsctx, label](bool ok, std::string json_value) {
      run_on_main([this, raw_reply, jsctx, label, ok, json_value = std::move(json_value)] {
        // json_value is already JSON text: success with 5 becomes {"ok":5}, failure with "busy"
        // becomes {"err":"busy"}. It travels as a string, which the page has to parse.
        std::string text = fmt::format(R"({{"{}":{}}})", ok ? "ok" : "err", json_value);
        JSCValue* answer = jsc_value_new_string(jsctx, text.c_str());
        webkit_script_message_reply_return_value(raw_reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(raw_reply);
        g_object_unref(jsctx);
        // The check for zero keeps the count from turning negative if the label now belongs to a
        // newer window that never made this call.
        if (auto win = find(label); win && win->in_flight > 0) --win->in_flight;
      });
    });
  }
  // Counted before the first early return, because refusals are answered through the same reply
  // and take one off again.
  ++w.in_flight;

  if (!jsc_value_is_object(value)) {
    log::warn(kTarget, "{} sent a message that is not a call", w.label_);
    reply.err(json::Json("not a command call"));
    return;
  }
  std::optional<std::string> cmd = string_property(value, "cmd");
  if (!cmd) {
    log::warn(kTarget, "{} sent a call without a command name", w.label_);
    reply.err(json::Json("not a command call"));
    return;
  }
  // The count includes this call. With a limit of 2, the third open call makes it 3 and is
  // refused, and its own refusal brings it back to 2.
  if (w.in_flight > options_.max_calls_in_flight) {
    if (!w.warned_flood) log::warn(kTarget, "{} has too many calls in flight; refusing more", w.label_);
    w.warned_flood = true;
    reply.err(json::Json("Tumbleden is busy; try again in a moment."));
    return;
  }
  w.warned_flood = false;
  if (options_.permission) {
    // Asked before the arguments are parsed and before the branch for built-in commands, so those
    // need permission too. A returned text is the refusal shown to the page.
    if (auto refused = options_.permission(*cmd, w.label_, is_local_page(w))) {
      reply.err(json::Json(*refused));
      return;
    }
  }

  Invoke call;
  call.command = *cmd;
  call.window = w.label_;
  call.reply = reply;
  // Raw bytes travel as Base64 text: typed arrays do not survive the message's serialisation.
  if (std::optional<std::string> b64 = string_property(value, "bytes")) {
    gsize len = 0;
    guchar* data = g_base64_decode(b64->c_str(), &len);
    // The length comes from the decoder because the bytes may contain zeros. When a message has
    // both fields, bytes wins and json is not read.
    call.bytes = std::string(reinterpret_cast<const char*>(data), len);
    g_free(data);
  } else if (std::optional<std::string> text = string_property(value, "json")) {
    Result<json::Json> args = json::parse_strict(*text);
    if (!args) {
      log::warn(kTarget, "{} sent arguments that are not JSON for {}: {}", w.label_, *cmd, args.error());
      reply.err(json::Json(fmt::format("invalid args for command `{}`: {}", *cmd, args.error())));
      return;
    }
    call.args = std::move(args).value();
  }

  // Searching backwards from position 0 tests the prefix alone. These commands are answered here
  // and do not reach the program's own hook.
  if (call.command.rfind("plugin:", 0) == 0) {
    shell_command(w, call);
    return;
  }
  // A copy, so there is still a reply to refuse with, whatever the hook has done with the call.
  Reply keep = call.reply;
  bool handled = options_.commands && options_.commands(call);
  if (!handled) keep.err(json::Json(fmt::format("Command {} not found", *cmd)));
}

void GtkApp::shell_command(GtkWindowImpl& w, Invoke& call) {
  const json::Json& a = call.args;
  // Reads a string argument and gives nothing when the arguments are no object, the key is missing
  // or the type differs. The callers turn that into one "invalid args" answer.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = a.is_object() ? a.find(key) : a.end();
    if (!a.is_object() || it == a.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = a.is_object() ? a.find(key) : a.end();
    // Only unsigned integers pass; a negative or fractional id is treated like a missing one.
    if (!a.is_object() || it == a.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const std::string& c = call.command;
  if (c == "plugin:event|listen") {
    auto event = text("event");
    auto handler = number("handler");
    if (!event || !handler) return call.reply.err(json::Json("invalid args for command `plugin:event|listen`"));
    std::uint64_t id = next_event_id_++;
    // The registration lives on the window object, so a page can only listen for itself.
    w.listeners[*event].push_back({id, *handler});
    return call.reply.ok(json::Json(id));
  }
  if (c == "plugin:event|unlisten") {
    auto event = text("event");
    auto id = number("eventId");
    if (!event || !id) return call.reply.err(json::Json("invalid args for command `plugin:event|unlisten`"));
    if (auto it = w.listeners.find(*event); it != w.listeners.end()) {
      // An id that is not registered removes nothing and is still answered with success, so
      // unlistening twice does no harm.
      std::erase_if(it->second, [&](const Listener& l) { return l.event_id == *id; });
      if (it->second.empty()) w.listeners.erase(it);
    }
    return call.reply.ok(nullptr);
  }
  if (c == "plugin:event|emit" || c == "plugin:event|emit_to") {
    // A page talks only to itself, and never in the program's own words.
    auto event = text("event");
    if (!event) return call.reply.err(json::Json(fmt::format("invalid args for command `{}`", c)));
    // A missing target also differs from the label and is refused.
    if (c == "plugin:event|emit_to" && text("target") != w.label_) {
      log::warn(kTarget, "{} tried to send {} to another window", w.label_, *event);
      return call.reply.err(json::Json("A page can only send events to itself."));
    }
    if (options_.is_program_event && options_.is_program_event(*event)) {
      log::warn(kTarget, "{} tried to send the program's own event {}", w.label_, *event);
      return call.reply.err(json::Json(fmt::format("The event {} is sent only by Tumbleden.", *event)));
    }
    auto payload = a.is_object() && a.contains("payload") ? a["payload"] : json::Json(nullptr);
    // Delivered straight to the calling window, before the success answer is sent. A missing
    // payload arrives as null.
    if (Result<std::string> p = json::to_compact(payload)) deliver_event(w, *event, *p);
    return call.reply.ok(nullptr);
  }
  if (c == "plugin:menu|popup") {
    // A page's menu reports its clicks to that page alone, on the channel it gave.
    Result<MenuModel> model = menu_model_from_json(a.is_object() && a.contains("menu") ? a["menu"] : json::Json());
    std::optional<std::uint64_t> ref =
        a.is_object() && a.contains("channel") ? parse_channel_ref(a["channel"]) : std::nullopt;
    if (!model || !ref) {
      return call.reply.err(json::Json(fmt::format("invalid args for command `plugin:menu|popup`: {}",
                                                   model ? "a channel is needed" : model.error())));
    }
    // The click handler shares ownership of the channel, which keeps it alive after this function
    // returns.
    std::shared_ptr<Channel> reports = channel(w.label_, *ref);
    Result<void> shown = popup_menu_at_pointer(
        *model,
        [reports](const std::string& id) {
          reports->send(json::Json::object({{"id", id}}));
        },
        &w);
    // The answer tells only whether the menu could be shown; the chosen item's id goes over the
    // channel.
    return shown ? call.reply.ok(nullptr) : call.reply.err(json::Json(shown.error()));
  }
  if (c == "plugin:app|version") return call.reply.ok(json::Json(options_.version));
  if (c == "plugin:app|name") return call.reply.ok(json::Json(options_.product_name));
  if (c == "plugin:app|identifier") return call.reply.ok(json::Json(options_.identifier));
  // A page closing its own window is usually inside a key event (Ctrl+W) that WebKit has not finished
  // with: the window goes a moment later. Destroyed at once, the view left its web process unable to
  // give the next window made a page.
  if (c == "plugin:window|close" || c == "plugin:window|destroy") {
    // Answered first, while the view that receives the answer still exists.
    call.reply.ok(nullptr);
    struct Later {
      GtkApp* app;
      std::string label;
      bool destroy;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer p) -> gboolean {
          auto* l = static_cast<Later*>(p);
          // Looked up again after the 100 ms, since the window may have gone by then. close still
          // lets the window_event hook refuse, destroy does not.
          if (auto win = l->app->find(l->label)) l->destroy ? win->destroy() : win->close();
          return G_SOURCE_REMOVE;
        },
        new Later{this, w.label_, c == "plugin:window|destroy"}, [](gpointer p) { delete static_cast<Later*>(p); });
    return;
  }
  if (c == "plugin:window|start_dragging") {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (w.window_ && pointer) {
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // Hands the move to the window manager, which follows the left button from the pointer's
      // present place on the screen.
      gtk_window_begin_move_drag(w.window_, 1, x, y, GDK_CURRENT_TIME);
    }
    return call.reply.ok(nullptr);
  }
  call.reply.err(json::Json(fmt::format("Command {} not found", c)));
}

// ---- schemes -----------------------------------------------------------------------------------------

void GtkApp::finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  // g_bytes_new copies the body, so the response may go while WebKit is still reading the stream.
  GBytes* body = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // The type is needed twice: WebKit takes it from its own field, and the page sees it among the
    // headers. Header names are compared without regard to case.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(res, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(res, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(body);
  g_object_unref(request);
}

// Copies all that a handler needs into plain strings on the main thread, so the worker never has
// to touch the WebKit object. A missing method counts as GET, and window is filled in only when
// the view is known and carries a label.
SchemeRequest describe_request(WebKitURISchemeRequest* request) {
  SchemeRequest r;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.uri = uri ? uri : "";
  r.path = path ? path : "";
  r.query = query_of(uri);
  r.method = method ? method : "GET";
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "tumbleden-label"))) r.window = label;
  }
  return r;
}

void GtkApp::serve_scheme(const SchemeHandler& handler, WebKitURISchemeRequest* request) {
  // Keeps the request alive after the WebKit callback returns; finish releases it once the
  // response is handed over.
  g_object_ref(request);
  SchemeRequest r = describe_request(request);
  Responder responder([this, request](SchemeResponse response) {
    // The handler may answer from any thread, but WebKit must be called on the main one. The
    // response is moved along so a large body is not copied.
    run_on_main([this, request, response = std::move(response)]() mutable { finish(request, std::move(response)); });
  });
  // The handler is copied into the task, so it does not depend on the caller's object, which for
  // app pages is a local variable.
  pool_.spawn([handler, r = std::move(r), responder]() mutable { handler(std::move(r), responder); });
}

void GtkApp::serve_app_page(WebKitURISchemeRequest* request) {
  // This body runs on a worker through serve_scheme, so the asset, nonce and policy hooks have to
  // cope with calls off the main thread and at the same time.
  SchemeHandler handler = [this](SchemeRequest r, Responder responder) {
    std::optional<PageAsset> asset = options_.asset ? options_.asset(r.path) : std::nullopt;
    if (!asset && options_.asset) asset = options_.asset("/index.html");  // unknown paths get the manager page
    if (!asset) return responder.respond({404, {{"Content-Type", "text/plain"}}, "not found"});
    SchemeResponse res{200, {{"Content-Type", asset->content_type}}, std::move(asset->bytes)};
    if (asset->content_type.rfind("text/html", 0) == 0 && options_.page_policy) {
      std::optional<std::string> nonce;
      const std::string& ph = options_.style_nonce_placeholder;
      // A nonce is made only when the page contains the placeholder; otherwise the policy is built
      // without one.
      if (!ph.empty() && options_.make_nonce && res.body.find(ph) != std::string::npos) {
        nonce = options_.make_nonce();
        // The search resumes behind the inserted nonce, so the loop ends even if the nonce
        // contained the placeholder. All places in a page get the same value, the one the policy
        // names.
        for (auto at = res.body.find(ph); at != std::string::npos; at = res.body.find(ph, at + nonce->size()))
          res.body.replace(at, ph.size(), *nonce);
      }
      res.headers.emplace_back("Content-Security-Policy", options_.page_policy(nonce));
    }
    // Keeps a page and the nonce written into it from being stored and shown again later.
    res.headers.emplace_back("Cache-Control", "no-store");
    responder.respond(std::move(res));
  };
  serve_scheme(handler, request);
}

// ---- notifications -------------------------------------------------------------------------------------

Result<void> GtkApp::show_notification(const Notification& n) { return shell::show_notification(n); }

// ---- the loop ------------------------------------------------------------------------------------------

namespace {

// One picture in several sizes, so switchers and docks at 2x pick a crisp one; an image that does
// not decode is left out.
void set_default_icons(const std::vector<std::span<const std::uint8_t>>& pngs) {
  GList* icons = nullptr;
  for (std::span<const std::uint8_t> png : pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    GError* error = nullptr;
    bool decoded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
    // Closed in every case; a write error is the one worth telling.
    decoded = gdk_pixbuf_loader_close(loader, decoded ? &error : nullptr) && decoded;
    GdkPixbuf* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon)
      icons = g_list_append(icons, g_object_ref(icon));
    else
      log::warn(kTarget, "a window icon did not decode: {}", error ? error->message : "no image");
    g_clear_error(&error);
    g_object_unref(loader);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the icons, so the list and ours can go.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

// An X server that is busy (a session still starting, a loaded machine) can refuse a connection now
// and take one a moment later; only a display that stays closed ends the program, as gtk_init would.
static bool open_display(int& argc, char**& argv) {
  if (gtk_init_check(&argc, &argv)) return true;
  // Four more attempts, waiting 100 + 200 + 400 + 800 ms, so a closed display is reported after
  // about 1.5 seconds.
  for (int wait_ms : {100, 200, 400, 800}) {
    g_usleep(static_cast<gulong>(wait_ms) * 1000);
    if (gtk_init_check(&argc, &argv)) return true;  // the arguments were read the first time
  }
  return false;
}

int GtkApp::run(int argc, char** argv) {
  if (!open_display(argc, argv)) {
    // The name given on the command line goes before the environment, as it does when GTK opens
    // the display.
    const char* name = gdk_get_display_arg_name();
    if (!name) name = g_getenv("DISPLAY");
    g_warning("cannot open display: %s", name ? name : "");
    return 1;
  }
  // The drawn windows' events are theirs; the rest go to GTK as before.
  gdk_event_handler_set(
      [](GdkEvent* event, gpointer) {
        // An event is swallowed only if it belongs to a drawn window and handle accepts it;
        // otherwise it takes GTK's normal path.
        if (gtk::GtkDrawnWindow* w = gtk::drawn_window_of(event->any.window); w && w->handle(event)) return;
        gtk_main_do_event(event);
      },
      nullptr, nullptr);
  set_default_icons(options_.default_icons);
  // Has to be in the environment before WebKit starts its web processes, which inherit it. FALSE
  // leaves a value the user has set.
  if (!options_.compositing) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);

  webkit_web_context_register_uri_scheme(
      context_, std::string(kAppScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->serve_app_page(request); }, this,
      nullptr);
  // Marks the scheme as secure, so its content is not blocked as mixed content; the next call lets
  // pages make cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  struct SchemeSlot {
    GtkApp* app;
    SchemeHandler handler;
  };
  for (auto& [name, handler] : options_.schemes) {
    // On the heap because WebKit calls back with it long after this loop. The destroy callback
    // given at registration frees it.
    auto* slot = new SchemeSlot{this, handler};
    webkit_web_context_register_uri_scheme(
        context_, name.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* s = static_cast<SchemeSlot*>(data);
          s->app->serve_scheme(s->handler, request);
        },
        slot, [](gpointer data) { delete static_cast<SchemeSlot*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  // Runs after the schemes are registered, so windows made here can load their pages. A failure
  // ends the run with code 1, before the Ready and Exit events.
  if (options_.setup) {
    Result<void> r = options_.setup(*this);
    if (!r) {
      fmt::print(stderr, "Failed to setup app: {}\n", r.error());
      return 1;
    }
  }
  // Logging out or a plain kill ends the program the orderly way, so its exit hook still saves.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          // GLib calls this from the main loop, not inside the signal handler, so the exit hook
          // may do ordinary work such as saving files.
          static_cast<GtkApp*>(self)->request_exit(0);
          // The source stays installed: if the hook refuses this exit, the next signal asks again.
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  RunEvent ready{RunEventKind::Ready};
  if (options_.run_event) options_.run_event(*this, ready);
  // Set after the Ready hook, so a window destroyed during setup or in that hook does not count as
  // the last one closing.
  running_ = true;
  gtk_main();
  running_ = false;
  // From here on run_on_main refuses tasks from other threads. Calls on the main thread, such as
  // those of the Exit hook, still run directly.
  ended_ = true;
  RunEvent done{RunEventKind::Exit, exit_code_};
  if (options_.run_event) options_.run_event(*this, done);
  // Destroyed after the Exit hook, which can therefore still look at the windows. Both loops walk
  // copies because each destroy changes the maps.
  for (auto& w : all_windows()) w->destroy();
  for (auto& w : all_drawn()) w->destroy();
  if (restart_) {
    // The installed path, never /proc/self/exe: after an update that names the old, deleted file.
    if (!restart_into_.empty() && restart_into_.front() == '/') execv(restart_into_.c_str(), argv);
    log::error(kTarget, "could not restart into {}: {}", restart_into_, std::strerror(errno));
  }
  return exit_code_;
}

}  // namespace

void show_launch_error(std::string_view title, std::string_view message) {
  // Initialises GTK by itself, so it can be used when run was never reached. Without a display it
  // returns without showing anything.
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string text(message);
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // Blocks in a loop of its own until the box is answered or closed.
  gtk_dialog_run(GTK_DIALOG(box));
  // The box leaves the screen only as events are processed, so the pending ones are run before the
  // caller goes on, perhaps to end the process.
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

int run_shell(ShellOptions options, int argc, char** argv) {
  // Never destroyed: threads that live as long as the process keep using it while the process ends.
  auto* app = new GtkApp(std::move(options));
  return app->run(argc, argv);
}

}  // namespace tumbleden::shell
