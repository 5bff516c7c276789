// The Today tab of the real manager page against a fixture backend:
// - a "buddy-changed" of a busy day (50 tasks, 50 reminders, 10 timers, 99 laps, 200 drinks): from
//   the event leaving the program until the page shows it and is laid out;
// - the timers the page fires while the tab shows a day with nothing running, and with focus
//   running.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_today_tab
#include <chrono>
#include <ctime>

#include "manager_bench.hpp"

using namespace tumbleden;
using namespace bench;
using json::Json;

namespace {

Json idle_day() {
  return Json::parse(R"({"focus": {"phase": null, "paused": false, "endsAt": null, "left": 0, "rounds": 0,
    "minutes": 0, "todo": null}, "timers": [], "stopwatch": {"elapsedMs": 0, "since": null, "laps": []},
    "atComputer": null, "todos": [], "water": {"ml": 0, "drinks": [], "next": null, "paceMl": null},
    "reminders": [], "morning": {"steps": [], "finished": false, "due": false},
    "evening": {"steps": [], "finished": false, "due": false}, "waiting": 0, "missed": []})");
}

Json busy_day(int rounds) {
  long now = static_cast<long>(std::time(nullptr));
  Json v = idle_day();
  v["focus"] = {{"phase", "focus"},       {"paused", false}, {"endsAt", now + 1200}, {"left", 0}, {"rounds", rounds},
                {"minutes", 25 * rounds}, {"todo", 1}};
  for (int i = 0; i < 50; ++i) {
    v["todos"].push_back({{"id", i},
                          {"text", fmt::format("Task {} with a longer text to wrap", i)},
                          {"done", i % 4 == 0},
                          {"focusSecs", i * 60},
                          {"focusRounds", i % 3}});
    v["reminders"].push_back({{"id", i}, {"text", fmt::format("Reminder {}", i)}, {"dueAt", now + i * 600}});
  }
  for (int i = 0; i < 10; ++i)
    v["timers"].push_back({{"id", i},
                           {"label", ""},
                           {"secs", 300 * (i + 1)},
                           {"endsAt", now + 100 * (i + 1)},
                           {"left", 0},
                           {"done", false}});
  for (int i = 0; i < 99; ++i) v["stopwatch"]["laps"].push_back(i * 1500);
  for (int i = 0; i < 200; ++i) v["water"]["drinks"].push_back({{"id", i}, {"at", now - i * 60}, {"ml", 10}});
  v["water"]["ml"] = 2000;
  return v;
}

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Counts the timers the page fires from now on.
const char* kCountTimers = R"(
  if (!window.fired) {
    window.fired = 0;
    const set = window.setTimeout;
    window.setTimeout = (f, ms, ...rest) => set(() => { window.fired++; typeof f === "function" && f(); }, ms, ...rest);
    const every = window.setInterval;
    window.setInterval = (f, ms, ...rest) => every(() => { window.fired++; f(); }, ms, ...rest);
  }
  return true;)";

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  Json snapshot = manager_snapshot(
      {{"theme", "light"}, {"motion", "reduced"}, {"tabOrder", Json::array()}, {"hiddenTabs", Json::array()}}, "pets");
  Json view = idle_day();
  const auto answer = [&](shell::Invoke& call) { return call.command == "buddy_view" && (call.reply.ok(view), true); };
  return run_manager(argc, argv, snapshot, answer, [&](shell::App& a, shell::Window& win) {
    shell::Window* w = &win;
    settle(1);

    // A quiet day: what fires in 12 s once the tab shows.
    run_js(*w, kCountTimers);
    run_js(*w, R"(document.getElementById("tab-today").click(); return true;)");
    spin_until([&] { return run_js(*w, R"(return document.querySelector(".today-status") !== null;)") == true; });
    run_js(*w, "window.fired = 0; return true;");
    settle(12);
    Json idle = run_js(*w, "return window.fired;");
    fmt::print("timers fired in 12 s on a day with nothing running: {} (target: its 30 s clock only)\n", idle.dump());

    // A busy day, each change a new number of rounds; the clock draws on its own meanwhile.
    std::vector<double> applied;
    for (int round = 1; round <= 30; ++round) {
      run_js(*w, fmt::format(R"(
              window.shown = new Promise((resolve) => {{
                const check = () => {{
                  if (!document.querySelector(".today")?.innerText.includes("{} rounds today")) return false;
                  document.body.offsetHeight;
                  resolve(performance.timeOrigin + performance.now());
                  return true;
                }};
                const seen = new MutationObserver(() => check() && seen.disconnect());
                seen.observe(document.body, {{childList: true, subtree: true, characterData: true}});
              }});
              return true;)",
                             round + 1));
      double t0 = epoch_ms();
      a.emit_to("manager", "buddy-changed", busy_day(round + 1).dump());
      Json t1 = run_js(*w, "return await window.shown;");
      if (t1.is_number()) applied.push_back(t1.get<double>() - t0);
    }
    fmt::print("a \"buddy-changed\" of a busy day, applied and drawn: {} (target ≤ 16 ms)\n",
               figures({applied.begin() + 1, applied.end()}));

    run_js(*w, "window.fired = 0; return true;");
    settle(10);
    Json focusing = run_js(*w, "return window.fired;");
    fmt::print("timers fired in 10 s with focus running: {} (the tab's 1 s clock and the status bar's)\n",
               focusing.dump());
    return 0;
  });
}
