// The pets tab of the real manager page, against a backend that answers from a fixture:
// - a "library-changed" of 500 pets in 40 collections, from the event's arrival in the page until
//   the roster is built and laid out (first from the empty library's welcome, then replacing 500);
// - one arrow-key move in that roster, from the key until the page is laid out again;
// - the CPU time of the program and its web processes while the preview plays a pet with the
//   window shown, and while the window is hidden.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_pets_tab
#include "library/image.hpp"
#include "manager_bench.hpp"

using namespace tumbleden;
using namespace bench;
using json::Json;

namespace {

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
  const std::string sheet = sheet_url();
  Json snapshot = manager_snapshot(settings(40, 500), nullptr);
  return run_manager(argc, argv, snapshot, nullptr, [&](shell::App& a, shell::Window& win) {
    shell::Window* w = &win;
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
    const double shown = cpu_percent(10).total;
    run_js(*w, R"(document.querySelector(".play").click(); return true;)");
    settle(1);
    const double paused = cpu_percent(10).total;
    run_js(*w, R"(document.querySelector(".play").click(); return true;)");
    w->hide();
    settle(2);
    const double hidden = cpu_percent(10).total;
    w->show();
    settle(2);
    run_js(*w, R"(document.getElementById("tab-today").click(); return true;)");
    settle(2);
    const double other_tab = cpu_percent(10).total;
    fmt::print(
        "preview playing, CPU of the program and its web processes: window shown {:.2f} % of a core "
        "(target ≤ 3); paused {:.2f} %, hidden {:.2f} %, another tab {:.2f} %\n",
        shown, paused, hidden, other_tab);
    return 0;
  });
}
