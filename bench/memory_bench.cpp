// Memory and idle CPU of the program with its WebKit processes, for 1, 10 and 30 animated pet
// windows. Each count runs in a fresh process (this program run again with --count), so no run
// inherits another's memory.
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_shell.hpp"
#include "base/log.hpp"

using namespace tumbleden::shell;

namespace {

constexpr int kPetWidth = 192, kPetHeight = 208;
constexpr int kReadySeconds = 30, kSettleSeconds = 5, kCpuSeconds = 10;

// A 16×16 creature in four colours, two walking frames, drawn ×4 and walked across the window at
// about 30 frames a second, as a pet page does with its sprite sheet.
const char* kPetScript = R"JS(
const art = [
  "................", "....11....11....", "...1221..1221...", "...1222112221...",
  "..122222222221..", "..123322223321..", "..123022220321..", "..122222222221..",
  "..122221122221..", "...1222222221...", "....11222211....", "...1222222221..."];
const legs = [["...12.1..1.21...", "...11......11..."], ["....121..121....", "....11....11...."]];
const colours = { "1": [40, 30, 50], "2": [230, 150, 70], "3": [255, 255, 255], "0": [20, 20, 20] };
const frames = legs.map((rows) => {
  const c = new OffscreenCanvas(16, 16);
  const g = c.getContext("2d");
  const img = g.createImageData(16, 16);
  [...art, ...rows].forEach((row, y) => [...row].forEach((ch, x) => {
    const rgb = colours[ch];
    if (!rgb) return;
    img.data.set([...rgb, 255], (y * 16 + x) * 4);
  }));
  g.putImageData(img, 0, 0);
  return c;
});
const canvas = document.createElement("canvas");
canvas.width = 192; canvas.height = 208;
document.body.appendChild(canvas);
const g = canvas.getContext("2d");
g.imageSmoothingEnabled = false;
let x = 0, dir = 1, last = 0, drawn = 0, first = 0;
const tick = (t) => {
  requestAnimationFrame(tick);
  if (t - last < 1000 / 30 - 2) return;
  last = t;
  x += dir * 2;
  if (x < 0 || x > 192 - 64) dir = -dir;
  g.clearRect(0, 0, 192, 208);
  g.save();
  if (dir < 0) { g.translate(192, 0); g.scale(-1, 1); }
  g.drawImage(frames[(drawn >> 3) & 1], dir < 0 ? 192 - 64 - x : x, 208 - 64 - 8, 64, 64);
  g.restore();
  if (drawn++ === 0) { first = t; call("ready"); }
  else if (first && t - first >= 10000) { call("fps", { fps: (drawn - 1) * 1000 / (t - first) }); first = 0; }
};
requestAnimationFrame(tick);
)JS";

const char* kPetStyle = "html,body{margin:0;background:transparent;overflow:hidden}canvas{display:block}";

// How the pet views are made. Settings are changed on each view just after it is made, its page
// already loading; the environment variable is read by WebKit when it starts.
struct Mode {
  const char* name;
  const char* label;
  bool shared;
  bool canvas_acceleration;
  bool compositing;      // hardware acceleration policy: never when false
  bool env_compositing;  // WEBKIT_DISABLE_COMPOSITING_MODE=1 when false
};
const Mode kModes[] = {
    {"shared", "shared web process", true, true, true, true},
    {"separate", "one web process per view", false, true, true, true},
    {"shared-no-canvas-accel", "shared, 2D canvas acceleration off", true, false, true, true},
    {"shared-no-compositing", "shared, acceleration policy never", true, true, false, true},
    {"shared-env-no-compositing", "shared, WEBKIT_DISABLE_COMPOSITING_MODE=1", true, true, true, false},
};

const Mode* find_mode(std::string_view name) {
  for (const auto& m : kModes)
    if (name == m.name) return &m;
  return nullptr;
}

std::string mb(std::uint64_t kb) { return fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0); }

// One count, in this process: make the pets, let them settle, read the figures, print one line.
int run_count(int count, const Mode& mode, int argc, char** argv) {
  if (!mode.env_compositing) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  bench::TempHome home;
  std::atomic<int> ended{0};
  // The shell's warnings go to stderr, so the figures stand alone on stdout.
  tumbleden::log::configure({.to_stdout = false});
  tumbleden::log::set_observer([&](const tumbleden::log::Record& r) {
    if (r.message.find("ended (") != std::string::npos) ++ended;
    std::fprintf(stderr, "%s\n", r.message.c_str());
  });
  ShellOptions o = bench::options_for({
      {"/pet.html", {bench::page_html("/pet.js", kPetStyle), "text/html"}},
      {"/pet.js", {std::string(bench::kBridgeJs) + kPetScript, "text/javascript"}},
  });
  App* app = nullptr;
  std::set<std::string> ready;  // a reloaded page is ready again: counted once
  int fps_reports = 0;
  double fps_sum = 0;
  std::thread measurer;
  std::string line;
  auto measure = [&] {
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const int self = getpid();
    std::vector<bench::ProcStat> procs = bench::process_tree(self);
    std::uint64_t total = 0, total_private = 0;
    std::map<std::string, std::pair<int, std::uint64_t>> by_name;  // name → (processes, PSS kB)
    for (const auto& p : procs) {
      bench::Memory m = bench::memory(p.pid);
      total += m.pss_kb;
      total_private += m.private_kb;
      auto& [n, sum] = by_name[p.pid == self ? std::string("program") : bench::full_name(p)];
      ++n;
      sum += m.pss_kb;
    }
    const int xserver = bench::x_server_pid();
    std::uint64_t cpu0 = 0, cpu1 = 0, x0 = bench::cpu_ticks(xserver, 0);
    for (const auto& p : procs) cpu0 += p.cpu_ticks;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    for (const auto& p : procs) cpu1 += bench::cpu_ticks(p.pid, p.cpu_ticks);
    std::uint64_t x1 = bench::cpu_ticks(xserver, x0);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto percent = [&](std::uint64_t ticks) {
      return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
    };
    std::string parts;
    for (const auto& [name, v] : by_name)
      parts += fmt::format("{}{}{} {}", parts.empty() ? "" : ", ", name,
                           v.first > 1 ? fmt::format(" ×{}", v.first) : "", mb(v.second));
    line = fmt::format("{:2} pet{} ({}): PSS {} in all, {} per pet ({}; private {}); idle CPU {:.1f}% of one core",
                       count, count == 1 ? " " : "s", mode.label, mb(total), mb(total / count), parts,
                       mb(total_private), percent(cpu1 - cpu0));
    if (xserver) line += fmt::format(" (+ {:.1f}% in the X server)", percent(x1 - x0));
    app->run_on_main([&] {
      if (fps_reports > 0) line += fmt::format("; {:.1f} fps per pet", fps_sum / fps_reports);
      if (static_cast<int>(ready.size()) < count)
        line += fmt::format("; only {} of {} pages drew", ready.size(), count);
      // After a web process ends, the shell reloads its pages: the figures are then those of the reloaded ones.
      if (ended > 0) line += fmt::format("; {} page(s) ended and were reloaded", ended.load());
      app->exit(0);
    });
  };
  auto start_measuring = [&] {
    if (!measurer.joinable()) measurer = std::thread(measure);
  };
  o.commands = [&](Invoke& c) {
    if (c.command == "ready") {
      if (ready.insert(c.window).second && static_cast<int>(ready.size()) == count) start_measuring();
    } else if (c.command == "fps") {
      fps_sum += c.args.value("fps", 0.0);
      ++fps_reports;
    } else {
      return false;
    }
    c.reply.ok(nullptr);
    return true;
  };
  std::function<void()> give_up_waiting = start_measuring;
  o.setup = [&](App& a) -> tumbleden::Result<void> {
    app = &a;
    for (int i = 0; i < count; ++i) {
      WindowOptions w{.label = fmt::format("pet-{}", i),
                      .url = "pet.html",
                      .title = "pet",
                      .width = kPetWidth,
                      .height = kPetHeight};
      w.position = std::pair{(i % 10) * kPetWidth, (i / 10) * kPetHeight};
      w.decorations = false;
      w.resizable = false;
      w.transparent = true;
      w.skip_taskbar = true;
      if (mode.shared && i > 0) w.related_to = "pet-0";
      auto made = a.create_window(w);
      if (!made) return tumbleden::make_error(made.error());
      // From outside the shell, so only once the load has begun (see README).
      auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN((*made)->native_handle())));
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      if (!mode.canvas_acceleration) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
      if (!mode.compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Pages that never draw are part of the result: measure what there is after a while.
    bench::after_seconds(kReadySeconds, &give_up_waiting);
    bench::exit_after_seconds(a, kReadySeconds + kSettleSeconds + kCpuSeconds + 30);
    return {};
  };
  int code = run_shell(std::move(o), argc, argv);
  if (measurer.joinable()) measurer.join();
  tumbleden::log::set_observer(nullptr);
  if (code != 0) {
    std::fprintf(stderr, "%d pets (%s): no figures (exit code %d)\n", count, mode.label, code);
    return code;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A child: bench_memory --count N MODE
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    const Mode* mode = find_mode(argv[3]);
    char* rest[] = {argv[0], nullptr};
    return mode ? run_count(std::atoi(argv[2]), *mode, 1, rest) : 64;
  }
  // The parent: each mode asked for at 1, 10 and 30 pets, each in a fresh process.
  std::vector<const Mode*> modes;
  for (int i = 1; i < argc; ++i) {
    const Mode* m = find_mode(argv[i]);
    if (!m) {
      std::fprintf(stderr, "unknown mode %s; modes:", argv[i]);
      for (const auto& k : kModes) std::fprintf(stderr, " %s", k.name);
      std::fprintf(stderr, "\n");
      return 64;
    }
    modes.push_back(m);
  }
  if (modes.empty())
    modes = {find_mode("shared"), find_mode("shared-no-compositing"), find_mode("shared-env-no-compositing")};
  int failures = 0;
  for (const Mode* mode : modes) {
    for (int count : {1, 10, 30}) {
      if (!bench::run_child(argv[0], {"--count", std::to_string(count), mode->name})) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
