#pragma once
// What the display tests share: a main loop that runs until something happened, scripts run in a
// window's page, the shell run from inside a test, and a plain window for code that wants one.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

// From gdkx.h, whose X11 macros (None, Bool, Status) clash with the headers that follow this one.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace tumbleden::testing {

// Runs the default main context until done() holds or the limit passes; answers done().
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Some conditions (files, other threads) wake no main loop, so it also wakes on a short tick.
  guint tick = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// A page may still be starting its web process, so waits on pages allow longer.
inline constexpr std::chrono::seconds kPageWait{30};

// Runs an async function body in the window's page; answers what it returns, as JSON, or a
// string starting "js error:".
inline json::Json run_js(shell::Window& w, const std::string& body) {
  struct State {
    bool done = false;
    json::Json value;
  };
  auto state = std::make_shared<State>();
  WebKitWebView* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w.native_handle())));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::shared_ptr<State>> s(static_cast<std::shared_ptr<State>*>(p));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), result, &error);
        if (!value) {
          (*s)->value = fmt::format("js error: {}", error ? error->message : "?");
          g_clear_error(&error);
        } else {
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*s)->value = text ? json::Json::parse(text) : json::Json(nullptr);
          g_free(text);
          g_object_unref(value);
        }
        (*s)->done = true;
      },
      new std::shared_ptr<State>(state));
  if (!spin_until([&] { return state->done; }, kPageWait)) return "js error: no answer";
  return state->value;
}

// The texts a menu entry shows, in order: its label, then its shortcut when it has one.
inline std::vector<std::string> menu_item_texts(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return {gtk_label_get_text(GTK_LABEL(widget))};
  std::vector<std::string> texts;
  if (!GTK_IS_CONTAINER(widget)) return texts;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next)
    for (std::string& t : menu_item_texts(GTK_WIDGET(c->data))) texts.push_back(std::move(t));
  g_list_free(children);
  return texts;
}

// The X11 id of a shell window, for xdotool and import.
inline std::string xid_of(shell::Window& w) {
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w.native_handle()))));
}

// Real key presses through the X server into the window, which takes the focus first; answers
// whether xdotool ran them.
inline bool press_keys(shell::Window& w, const std::string& keys) {
  std::string cmd = fmt::format("xdotool windowfocus --sync {} key --delay 30 {}", xid_of(w), keys);
  return std::system(cmd.c_str()) == 0;
}

inline json::Json js(shell::Window& w, const std::string& body) { return run_js(w, body); }

// Waits until the page's expression is true.
inline bool page_until(shell::Window& w, const std::string& expression) {
  return spin_until([&] { return js(w, "return Boolean(" + expression + ");") == true; }, kPageWait);
}

// Waits until the window holds its own page with the bridge in it: a window shown while its page
// still loads answers scripts from the empty document first, where `webkit` does not exist.
inline bool page_loaded(shell::Window& w) {
  return page_until(w, "typeof webkit !== 'undefined' && document.readyState === 'complete' && "
                       "!location.href.startsWith('about:')");
}

// Runs the shell: the options' setup makes the windows, then `drive` runs inside the event loop
// and the loop ends when it returns.
inline int run_driven(shell::ShellOptions o, std::function<void(shell::App&)> drive) {
  auto setup = std::move(o.setup);
  o.setup = [setup, drive](shell::App& app) -> Result<void> {
    if (setup) {
      if (Result<void> r = setup(app); !r) return r;
    }
    auto* job = new std::function<void()>([&app, drive] {
      drive(app);
      app.exit(0);
    });
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return {};
  };
  char arg0[] = "tumbleden_gui_tests";
  char* argv[] = {arg0, nullptr};
  return shell::run_shell(std::move(o), 1, argv);
}

// A shell Window over a plain GtkWindow, as the window shell hands them out.
class PlainWindow final : public shell::Window {
 public:
  explicit PlainWindow(std::string label) : label_(std::move(label)), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
  }
  ~PlainWindow() override { gtk_widget_destroy(window_); }
  const std::string& label() const override { return label_; }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  void show() override { gtk_widget_show(window_); }
  void hide() override { gtk_widget_hide(window_); }
  void unminimize() override {}
  void set_focus() override {}
  void close() override {}
  void destroy() override {}
  void set_position(int, int) override {}
  void set_size(int, int) override {}
  void set_zoom(double) override {}
  void reload() override {}
  void* native_handle() override { return window_; }

 private:
  std::string label_;
  GtkWidget* window_;
};

// A sheet of two 192 × 208 cells: a round orange creature in the first, nothing in the second.
inline void write_creature_sheet(const std::filesystem::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 384, 208);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.95, 0.55, 0.2);
  cairo_arc(cr, 96, 140, 60, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (double x : {74.0, 118.0}) {
    cairo_arc(cr, x, 125, 8, 0, 2 * G_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// A compositing manager we start and stop ourselves.
class Compositor {
 public:
  explicit Compositor(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &error)) {
      error_ = error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~Compositor() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }

 private:
  GPid pid_ = 0;
  std::string error_;
};

// A plain undecorated window over the whole screen painted in one colour, as a desktop to see
// transparent windows against. Made first, it stays below the windows made after it.
inline GtkWidget* show_desktop(int r, int g, int b) {
  GtkWidget* desktop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(desktop), FALSE);
  gtk_window_move(GTK_WINDOW(desktop), 0, 0);
  GdkWindow* root = gdk_get_default_root_window();
  gtk_window_set_default_size(GTK_WINDOW(desktop), gdk_window_get_width(root), gdk_window_get_height(root));
  gtk_widget_set_app_paintable(desktop, TRUE);
  auto* colour = new GdkRGBA{r / 255.0, g / 255.0, b / 255.0, 1};
  g_signal_connect_data(
      desktop, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer c) {
        gdk_cairo_set_source_rgba(cr, static_cast<GdkRGBA*>(c));
        cairo_paint(cr);
        return TRUE;
      }),
      colour, [](gpointer c, GClosure*) { delete static_cast<GdkRGBA*>(c); }, GConnectFlags(0));
  gtk_widget_show_all(desktop);
  return desktop;
}

}  // namespace tumbleden::testing
