// What it costs to animate ten pets, by the way each page updates its sprite: the web view's own
// animations (step keyframes held, or stepping keyframes), a CSS step animation, a script timer
// moving an image or drawing a canvas, the rising sleep marks, a canvas of effects redrawn every
// 40 ms, and a walking pet moving its window every display frame. Each mode runs in a fresh process
// (this program run again with --mode), with the shell as the program makes pet windows
// (transparent, compositing off, one shared web process).
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_shell.hpp"
#include "base/log.hpp"

using namespace tumbleden::shell;

namespace {

// Runs ten copies of one animated page for each mode and prints what the processes spent on it.
// The parent starts itself once per mode; the child serves the page from memory, opens the windows
// and answers the commands the pages send. When the tenth page reports ready, or a timer gives up
// waiting, a second thread lets things settle, reads the CPU counters twice and composes the
// result line. It then goes back to the main thread to end the shell, and the line is printed only
// after that thread has been joined.
constexpr int kPets = 10;
// The script repeats this size as CW and CH + MARGIN (96 and 104 + 35 = 139), so the two must
// change together or the sprite no longer fills its window.
constexpr int kWidth = 96, kHeight = 139;
// The wait for the pages, the pause before the first reading, and the stretch the CPU is measured
// over. A mode takes at least 5 + 10 = 15 seconds, so the 20 modes of the full list need over five
// minutes.
constexpr int kReadySeconds = 30, kSettleSeconds = 5, kCpuSeconds = 10;

// A pet window of 96 × 139: a 35-point margin above a 96 × 104 cell; the sheet is one row of eight
// cells made by the page. Each mode animates it as its name says; "ready" is called once it runs.
const char* kScript = R"JS(
const CW = 96, CH = 104, N = 8, MARGIN = 35;
const mode = new URLSearchParams(location.search).get("mode");
const FRAME_MS = mode.startsWith("walk") ? 120 : 180;
const shift = (i) => `translate(${-i * CW}px, 0px)`;

async function sheetUrl() {
  const c = new OffscreenCanvas(CW * N, CH);
  const g = c.getContext("2d");
  for (let f = 0; f < N; f++) {
    g.fillStyle = "#e89040";
    g.beginPath();
    g.ellipse(f * CW + 48, 64 + Math.round(Math.sin((f / N) * 2 * Math.PI) * 4), 30, 36, 0, 0, 7);
    g.fill();
    g.fillStyle = "#1b1a20";
    g.fillRect(f * CW + 56, 50, 4, 6);
  }
  return URL.createObjectURL(await c.convertToBlob());
}

// A full grid sheet (8 × 11 cells of 192 × 208) with the frames in its first row, shown at half size.
async function bigSheet() {
  const c = new OffscreenCanvas(8 * 192, 11 * 208);
  const g = c.getContext("2d");
  for (let f = 0; f < N; f++) {
    g.fillStyle = "#e89040";
    g.beginPath();
    g.ellipse(f * 192 + 96, 128 + Math.round(Math.sin((f / N) * 2 * Math.PI) * 8), 60, 72, 0, 0, 7);
    g.fill();
  }
  for (let r = 1; r < 11; r++) g.fillRect(96, r * 208 + 60, 40, 40);
  return c;
}

function spriteBox(url) {
  const clip = document.createElement("div");
  clip.style.cssText = `position:absolute;left:0;top:${MARGIN}px;width:${CW}px;height:${CH}px;overflow:hidden`;
  const img = document.createElement("img");
  img.src = url;
  img.style.cssText = `position:absolute;left:0;top:0;width:${CW * N}px;height:${CH}px;max-width:none;image-rendering:pixelated`;
  clip.append(img);
  document.body.append(clip);
  return img;
}

function heldKeyframes() {
  const frames = [];
  for (let i = 0; i < N; i++) {
    frames.push({ offset: i / N, transform: shift(i) });
    frames.push({ offset: i === N - 1 ? 1 : ((i + 1) * FRAME_MS - 0.01) / (N * FRAME_MS), transform: shift(i) });
  }
  return frames;
}

function steppingKeyframes() {
  const frames = [];
  for (let i = 0; i < N; i++) frames.push({ offset: i / N, transform: shift(i), easing: "step-end" });
  frames.push({ offset: 1, transform: shift(N - 1) });
  return frames;
}

function sleepMarks() {
  const layer = document.createElement("div");
  layer.style.cssText = "position:absolute;left:0;top:0";
  document.body.append(layer);
  const px = 2;
  for (let i = 0; i < 3; i++) {
    const mark = document.createElement("div");
    mark.style.cssText = "position:absolute;left:60px;top:45px";
    const timing = { duration: 2400, iterations: Infinity, delay: (-i * 2400) / 3 };
    for (let s = 5 * px; s <= 9 * px; s++) {
      const letter = document.createElement("canvas");
      letter.width = letter.height = s + 6;
      letter.style.cssText = `position:absolute;left:${-(s + 6) / 2}px;top:${-(s + 6)}px`;
      const g = letter.getContext("2d");
      g.font = `${s}px monospace`;
      g.lineWidth = 3;
      g.strokeStyle = "#1b1a20";
      g.strokeText("z", 3, s + 2);
      g.fillStyle = "#c9dcff";
      g.fillText("z", 3, s + 2);
      mark.append(letter);
      const a = (s - 0.5 - 5 * px) / (4 * px), b = (s + 0.5 - 5 * px) / (4 * px);
      const from = Math.max(0, a), to = Math.min(1, b);
      letter.animate(
        [
          { offset: 0, opacity: 0 }, { offset: from, opacity: 0 }, { offset: from, opacity: 1 },
          { offset: to, opacity: 1 }, { offset: to, opacity: 0 }, { offset: 1, opacity: 0 },
        ],
        timing,
      );
    }
    mark.animate(
      [
        { offset: 0, opacity: 0, transform: "translate(0px, 0px)" },
        { offset: 0.15, opacity: 1, transform: "translate(2.6px, -4.3px)" },
        { offset: 0.7, opacity: 1, transform: "translate(12px, -20px)" },
        { offset: 1, opacity: 0, transform: "translate(17px, -29px)" },
      ],
      timing,
    );
    layer.append(mark);
  }
}

// A canvas over the whole window, as the pet page draws its effects on.
function overlay() {
  const canvas = document.createElement("canvas");
  canvas.width = CW;
  canvas.height = CH + MARGIN;
  canvas.style.cssText = "position:absolute;left:0;top:0";
  document.body.append(canvas);
  return canvas.getContext("2d");
}

async function run() {
  document.body.style.cssText = "margin:0;background:transparent;overflow:hidden";
  if (mode.startsWith("big-")) {
    const big = await bigSheet();
    let img = null;
    let draw;
    if (mode === "big-canvas") {
      const g = overlay();
      g.imageSmoothingEnabled = false;
      const bitmap = big.transferToImageBitmap();
      draw = (f) => {
        g.clearRect(0, 0, CW, CH + MARGIN);
        g.drawImage(bitmap, f * 192, 0, 192, 208, 0, MARGIN, CW, CH);
      };
    } else {
      let source = big;
      if (mode === "big-prescaled") {
        source = new OffscreenCanvas(4 * 192, 11 * 104);
        const g = source.getContext("2d");
        g.imageSmoothingEnabled = false;
        g.drawImage(big, 0, 0, 4 * 192, 11 * 104);
      }
      img = spriteBox(URL.createObjectURL(await source.convertToBlob()));
      img.style.width = `${8 * CW}px`;
      img.style.height = `${11 * CH}px`;
      if (mode === "big-img-smooth") img.style.imageRendering = "auto";
      await img.decode();
      draw = (f) => (img.style.transform = shift(f));
    }
    let f = 0;
    const next = () => {
      f = (f + 1) % N;
      draw(f);
      setTimeout(next, FRAME_MS);
    };
    // Pets start apart, so their frames change at moments of their own.
    if (mode === "big-img-apart") setTimeout(next, Math.random() * FRAME_MS);
    else next();
    call("ready");
    return;
  }
  const url = await sheetUrl();
  if (mode === "canvas-timer") {
    const canvas = document.createElement("canvas");
    canvas.width = CW;
    canvas.height = CH + MARGIN;
    document.body.append(canvas);
    const g = canvas.getContext("2d");
    const img = new Image();
    img.src = url;
    await img.decode();
    let f = 0;
    const draw = () => {
      g.clearRect(0, 0, CW, CH + MARGIN);
      g.drawImage(img, f * CW, 0, CW, CH, 0, MARGIN, CW, CH);
      f = (f + 1) % N;
      setTimeout(draw, FRAME_MS);
    };
    draw();
    call("ready");
    return;
  }
  const img = spriteBox(url);
  await img.decode();
  if (mode === "loop") img.animate(heldKeyframes(), { duration: N * FRAME_MS, iterations: Infinity });
  if (mode === "loop-steps") img.animate(steppingKeyframes(), { duration: N * FRAME_MS, iterations: Infinity });
  if (mode === "css-steps") {
    const style = document.createElement("style");
    style.textContent = `@keyframes run { from { transform: translateX(0) } to { transform: translateX(${-CW * N}px) } }`;
    document.head.append(style);
    img.style.animation = `run ${N * FRAME_MS}ms steps(${N}) infinite`;
  }
  if (mode === "img-canvas") overlay(); // an empty canvas over the sprite, as the page keeps for its effects
  if (mode === "img-timer" || mode === "img-canvas") {
    let f = 0;
    const next = () => {
      f = (f + 1) % N;
      img.style.transform = shift(f);
      setTimeout(next, FRAME_MS);
    };
    next();
  }
  if (mode === "still") {
    const wake = () => setTimeout(wake, 1000); // a held frame: one timer a second
    wake();
  }
  if (mode === "sleep-marks") sleepMarks();
  if (mode === "sleep-steps") {
    // The marks drawn on the canvas, moving up a stage once a second.
    const g = overlay();
    let n = 0;
    const draw = () => {
      g.clearRect(0, 0, CW, CH + MARGIN);
      for (let i = 0; i < 3; i++) {
        const f = (((n + i) % 3) * 2 + 1) / 6;
        g.font = `${Math.round(10 + 8 * f)}px monospace`;
        g.lineWidth = 3;
        g.strokeStyle = "#1b1a20";
        g.strokeText("z", 60 + 17 * f, 45 - 29 * f);
        g.fillStyle = "#c9dcff";
        g.fillText("z", 60 + 17 * f, 45 - 29 * f);
      }
      n++;
      setTimeout(draw, 1000);
    };
    draw();
  }
  if (mode === "effects-40ms") {
    const g = overlay();
    let t = 0;
    const draw = () => {
      g.clearRect(0, 0, CW, CH + MARGIN);
      g.fillStyle = "#d95763";
      for (let i = 0; i < 3; i++) g.fillRect(30 + i * 15, 40 - ((t + i * 7) % 30), 7, 6);
      t++;
      setTimeout(draw, 40);
    };
    draw();
  }
  if (mode === "raf") {
    const tick = () => requestAnimationFrame(tick);
    requestAnimationFrame(tick);
  }
  if (mode === "raf-call") {
    const tick = () => {
      requestAnimationFrame(tick);
      call("ping");
    };
    requestAnimationFrame(tick);
  }
  if (mode === "raf-post") {
    const tick = () => {
      requestAnimationFrame(tick);
      post("ping");
    };
    requestAnimationFrame(tick);
  }
  if (mode === "walk" || mode === "walk-still" || mode === "walk-post") {
    // A step every display frame: the window moves by the walking speed, the frame changes by distance.
    const start = (await call("origin")).ok;
    let x = start.x, dir = 1, last = performance.now(), travelled = 0, f = 0;
    const tick = (now) => {
      requestAnimationFrame(tick);
      const dx = (53 * (now - last)) / 1000;
      last = now;
      x += dir * dx;
      if (x > start.x + 300 || x < start.x) dir = -dir;
      travelled += dx;
      if (travelled >= 53 / N && mode !== "walk-still") {
        travelled = 0;
        f = (f + 1) % N;
        img.style.transform = shift(f);
      }
      if (mode === "walk-post") post("move", { x: Math.round(x), y: start.y });
      else call("move", { x: Math.round(x), y: start.y });
    };
    requestAnimationFrame(tick);
  }
  call("ready");
}
run();
)JS";

// The modes run when none is named, in this order. The script compares these strings itself: a
// prefix "big-" picks the full grid sheet, a prefix "walk" the 120 ms frame time. A name it has no
// branch for still shows a motionless sprite and reports ready, so a misspelt mode gives figures,
// not an error.
const char* kModes[] = {"still",        "loop",          "loop-steps",     "css-steps",    "img-timer",
                        "canvas-timer", "sleep-marks",   "sleep-steps",    "effects-40ms", "raf",
                        "raf-call",     "raf-post",      "walk-still",     "walk",         "walk-post",
                        "big-img",      "big-img-apart", "big-img-smooth", "big-canvas",   "big-prescaled"};

// Measures one mode in this process and returns the shell's exit code. The main thread stays
// inside run_shell while the measuring thread sleeps and counts; the lambdas below hold references
// to the locals here, so this frame has to outlive both.
int run_mode(const std::string& mode, int argc, char** argv) {
  bench::TempHome home;
  // The result goes to stdout, so log lines are kept off it.
  tumbleden::log::configure({.to_stdout = false});
  // The script uses call and post without defining them, so the bridge text has to stand before it
  // in the same file.
  ShellOptions o = bench::options_for({
      {"/pet.html", {bench::page_html("/pet.js"), "text/html"}},
      {"/pet.js", {std::string(bench::kBridgeJs) + kScript, "text/javascript"}},
  });
  // The page makes its sheet as a blob, as the pet page does.
  o.page_policy = [](std::optional<std::string_view>) {
    // Without blob: in img-src the sprite could not load, its decode() would fail, and the page
    // would stop before it reports ready. The css-steps mode adds a style element at run time,
    // which needs 'unsafe-inline' in style-src.
    return std::string("default-src 'self'; img-src 'self' blob:; script-src 'self'; style-src 'self' 'unsafe-inline'");
  };
  // Null until setup runs. The lambdas that use it are reached only through the pages and the
  // timer that setup creates.
  App* app = nullptr;
  // Labels of the windows whose pages have reported, kept as a set so that a page reporting twice
  // counts once.
  std::set<std::string> ready;
  // Atomic because the command handler counts up while the measuring thread reads.
  std::atomic<long> moves{0};
  std::thread measurer;
  std::string line;
  // The body of the measuring thread. It sleeps through both waits, which on the main thread would
  // stop the very work being measured.
  auto measure = [&] {
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    // The list of processes is fixed here and its tick counts are the first reading. A process
    // that starts later is not in the figure.
    std::vector<bench::ProcStat> procs = bench::process_tree(getpid());
    const int xserver = bench::x_server_pid();
    std::uint64_t cpu0 = 0, cpu1 = 0, x0 = bench::cpu_ticks(xserver, 0);
    for (const auto& p : procs) cpu0 += p.cpu_ticks;
    // Moves made while settling are left out by subtracting this count at the end.
    const long moves0 = moves;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    std::uint64_t own = 0;  // this process's share: the shell's side of every call and move
    for (const auto& p : procs) {
      // The second reading of the same process. Its total goes into cpu1, to be set against cpu0,
      // while the shell's own share is kept as a difference straight away.
      const std::uint64_t t = bench::cpu_ticks(p.pid, p.cpu_ticks);
      cpu1 += t;
      if (p.pid == getpid()) own = t - p.cpu_ticks;
    }
    std::uint64_t x1 = bench::cpu_ticks(xserver, x0);
    // The time really elapsed, a little over the ten seconds slept, is what the ticks are divided
    // by.
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Turns clock ticks into a share of one core: at 100 ticks a second, 250 ticks over 10 seconds
    // give 25%. Several busy processes together can pass 100%.
    auto percent = [&](std::uint64_t ticks) {
      return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
    };
    // The first figure covers the whole process tree, so the shell's share that follows is a part
    // of it, not an addition. The X server's share is shown as an extra.
    line = fmt::format("{:13} {:2} pets: {:5.1f}% of one core", mode, kPets, percent(cpu1 - cpu0));
    line += fmt::format(" ({:.1f}% in the shell)", percent(own));
    if (xserver) line += fmt::format(" (+ {:.1f}% in the X server)", percent(x1 - x0));
    // Only the walking modes send moves, so other modes get no such figure. As an example, 6000
    // moves in 10 seconds by 10 pets print as 60.0 per pet.
    if (moves > moves0)
      line += fmt::format("; {:.1f} window moves/s per pet", static_cast<double>(moves - moves0) / secs / kPets);
    // Ending the shell is left to the main thread. The note on missing pages is added before exit,
    // so the line is complete by the time run_shell returns.
    app->run_on_main([&] {
      if (static_cast<int>(ready.size()) < kPets) line += fmt::format("; only {} of {} pages ran", ready.size(), kPets);
      app->exit(0);
    });
  };
  auto start_measuring = [&] {
    // Both the tenth ready page and the waiting timer come here. Once the thread has been started
    // it stays joinable until the join after run_shell, so the later of the two does nothing.
    if (!measurer.joinable()) measurer = std::thread(measure);
  };
  // Answers the pages' commands; the calling window's label tells which pet is asking.
  o.commands = [&](Invoke& c) {
    if (c.command == "ready") {
      // insert reports true only for a label not seen before, so the count reaches ten once and a
      // repeated report cannot start anything.
      if (ready.insert(c.window).second && static_cast<int>(ready.size()) == kPets) start_measuring();
      c.reply.ok(nullptr);
    } else if (c.command == "origin") {
      // Skips the four characters of "pet-": "pet-7" gives 7, hence x = 2 × 380 = 760 and y = 1 ×
      // 200 = 200. The sum must match the position given in setup, because a walking page sends
      // absolute positions counted from this origin.
      const int i = std::atoi(c.window.c_str() + 4);
      c.reply.ok(tumbleden::json::Json{{"x", (i % 5) * 380}, {"y", (i / 5) * 200}});
    } else if (c.command == "ping") {
      // Sent every display frame by raf-call and raf-post. Nothing is done with it, so those modes
      // show the price of the message without a window move.
      c.reply.ok(nullptr);
    } else if (c.command == "move") {
      // Counts requests as they arrive, not moves the window has completed.
      ++moves;
      const int x = c.args.value("x", 0), y = c.args.value("y", 0);
      // The label and the numbers are copied, so the task does not depend on the request still
      // existing. The window is looked up when the task runs, and a move for one that is gone is
      // dropped.
      app->run_on_main([app, label = c.window, x, y] {
        if (auto w = app->window(label)) w->set_position(x, y);
      });
      c.reply.ok(nullptr);
    } else {
      // An unknown command is left unanswered here and reported as not handled.
      return false;
    }
    return true;
  };
  // The timer is given the address of this object, so it is a named local that lasts until
  // run_shell has returned.
  std::function<void()> give_up_waiting = start_measuring;
  o.setup = [&](App& a) -> tumbleden::Result<void> {
    app = &a;
    for (int i = 0; i < kPets; ++i) {
      WindowOptions w{.label = fmt::format("pet-{}", i),
                      .url = "pet.html?mode=" + mode,
                      .title = "pet",
                      .width = kWidth,
                      .height = kHeight};
      // Two rows of five: pets 0 to 4 at y = 0 and 5 to 9 at y = 200, 380 apart, which leaves room
      // beside each 96-wide window to walk.
      w.position = std::pair{(i % 5) * 380, (i / 5) * 200};
      w.decorations = false;
      w.resizable = false;
      w.transparent = true;
      w.skip_taskbar = true;
      w.focusable = false;
      // The other windows name pet-0 as the one to share a web process with, so it has to be
      // created first.
      if (i > 0) w.related_to = "pet-0";
      // Built hidden and shown once made override-redirect, as the program's pet windows are.
      w.visible = false;
      auto made = a.create_window(w);
      // One window that cannot be made fails the whole setup, since figures for fewer pets would
      // not compare with the other modes.
      if (!made) return tumbleden::make_error(made.error());
      (*made)->make_override_redirect();
      (*made)->show();
    }
    // Pages that never draw are part of the result: measure what there is after a while.
    bench::after_seconds(kReadySeconds, &give_up_waiting);
    // A last resort at 30 + 5 + 10 + 30 = 75 seconds. A measurement begun by the waiting timer is
    // due to finish at about 45, so this leaves it 30 seconds to spare.
    bench::exit_after_seconds(a, kReadySeconds + kSettleSeconds + kCpuSeconds + 30);
    return {};
  };
  int code = run_shell(std::move(o), argc, argv);
  // The thread writes to the line, so it is joined before the line is read; a thread still
  // joinable when destroyed would also end the program. It was never started if the shell failed
  // early.
  if (measurer.joinable()) measurer.join();
  if (code != 0) {
    std::fprintf(stderr, "%s: no figures (exit code %d)\n", mode.c_str(), code);
    return code;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

// With --mode and a name this is the child for one mode; otherwise the arguments are the modes to
// run, one after another, so that they do not compete for the processor.
int main(int argc, char** argv) {
  // A child: bench_pet_draw --mode NAME
  if (argc == 3 && std::strcmp(argv[1], "--mode") == 0) {
    // The shell gets only the program's name, so it never sees the --mode argument.
    char* rest[] = {argv[0], nullptr};
    return run_mode(argv[2], 1, rest);
  }
  std::vector<std::string> modes(argv + 1, argv + argc);
  if (modes.empty()) modes.assign(std::begin(kModes), std::end(kModes));
  int failures = 0;
  for (const std::string& mode : modes) {
    // A failed mode is counted and the rest still run; the exit code is 1 if one or more failed.
    if (!bench::run_child(argv[0], {"--mode", mode})) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
