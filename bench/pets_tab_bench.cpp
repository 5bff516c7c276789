// The pets tab of the real manager page, against a backend that answers from a fixture:
// - a "library-changed" of 500 pets in 40 collections, from the event's arrival in the page until
//   the roster is built and laid out (first from the empty library's welcome, then replacing 500);
// - one arrow-key move in that roster, from the key until the page is laid out again;
// - the CPU time of the program and its web processes while the preview plays a pet with the
//   window shown, and while the window is hidden.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_pets_tab
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_shell.hpp"
#include "commands/manager.hpp"
#include "app/context.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/manager.hpp"
#include "library/image.hpp"

using namespace tumbleden;
using json::Json;

namespace {

bool spin_until(const std::function<bool()>& done, double seconds = 30) {
  const std::int64_t end = bench::now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  while (!done()) {
    if (bench::now_ns() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void settle(double seconds) {
  guint tick = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  spin_until([] { return false; }, seconds);
  g_source_remove(tick);
}

Json run_js(shell::Window& w, const std::string& body) {
  struct State {
    bool done = false;
    Json value;
  };
  auto state = std::make_shared<State>();
  WebKitWebView* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w.native_handle())));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::shared_ptr<State>> s(static_cast<std::shared_ptr<State>*>(p));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
        char* text = value && !jsc_value_is_undefined(value) ? jsc_value_to_json(value, 0) : nullptr;
        (*s)->value = text ? Json::parse(text) : Json(nullptr);
        g_free(text);
        if (value) g_object_unref(value);
        (*s)->done = true;
      },
      new std::shared_ptr<State>(state));
  spin_until([&] { return state->done; });
  return state->value;
}

std::string sheet_url() {
  library::RgbaImage img(1536, 2288);
  for (std::uint32_t row = 0; row < 11; ++row)
    for (std::uint32_t col = 0; col < 8; ++col)
      for (std::uint32_t y = 60; y < 180; ++y)
        for (std::uint32_t x = 70 + col * 3; x < 120 + col * 3; ++x) {
          std::uint8_t* p = &img.pixels[((row * 208 + y) * std::size_t{1536} + col * 192 + x) * 4];
          p[0] = 200, p[1] = 90, p[2] = 40, p[3] = 255;
        }
  std::string png = library::encode_png(img).value();
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string url = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  return url;
}

Json pet_list(int count, const std::string& sheet, const std::string& suffix) {
  Json pets = Json::array();
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  Json rows = Json::array();
  for (int f : frames) rows.push_back({{"frames", f}, {"bottom", 180}, {"top", 60}, {"left", 70}, {"right", 141}});
  for (int i = 0; i < count; ++i) {
    std::string key = fmt::format("l_pet{:03}", i);
    pets.push_back({{"key", key},
                    {"id", key.substr(2)},
                    {"displayName", fmt::format("Pet {} {}", i, suffix)},
                    {"description", ""},
                    {"kind", nullptr},
                    {"version", 2},
                    {"source", "library"},
                    {"layout", {{"kind", "zarvo"}}},
                    {"rows", rows},
                    {"runFacing", nullptr},
                    {"sheetUrl", count == 1 ? sheet : "tumbleden://localhost/sheet/" + key + "?v=0"},
                    {"thumbUrl", ""},
                    {"masksUrl", ""},
                    {"dir", "/pets/" + key},
                    {"added", 1700000000 + i}});
  }
  return pets;
}

Json settings(int collections, int pets) {
  Json s = Json::parse(R"({"theme": "light", "motion": "system", "tabOrder": [], "hiddenTabs": [], "quest": true,
    "care": true, "rosterSort": "name", "rosterFilter": "all", "runFlipped": [], "hiddenZarvo": [], "petScales": {},
    "unsortedCollapsed": false, "collections": []})");
  for (int c = 0; c < collections; ++c) {
    Json keys = Json::array();
    for (int i = c; i < pets; i += collections + 1) keys.push_back(fmt::format("l_pet{:03}", i));
    s["collections"].push_back({{"id", fmt::format("c{}", c)},
                                {"name", fmt::format("Collection {}", c)},
                                {"collapsed", false},
                                {"pets", keys}});
  }
  return s;
}

std::uint64_t tree_ticks() {
  std::uint64_t sum = 0;
  for (const bench::ProcStat& p : bench::process_tree(getpid())) sum += p.cpu_ticks;
  return sum;
}

// Percent of one core used by the program and its helpers over the seconds.
double cpu_percent(double seconds) {
  const std::uint64_t t0 = tree_ticks();
  const std::int64_t w0 = bench::now_ns();
  settle(seconds);
  const double cpu_s = static_cast<double>(tree_ticks() - t0) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return 100.0 * cpu_s / (static_cast<double>(bench::now_ns() - w0) / 1e9);
}

// Stamps the arrival of each "library-changed" and, once the roster shows `rows` rows whose first
// name is `first`, the time until it is built and laid out.
constexpr const char* kWatch = R"(
  const pass = window.__tumbleden_callback;
  window.__tumbleden_callback = (cb, data) => {
    if (data && data.event === "library-changed") window.__t0 = performance.now();
    return pass(cb, data);
  };
  window.__drawn = (rows, first) => new Promise((resolve) => {
    const check = () => {
      const names = document.querySelectorAll(".pet-row-name");
      if (names.length !== rows || names[0].textContent !== first) return false;
      document.body.offsetHeight;
      resolve(performance.now() - window.__t0);
      return true;
    };
    if (check()) return;
    const seen = new MutationObserver(() => check() && seen.disconnect());
    seen.observe(document.body, {childList: true, subtree: true, characterData: true});
  });
  return true;)";

constexpr const char* kArrows = R"(
  const list = document.querySelector(".roster-list");
  list.focus();
  const times = [];
  for (let i = 0; i < 60; i++) {
    const t0 = performance.now();
    list.dispatchEvent(new KeyboardEvent("keydown", {key: i < 30 ? "ArrowDown" : "ArrowUp", bubbles: true, cancelable: true}));
    document.body.offsetHeight;
    times.push(performance.now() - t0);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  }
  times.sort((a, b) => a - b);
  return [times[30], times[times.length - 1]];)";

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  shell::App* handle = nullptr;
  const std::string sheet = sheet_url();
  Json snapshot = {{"pets", Json::array()},
                   {"instances", Json::array()},
                   {"settings", settings(40, 500)},
                   {"zarvoDir", nullptr},
                   {"version", "0.7.1"},
                   {"tab", nullptr},
                   {"care", Json::object()},
                   {"locale", {{"tag", "en-US"}}},
                   {"notices", Json::array()},
                   {"run", Json::object()},
                   {"update", {{"state", "idle"}}},
                   {"news", nullptr},
                   {"updatesFrom", nullptr},
                   {"hasNotch", false}};
  bool ready = false;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&](shell::Invoke& call) {
    if (call.command == "get_snapshot") return call.reply.ok(snapshot), true;
    if (call.command == "take_imports") return call.reply.ok(Json::array()), true;
    if (call.command == "manager_ready") {
      AppState unused{StatePaths{}};
      commands::manager_ready(CommandContext{*handle, unused, call.window, call.bytes});
      ready = true;
    }
    return call.reply.ok(nullptr), true;
  };
  o.setup = [&](shell::App& app) -> Result<void> {
    handle = &app;
    open_manager(app);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          auto& job = *static_cast<std::function<void()>*>(p);
          job();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>([&] {
          shell::App& a = *handle;
          auto w = a.window("manager");
          if (!w || !spin_until([&] { return ready && w->is_visible(); })) {
            fmt::print("the manager never showed\n");
            a.exit(1);
            return;
          }
          w->set_size(940, 620);
          settle(1);
          run_js(*w, kWatch);
          std::vector<double> first, again;
          for (int round = 0; round < 6; ++round) {
            a.emit_to("manager", "library-changed", Json::array().dump());
            settle(0.3);
            const std::string names = fmt::format("r{}", round);
            a.emit_to("manager", "library-changed", pet_list(500, sheet, names).dump());
            Json t = run_js(*w, fmt::format("return await __drawn(500, 'Pet 0 {}');", names));
            if (t.is_number()) first.push_back(t.get<double>());
            settle(0.3);
            const std::string renamed = names + "b";
            a.emit_to("manager", "library-changed", pet_list(500, sheet, renamed).dump());
            t = run_js(*w, fmt::format("return await __drawn(500, 'Pet 0 {}');", renamed));
            if (t.is_number()) again.push_back(t.get<double>());
            settle(0.3);
          }
          std::sort(first.begin(), first.end());
          std::sort(again.begin(), again.end());
          if (!first.empty() && !again.empty())
            fmt::print(
                "library-changed of 500 pets in 40 collections, drawn: from the welcome median {:.1f} ms (worst "
                "{:.1f}), replacing 500 median {:.1f} ms (worst {:.1f}) (target ≤ 100 ms)\n",
                first[first.size() / 2], first.back(), again[again.size() / 2], again.back());
          Json arrows = run_js(*w, kArrows);
          if (arrows.is_array())
            fmt::print("arrow-key move in 500 pets: median {:.2f} ms, worst {:.2f} ms (target ≤ 16 ms)\n",
                       arrows[0].get<double>(), arrows[1].get<double>());

          // The preview: one pet playing its idle row.
          // Long enough for the page to be done with the rosters before (its collector runs late).
          a.emit_to("manager", "library-changed", pet_list(1, sheet, "solo").dump());
          settle(12);
          const double shown = cpu_percent(10);
          run_js(*w, R"(document.querySelector(".play").click(); return true;)");
          settle(1);
          const double paused = cpu_percent(10);
          run_js(*w, R"(document.querySelector(".play").click(); return true;)");
          w->hide();
          settle(2);
          const double hidden = cpu_percent(10);
          w->show();
          settle(2);
          run_js(*w, R"(document.getElementById("tab-today").click(); return true;)");
          settle(2);
          const double other_tab = cpu_percent(10);
          fmt::print(
              "preview playing, CPU of the program and its web processes: window shown {:.2f} % of a core "
              "(target ≤ 3); paused {:.2f} %, hidden {:.2f} %, another tab {:.2f} %\n",
              shown, paused, hidden, other_tab);
          a.exit(0);
        }),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return {};
  };
  return shell::run_shell(std::move(o), argc, argv);
}
