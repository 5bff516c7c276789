// The Notes tab of the real manager page against a backend holding 2000 notes of about 1 KB and one
// of 256 KB (marked up on every line):
// - opening the tab: from the click on its button until the 2000 rows are in and laid out;
// - a search keystroke with the plain-text cache warm: from the input until the list shows the
//   matches and is laid out;
// - opening the 256 KB note, and a keystroke in it: the editor's handler, which reads the document
//   back and writes the note in normal form.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_notes_tab
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "bench_shell.hpp"
#include "commands/manager.hpp"
#include "desktop/manager.hpp"

using namespace tumbleden;
using json::Json;

namespace {

bool spin_until(const std::function<bool()>& done, double seconds = 120) {
  const std::int64_t end = bench::now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  while (!done()) {
    if (bench::now_ns() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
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

const char* kPieces[] = {
    "# Week plan",
    "Call the **garage** about the car on _Thursday_, then see https://example.org/schedule and "
    "[the shop](https://shop.example.com/items?id=42) for `brake pads`.",
    "- [x] milk",
    "- [ ] eggs and bread",
    "  1. wholemeal",
    "> Remember: water the plants.",
    "Met Sam at the station; the train was late again, so we walked along the river instead.",
    "",
};

std::string note_of(std::size_t bytes, int seed) {
  std::string text = fmt::format("Note {}\n", seed);
  for (int i = 0; text.size() < bytes; ++i) text += std::string(kPieces[(i + seed) % 8]) + "\n";
  return text;
}

std::string figures(std::vector<double> v) {
  if (v.empty()) return "no figures";
  std::sort(v.begin(), v.end());
  return fmt::format("median {:.1f} ms, worst {:.1f} ms", v[v.size() / 2], v.back());
}

// Resolves with the milliseconds from `act` until `done` holds and the page is laid out; `before` is
// the number of rows until then.
std::string watch(const std::string& done, const std::string& act) {
  return fmt::format(R"(
    const before = document.querySelectorAll(".note-row").length;
    const t0 = performance.now();
    const result = new Promise((resolve) => {{
      const check = () => {{
        if (!({})) return false;
        document.body.offsetHeight;
        resolve(performance.now() - t0);
        return true;
      }};
      const seen = new MutationObserver(() => check() && seen.disconnect());
      seen.observe(document.body, {{childList: true, subtree: true, characterData: true, attributes: true}});
      {}
      if (check()) seen.disconnect();
    }});
    return await result;)",
                     done, act);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  shell::App* handle = nullptr;
  Json snapshot = {{"pets", Json::array()},
                   {"instances", Json::array()},
                   {"settings",
                    {{"theme", "light"}, {"motion", "system"}, {"tabOrder", Json::array()}, {"hiddenTabs", Json::array()}}},
                   {"zarvoDir", nullptr},
                   {"version", "0.7.1"},
                   {"tab", "pets"},
                   {"care", Json::object()},
                   {"locale", {{"tag", "en-US"}}},
                   {"notices", Json::array()},
                   {"run", Json::object()},
                   {"update", {{"state", "idle"}}},
                   {"news", nullptr},
                   {"updatesFrom", nullptr},
                   {"hasNotch", false}};
  Json notes = Json::array();
  for (int i = 0; i < 1999; ++i)
    notes.push_back({{"id", i}, {"text", note_of(600 + (i % 7) * 100, i)}, {"created", 1700000000 + i},
                     {"updated", 1700000000 + (i * 7919) % 2000 * 60}});
  // The long note is the oldest: the tab opens on the newest, a note of the usual size.
  notes.push_back({{"id", 1999}, {"text", note_of(256 * 1024, 3)}, {"created", 1600000000}, {"updated", 1600000000}});
  bool ready = false;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&](shell::Invoke& call) {
    if (call.command == "get_snapshot") return call.reply.ok(snapshot), true;
    if (call.command == "take_imports") return call.reply.ok(Json::array()), true;
    if (call.command == "notes_list") return call.reply.ok(notes), true;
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
          spin_until([] { return false; }, 1);

          // The first opening loads the notes; later ones find them in the store. The list draws its
          // first rows at once and the others after them.
          std::vector<double> open, full;
          for (int round = 0; round < 8; ++round) {
            Json t = run_js(*w, watch(R"(document.querySelectorAll(".note-row").length >= 50)",
                                      R"(document.getElementById("tab-notes").click();)"));
            if (t.is_number()) open.push_back(t.get<double>());
            Json all = run_js(*w, watch(R"(document.querySelectorAll(".note-row").length === 2000)", ""));
            if (t.is_number() && all.is_number()) full.push_back(t.get<double>() + all.get<double>());
            run_js(*w, R"(document.getElementById("tab-pets").click(); return true;)");
            spin_until([] { return false; }, 0.3);
          }
          fmt::print("opening the tab with 2000 notes, its first rows shown: first {:.1f} ms; again: {} (target ≤ 100 ms)\n",
                     open.empty() ? 0.0 : open.front(), figures({open.begin() + (open.empty() ? 0 : 1), open.end()}));
          fmt::print("  until all 2000 rows are in: {}\n", figures(full));

          run_js(*w, watch(R"(document.querySelectorAll(".note-row").length === 2000)",
                           R"(document.getElementById("tab-notes").click();)"));
          const char* type = R"(
            const s = document.querySelector(".notes-list-pane .search");
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(s, Q);
            s.dispatchEvent(new Event("input", {bubbles: true}));)";
          // Each query changes the number of rows shown.
          const std::vector<std::string> queries = {"note 19", "", "note 7", "", "note 1234", "note 12"};
          run_js(*w, watch("true", std::string(type).replace(std::string(type).find("Q"), 1, "'warm'")));
          std::vector<double> search;
          for (int round = 0; round < 6; ++round) {
            for (const std::string& q : queries) {
              std::string act = type;
              act.replace(act.find("Q"), 1, Json(q).dump());
              Json t = run_js(*w, watch(R"(document.querySelectorAll(".note-row").length !== before)", act));
              if (t.is_number()) search.push_back(t.get<double>());
            }
          }
          fmt::print("a search keystroke over 2000 notes, cache warm: {} (target ≤ 30 ms)\n", figures(search));

          // The big note open: each keystroke's handler, timed around the input event.
          run_js(*w, R"(const s = document.querySelector(".notes-list-pane .search");
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(s, "");
            s.dispatchEvent(new Event("input", {bubbles: true}));
            return true;)");
          spin_until([] { return false; }, 0.5);
          Json opened = run_js(*w, watch(R"(document.querySelector(".note-doc")?.childNodes.length > 3000)",
                                         R"(document.querySelector('.note-row[data-key="n1999"]')
              .dispatchEvent(new MouseEvent("mousedown", {bubbles: true, button: 0}));)"));
          fmt::print("opening the 256 KB note: {:.1f} ms\n", opened.is_number() ? opened.get<double>() : -1.0);
          spin_until([] { return false; }, 2);
          std::vector<double> typing;
          for (int round = 0; round < 20; ++round) {
            Json t = run_js(*w, R"(
              const doc = document.querySelector(".note-doc");
              const text = doc.querySelector("p").firstChild;
              text.appendData("x");
              const t0 = performance.now();
              doc.dispatchEvent(new InputEvent("input", {bubbles: true, inputType: "insertText", data: "x"}));
              return performance.now() - t0;)");
            if (t.is_number()) typing.push_back(t.get<double>());
          }
          fmt::print("a keystroke in a 256 KB note (read back and written): {} (target ≤ 16 ms)\n", figures(typing));
          a.exit(0);
        }),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return {};
  };
  return shell::run_shell(std::move(o), argc, argv);
}
