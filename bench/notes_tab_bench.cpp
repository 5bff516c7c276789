// The Notes tab of the real manager page against a backend holding 2000 notes of about 1 KB and one
// of 256 KB (marked up on every line):
// - opening the tab: from the click on its button until the 2000 rows are in and laid out;
// - a search keystroke with the plain-text cache warm: from the input until the list shows the
//   matches and is laid out;
// - opening the 256 KB note, and a keystroke in it: the editor's handler, which reads the document
//   back and writes the note in normal form.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_notes_tab
#include "manager_bench.hpp"

using namespace tumbleden;
using namespace bench;
using json::Json;

namespace {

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
  Json snapshot = manager_snapshot(
      {{"theme", "light"}, {"motion", "system"}, {"tabOrder", Json::array()}, {"hiddenTabs", Json::array()}}, "pets");
  Json notes = Json::array();
  for (int i = 0; i < 1999; ++i)
    notes.push_back({{"id", i},
                     {"text", note_of(600 + (i % 7) * 100, i)},
                     {"created", 1700000000 + i},
                     {"updated", 1700000000 + (i * 7919) % 2000 * 60}});
  // The long note is the oldest: the tab opens on the newest, a note of the usual size.
  notes.push_back({{"id", 1999}, {"text", note_of(256 * 1024, 3)}, {"created", 1600000000}, {"updated", 1600000000}});
  const auto answer = [&](shell::Invoke& call) { return call.command == "notes_list" && (call.reply.ok(notes), true); };
  return run_manager(argc, argv, snapshot, answer, [&](shell::App&, shell::Window& win) {
    shell::Window* w = &win;
    settle(1);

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
      settle(0.3);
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
    settle(0.5);
    Json opened = run_js(*w, watch(R"(document.querySelector(".note-doc")?.childNodes.length > 3000)",
                                   R"(document.querySelector('.note-row[data-key="n1999"]')
              .dispatchEvent(new MouseEvent("mousedown", {bubbles: true, button: 0}));)"));
    fmt::print("opening the 256 KB note: {:.1f} ms\n", opened.is_number() ? opened.get<double>() : -1.0);
    settle(2);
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
    return 0;
  });
}
