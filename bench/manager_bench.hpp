#pragma once
// What the manager page benchmarks share: the real page served by the program's own shell options
// against a backend the benchmark answers, a main loop to wait in, scripts run in the page, and the
// CPU of the program and its web processes.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "bench_shell.hpp"
#include "commands/manager.hpp"
#include "desktop/manager.hpp"

namespace bench {

inline bool spin_until(const std::function<bool()>& done, double seconds = 120) {
  const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  while (!done()) {
    if (now_ns() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Runs the main loop for a while with no wake-up of its own but the one at the end, so that what
// the program's CPU figure holds is the program's work.
inline void settle(double seconds) {
  bool over = false;
  g_timeout_add(
      static_cast<guint>(seconds * 1000),
      +[](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

// Runs `body` as an async function in the page and returns what it resolves with, as JSON.
inline tumbleden::json::Json run_js(tumbleden::shell::Window& w, const std::string& body) {
  using tumbleden::json::Json;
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

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "median 12.0 ms, worst 30.0 ms" of a run of timings.
inline std::string figures(std::vector<double> v) {
  if (v.empty()) return "no figures";
  std::sort(v.begin(), v.end());
  return fmt::format("median {:.1f} ms, worst {:.1f} ms", v[v.size() / 2], v.back());
}

// CPU ticks of the program and of each kind of process below it, by name ("program" for ours).
inline std::map<std::string, std::uint64_t> tree_ticks() {
  std::map<std::string, std::uint64_t> by_name;
  for (const ProcStat& p : process_tree(getpid())) by_name[p.pid == getpid() ? "program" : p.name] += p.cpu_ticks;
  return by_name;
}

struct Cpu {
  double total = 0;   // percent of one core
  std::string parts;  // "program 1.20 %, WebKitWebProces 2.10 %, …"
};

// What the program and its helpers used while the main loop ran for `seconds`.
inline Cpu cpu_percent(double seconds) {
  const auto t0 = tree_ticks();
  const std::int64_t w0 = now_ns();
  settle(seconds);
  const auto t1 = tree_ticks();
  const double wall = static_cast<double>(now_ns() - w0) / 1e9;
  const auto percent = [&](std::uint64_t ticks) {
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  };
  Cpu cpu;
  for (const auto& [name, ticks] : t1) {
    const auto before = t0.find(name);
    const std::uint64_t used = ticks - (before == t0.end() ? 0 : std::min(before->second, ticks));
    cpu.total += percent(used);
    cpu.parts += fmt::format("{}{} {:.2f} %", cpu.parts.empty() ? "" : ", ", name, percent(used));
  }
  return cpu;
}

// The snapshot the page starts from: an empty library, `settings` and the tab to open.
inline tumbleden::json::Json manager_snapshot(tumbleden::json::Json settings, tumbleden::json::Json tab) {
  using tumbleden::json::Json;
  return {{"pets", Json::array()},
          {"instances", Json::array()},
          {"settings", std::move(settings)},
          {"zarvoDir", nullptr},
          {"version", "0.7.1"},
          {"tab", std::move(tab)},
          {"care", Json::object()},
          {"locale", {{"tag", "en-US"}}},
          {"notices", Json::array()},
          {"run", Json::object()},
          {"update", {{"state", "idle"}}},
          {"news", nullptr},
          {"updatesFrom", nullptr},
          {"hasNotch", false}};
}

// Runs the real manager page at 940×620 against a backend: `answer` replies to the commands it
// knows and returns true; the others get the snapshot, no imports, or null. `drive` runs once the
// page said it was ready, and its return value is the program's exit code.
inline int run_manager(int argc, char** argv, tumbleden::json::Json snapshot,
                       std::function<bool(tumbleden::shell::Invoke&)> answer,
                       std::function<int(tumbleden::shell::App&, tumbleden::shell::Window&)> drive) {
  using namespace tumbleden;
  using json::Json;
  shell::App* handle = nullptr;
  bool ready = false;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&](shell::Invoke& call) {
    if (answer && answer(call)) return true;
    if (call.command == "get_snapshot") return call.reply.ok(snapshot), true;
    if (call.command == "take_imports") return call.reply.ok(Json::array()), true;
    if (call.command == "manager_ready") {
      AppState unused{StatePaths{}};
      commands::manager_ready(CommandContext{*handle, unused, call.window, call.bytes});
      ready = true;
    }
    return call.reply.ok(nullptr), true;
  };
  std::function<void()> job = [&] {
    shell::App& a = *handle;
    auto w = a.window("manager");
    if (!w || !spin_until([&] { return ready && w->is_visible(); })) {
      fmt::print("the manager never showed\n");
      a.exit(1);
      return;
    }
    w->set_size(940, 620);
    a.exit(drive(a, *w));
  };
  o.setup = [&](shell::App& app) -> tumbleden::Result<void> {
    handle = &app;
    open_manager(app);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        &job, nullptr);
    return {};
  };
  return shell::run_shell(std::move(o), argc, argv);
}

}  // namespace bench
