/*
 * Opens, places and hides one small typing window that is built once and kept. open_capture
 * records a wish to show; while the page is not ready it starts a thread that builds the window
 * hidden. The page's first call to capture_init marks it ready, takes the wish and runs
 * open_capture again, which then places and shows the window. The flags in AppState are what the
 * callers, the building thread and the page share, and window work runs on the main thread.
 */
#include "desktop/capture.hpp"

#include <cmath>
#include <thread>

#include "pages/command.hpp"
#include "base/spans.hpp"
#include "app/state.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib::windows::capture";
constexpr std::string_view kLabel = "capture";

bool contains(const pets::DisplayInfo& d, int x, int y) {
  // The right and bottom edges are outside: a display at x 0 with width 1920 holds 0 to 1919, so a
  // pointer at 1920 belongs to the neighbour alone.
  return d.x <= x && x < d.x + d.w && d.y <= y && y < d.y + d.h;
}

std::shared_ptr<CaptureDesk> desk(shell::App& app) { return app.try_state<CaptureDesk>(); }

}  // namespace

std::pair<int, int> capture_place(const std::vector<pets::DisplayInfo>& displays,
                                  std::optional<std::pair<int, int>> pointer) {
  if (displays.empty()) return {0, 0};
  const pets::DisplayInfo* chosen = &displays.front();
  if (pointer)
    for (const pets::DisplayInfo& d : displays)
      if (contains(d, pointer->first, pointer->second)) {
        chosen = &d;
        break;
      }
  const pets::DisplayInfo& wa = *chosen;
  // For a work area at (0, 0) of 1920 by 1080 this gives x = (1920 - 560) / 2 = 680 and y = 1080 /
  // 4 = 270. An area narrower than the box gives a start left of it, with equal overhang on both
  // sides.
  return {pets::saturate_int(std::floor(wa.wx + (wa.ww - kCaptureWidth) / 2)),
          pets::saturate_int(std::floor(wa.wy + wa.wh / 4))};
}

void open_capture(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The wish is set before readiness is read, while capture_init sets readiness before it takes
  // the wish. Whichever runs first, one of the two sees the other's flag, so an opening during
  // start-up is not lost.
  state->capture_show_wanted = true;
  if (state->capture_ready) {
    state->capture_show_wanted = false;
    // Callers are on the main thread (menu, hotkey, the synchronous capture_init), where this runs
    // inline; nothing here waits for the main thread from the main thread.
    app.run_on_main_sync([&app] {
      std::shared_ptr<shell::Window> w = app.window(kLabel);
      if (!w) return;
      auto d = desk(app);
      std::vector<pets::DisplayInfo> displays = d && d->displays ? d->displays() : std::vector<pets::DisplayInfo>{};
      std::optional<std::pair<int, int>> pointer = d && d->pointer ? d->pointer() : std::nullopt;
      auto [x, y] = capture_place(displays, pointer);
      w->set_size(kCaptureWidth, kCaptureHeight);
      w->set_position(x, y);
      if (d && d->present)
        d->present(*w);
      else
        w->show();
    });
    app.emit_to(kLabel, "capture-show", "null");
    return;
  }
  // The exchange lets one caller start the builder. The flag stays set after a successful build,
  // so further openings before the page is ready just leave their wish. The detached thread keeps
  // a reference to app, which must outlive it.
  if (!state->capture_building.exchange(true)) std::thread([&app] { build_capture_window(app); }).detach();
}

void build_capture_window(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  shell::WindowOptions o;
  o.label = std::string(kLabel);
  o.url = "capture.html";
  o.title = "Tumbleden Capture";
  o.width = kCaptureWidth;
  o.height = kCaptureHeight;
  o.min_size = {{kCaptureWidth, kCaptureHeight}};
  o.resizable = false;
  o.visible = false;
  o.decorations = false;
  o.always_on_top = true;
  o.focusable = true;
  o.all_workspaces = true;
  o.skip_taskbar = true;
  o.utility = true;
  o.companion = true;
  // One web process with a view that stays: the box then costs a view, not a process.
  if (app.window("manager")) {
    o.related_to = "manager";
  } else {
    for (const std::string& label : app.window_labels())
      if (label.starts_with("pet-")) {
        o.related_to = label;
        break;
      }
  }
  Result<void> made;
  std::shared_ptr<shell::Window> window;
  app.run_on_main_sync([&] {
    auto w = app.create_window(o);
    if (!w)
      made = make_error(w.error());
    else
      window = *w;
  });
  if (!made) {
    log::error(kTarget, "could not build the capture window: {}", made.error());
    state->capture_building = false;  // the next opening tries again; the wish to open stays
    return;
  }
  app.run_on_main_sync([&] {
    // The box is for the user's own typing: it always shows in screen captures.
    (void)window->set_capture_protection(false);
    if (auto d = desk(app); d && d->prepare) d->prepare(*window);
  });
}

void hide_capture(shell::App& app) {
  // Posted without waiting, so callers may return before the window is gone from the screen.
  app.run_on_main([&app] {
    if (auto w = app.window(kLabel)) w->hide();
  });
}

void toggle_capture(shell::App& app) {
  std::shared_ptr<shell::Window> w = app.window(kLabel);
  bool visible = false;
  // Visibility is read on the main thread, and this call waits for the answer. A window not built
  // yet counts as hidden, so the toggle opens it.
  if (w) app.run_on_main_sync([&] { visible = w->is_visible(); });
  if (visible)
    hide_capture(app);
  else
    open_capture(app);
}

json::Json capture_init(const CommandContext& ctx) {
  const bool was_ready = ctx.state.capture_ready.exchange(true);
  // Just the first call honours a waiting wish; a page that loads again finds the ready flag set
  // and does not open the box by itself.
  if (!was_ready && ctx.state.capture_show_wanted.exchange(false)) open_capture(ctx.app);
  json::Json out = json::Json::object();
  {
    auto settings = ctx.state.settings.lock();
    out["theme"] = std::string(theme_word(settings->theme));
    out["water"] = serialize_water_config(settings->water);
  }
  out["locale"] = write_locale(locale_facts());
  return out;
}

void capture_hide(const CommandContext& ctx) { hide_capture(ctx.app); }

json::Json capture_blur(const CommandContext&) { return false; }

}  // namespace tumbleden
