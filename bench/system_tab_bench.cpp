// The System tab of the real manager page at a refresh of one second, against a backend that answers
// every reading with a record of 90 processes:
// - the CPU of the program and its web processes with the tab open, once its charts hold 60 values;
// - one record drawn: from the answer leaving the program until the page shows it and is laid out,
//   the DOM changes it made, and the web process's thread time for it, its painting included;
// - the readings asked while the window is hidden and while another tab is open.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_system_tab
#include <dirent.h>

#include <fstream>
#include <optional>

#include "manager_bench.hpp"

using namespace tumbleden;
using namespace bench;
using json::Json;

namespace {

// Nanoseconds the threads of the web processes below us have run (schedstat), and those of their
// main threads alone, where the page's script, style and layout run.
struct WebTime {
  std::uint64_t all = 0;
  std::uint64_t main = 0;
};

std::uint64_t schedstat_ns(const std::string& path) {
  std::ifstream f(path);
  std::uint64_t ns = 0;
  f >> ns;
  return ns;
}

WebTime web_time() {
  WebTime t;
  for (const bench::ProcStat& p : bench::process_tree(getpid())) {
    if (p.name != "WebKitWebProces") continue;
    const std::string dir = "/proc/" + std::to_string(p.pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') t.all += schedstat_ns(dir + "/" + e->d_name + "/schedstat");
      closedir(d);
    }
    t.main += schedstat_ns(dir + "/" + std::to_string(p.pid) + "/schedstat");
  }
  return t;
}

// A desktop's reading: 16 threads, sensors, two volumes, a battery and 90 processes; `n` moves the
// figures, so each record draws differently (its CPU usage is n % 100).
Json record(int n) {
  Json cores = Json::array();
  for (int i = 0; i < 16; ++i) cores.push_back({{"usage", (n * 7 + i * 13) % 100}, {"kind", "unknown"}});
  Json sensors = Json::array();
  for (int i = 0; i < 12; ++i)
    sensors.push_back({{"label", fmt::format("hwmon{} temp{}", i / 4, i)}, {"celsius", 40 + (n + i) % 30}});
  Json procs = Json::array();
  for (int i = 0; i < 90; ++i)
    procs.push_back({{"pid", 1000 + i},
                     {"name", fmt::format("process-{}", i)},
                     {"cpu", ((n + i) * 37 % 400) / 10.0},
                     {"memory", (i + 1) * 12345678},
                     {"diskRead", (n * i) % 70000},
                     {"diskWrite", (n + i) % 9000},
                     {"gpu", nullptr},
                     {"netIn", nullptr},
                     {"netOut", nullptr}});
  return {
      {"overview",
       {{"chip", "Bench CPU"},
        {"model", nullptr},
        {"osName", "Bench OS"},
        {"osVersion", "1"},
        {"performanceCores", nullptr},
        {"efficiencyCores", nullptr},
        {"physicalCores", 8},
        {"memoryBytes", 34359738368LL},
        {"uptimeSecs", 3600 + n}}},
      {"cpu",
       {{"usage", n % 100},
        {"cores", cores},
        {"load", {{"one", 1.5}, {"five", 1.2}, {"fifteen", 0.9}}},
        {"user", 10.5},
        {"system", 5.25}}},
      {"memory",
       {{"total", 34359738368LL},
        {"used", 12000000000LL + n * 1000000LL},
        {"swapTotal", 0},
        {"swapUsed", 0},
        {"app", nullptr},
        {"wired", nullptr},
        {"compressed", nullptr},
        {"cached", 8000000000LL},
        {"pressure", nullptr}}},
      {"temps",
       {{"chip", nullptr},
        {"cpu", {{"avg", 50 + n % 10}, {"max", 61}, {"count", 4}}},
        {"gpu", nullptr},
        {"board", nullptr},
        {"ssd", 38},
        {"battery", nullptr},
        {"hottest", {{"label", "hwmon0 temp0"}, {"celsius", 61}}},
        {"sensors", sensors},
        {"thermal", nullptr}}},
      {"gpus", Json::array()},
      {"disks",
       {{"volumes", Json::array({{{"name", "System"},
                                  {"mount", "/"},
                                  {"total", 1000000000000LL},
                                  {"available", 400000000000LL},
                                  {"startup", true}},
                                 {{"name", "Data"},
                                  {"mount", "/data"},
                                  {"total", 2000000000000LL},
                                  {"available", 1500000000000LL},
                                  {"startup", false}}})},
        {"readRate", n * 10000 % 3000000},
        {"writeRate", n * 3000 % 800000},
        {"readsPerSec", 40},
        {"writesPerSec", 12},
        {"readTotal", 9000000000LL},
        {"writeTotal", 4000000000LL}}},
      {"network",
       {{"rxRate", n * 5000 % 900000},
        {"txRate", n * 700 % 90000},
        {"rxTotal", 1000000000},
        {"txTotal", 300000000},
        {"packetsIn", 120},
        {"packetsOut", 60},
        {"interface", "enp3s0"},
        {"ipv4", "10.0.0.2"}}},
      {"power",
       {{"source", "battery"},
        {"battery",
         {{"percent", 80 - n % 20},
          {"state", "discharging"},
          {"minutesLeft", 200},
          {"cycles", 100},
          {"health", 95},
          {"condition", nullptr},
          {"celsius", 30},
          {"watts", 8 + n % 5},
          {"voltage", 12.1},
          {"chargeMah", 4000},
          {"fullMah", 5000},
          {"designMah", 5200}}},
        {"lowPowerMode", false},
        {"adapterWatts", nullptr}}},
      {"processes", {{"list", procs}, {"total", 240}, {"gpu", false}, {"network", false}}},
  };
}

// Resolves with {total, changes}: the milliseconds from now until the CPU entry reads `text` and the
// page is laid out, and the DOM changes that record made.
constexpr const char* kWatch = R"(
  const t0 = performance.now();
  let changes = 0;
  window.__drawn = new Promise((resolve) => {
    const check = () => {
      const v = document.querySelector("#sys-tab-cpu .sys-item-value");
      if (!v || v.textContent !== TEXT) return false;
      document.body.offsetHeight;
      resolve({total: performance.now() - t0, changes});
      return true;
    };
    if (check()) return;
    const seen = new MutationObserver((list) => {
      changes += list.length;
      if (check()) seen.disconnect();
    });
    seen.observe(document.body, {childList: true, subtree: true, characterData: true, attributes: true});
  });
  return true;)";

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  Json snapshot = bench::manager_snapshot(
      {{"theme", "light"},
       {"motion", "system"},
       {"tabOrder", Json::array()},
       {"hiddenTabs", Json::array()},
       {"sysmon", {{"enabled", true}, {"trayLine", false}, {"refreshSecs", 1}, {"temperature", "system"}}}},
      "system");
  int asked = 0;
  bool hold = false;
  std::optional<shell::Reply> held;
  const auto answer = [&](shell::Invoke& call) {
    if (call.command != "sysmon_sample") return false;
    ++asked;
    if (hold) return held = call.reply, true;
    return call.reply.ok(record(asked)), true;
  };
  return bench::run_manager(argc, argv, snapshot, answer, [&](shell::App&, shell::Window& win) {
    shell::Window* w = &win;
    // Sixty readings fill the charts; the CPU is taken over the last ten seconds of them.
    spin_until([&] { return asked >= 52; });
    const int before = asked;
    const Cpu open = cpu_percent(10);
    fmt::print(
        "System tab open at 1 s, CPU of the program and its web processes: {:.2f} % of a core (target ≤ 3), "
        "{} readings in 10 s\n  ({})\n",
        open.total, asked - before, open.parts);

    hold = true;
    std::vector<double> drawn, changes, web_all, web_main;
    for (int round = 0; round < 25; ++round) {
      if (!spin_until([&] { return held.has_value(); })) break;
      const int n = 100 * (round + 1) + 7 + round;  // its usage is unlike the one shown before
      std::string watch = kWatch;
      watch.replace(watch.find("TEXT"), 4, Json(fmt::format("{}%", n % 100)).dump());
      run_js(*w, watch);
      shell::Reply reply = *held;
      held.reset();
      const WebTime w0 = web_time();
      reply.ok(record(n));
      Json t = run_js(*w, "return await window.__drawn;");
      // The frame that shows the record is painted after it is laid out.
      settle(0.3);
      const WebTime w1 = web_time();
      web_all.push_back(static_cast<double>(w1.all - w0.all) / 1e6);
      web_main.push_back(static_cast<double>(w1.main - w0.main) / 1e6);
      if (!t.is_object()) continue;
      drawn.push_back(t["total"].get<double>());
      changes.push_back(t["changes"].get<double>());
    }
    hold = false;
    if (held) held->ok(nullptr), held.reset();
    if (!drawn.empty())
      fmt::print(
          "one record drawn (90 processes, 60-value charts): median {:.1f} ms, worst {:.1f} ms from the answer "
          "leaving the program until it is laid out; {:.0f} DOM changes a record\n",
          median(drawn), *std::max_element(drawn.begin(), drawn.end()), median(changes));
    if (!web_all.empty())
      fmt::print(
          "the web process's work for one record, its painting included: median {:.1f} ms on all its "
          "threads, {:.1f} ms on its main thread (target ≤ 8 ms)\n",
          median(web_all), median(web_main));

    settle(2);
    w->hide();
    settle(2);
    int at = asked;
    const double hidden = cpu_percent(10).total;
    const int while_hidden = asked - at;
    w->show();
    settle(2);
    run_js(*w, R"(document.getElementById("tab-pets").click(); return true;)");
    settle(2);
    at = asked;
    const Cpu other = cpu_percent(10);
    fmt::print(
        "window hidden: {} readings in 10 s, {:.2f} % of a core; on another tab: {} readings, {:.2f} %\n  ({})\n",
        while_hidden, hidden, asked - at, other.total, other.parts);
    return 0;
  });
}
