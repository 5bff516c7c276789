// The real program with pets out (ten and a hundred, and one and thirty for the memory), launched from outside with a
// fresh home that holds one library pet: the CPU of every process of the program (the X server's share beside it)
// while the pets wander, stand idle, rest asleep or are hidden, their memory, and per pet how often its window is
// painted (the X DAMAGE extension) and moved (ConfigureNotify). The floor beside it: a minimal process of ten cairo
// windows doing the same updates (a copy of a frame from a server-side picture, a move), one timer for all.
//
//   bench_pet_life [SCENARIO...] [--binary PATH] [--seconds N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <cairo-xlib.h>
#include <cairo.h>

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include "bench_shell.hpp"
#include "gui/fake_bus.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kId = "com.merrowgander.tumbleden";
constexpr const char* kPetKey = "l_blob";
constexpr int kSettleSeconds = 10, kReadySeconds = 90;
int measure_seconds = 60;

struct Scenario {
  const char* name;
  const char* label;
  int pets;
  Json settings;
  bool asleep = false;
  bool hidden = false;
};

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A grid sheet of 8 × 11 cells of 192 × 208: a round creature in each, a colour per row, bobbing
// from frame to frame so that every frame change shows.
void write_sheet(const fs::path& file) {
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8 * 192, 11 * 208);
  cairo_t* cr = cairo_create(surface);
  for (int row = 0; row < 11; ++row) {
    for (int f = 0; f < frames[row]; ++f) {
      const double x = f * 192 + 96, y = row * 208 + 140 + 6 * std::sin(6.2832 * f / frames[row]);
      cairo_set_source_rgb(cr, 0.3 + 0.06 * row, 0.8 - 0.05 * row, 0.5);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, 46, 52);
      cairo_arc(cr, 0, 0, 1, 0, 6.2832);
      cairo_restore(cr);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
      cairo_rectangle(cr, x + 10, y - 16, 4, 6);
      cairo_rectangle(cr, x + 30, y - 16, 4, 6);
      cairo_rectangle(cr, x - 28, row * 208 + 190, 16, 10);
      cairo_rectangle(cr, x + 12, row * 208 + 190, 16, 10);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
}

// A home with `pets` pets of the library pet out along the bottom of a 1920 × 1080 screen.
void fill_home(const fs::path& home, const Scenario& s) {
  const fs::path config = home / ".config" / kId, data = home / ".local/share" / kId;
  const fs::path pet = data / "pets" / "blob";
  fs::create_directories(pet);
  write_sheet(pet / "spritesheet.png");
  write(pet / "pet.json", R"({"id": "blob", "displayName": "Blob", "spritesheetPath": "spritesheet.png"})");
  write(config / "settings.json", s.settings.dump(2));
  Json instances = Json::array();
  for (int i = 0; i < s.pets; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "bench%03d", i);
    instances.push_back({{"id", id},
                         {"petKey", kPetKey},
                         {"scale", 0.5},
                         {"x", 20.0 + (i % 10) * 190},
                         {"y", 901.0 - (i / 10) * 300},
                         {"stay", false},
                         {"lane", "bottom"}});
  }
  write(data / "instances.json", instances.dump(2));
  if (s.asleep) {
    Json care = {
        {"pets", {{kPetKey, {{"food", 80.0}, {"energy", 10.0}, {"fun", 70.0}, {"bond", 0.0}, {"asleep", true}}}}},
        {"savedAt", std::time(nullptr)}};
    write(data / "care.json", care.dump(2));
  }
  write(data / "run.json", Json({{"paused", false}, {"hidden", s.hidden}, {"dnd_until", 0}}).dump(2));
}

std::string title_of(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// The pet windows: override-redirect, so children of the root; mapped ones only unless hidden.
std::vector<Window> pet_windows(Display* d, bool mapped) {
  std::vector<Window> out;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a)) continue;
    if (mapped && a.map_state != IsViewable) continue;
    if (title_of(d, children[i]) == "Tumbleden Pet") out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// With no tray host on the display the program opens its manager as the way back in; the figures are
// those of the pets alone, so the bench closes it as a user would.
bool close_manager(Display* d) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned n = 0;
  bool closed = false;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return false;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (title_of(d, children[i]) != "Tumbleden") continue;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = children[i];
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, children[i], False, NoEventMask, &e);
    closed = true;
  }
  if (children) XFree(children);
  XFlush(d);
  return closed;
}

std::string mb(std::uint64_t kb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(kb) / 1024.0);
  return buf;
}

// ---- the floor: ten cairo windows and nothing else ----------------------------------------------------------------

enum class FloorMode { Walk, Idle, Rest, Hidden };

// The child's whole life: ten 96 × 139 ARGB override-redirect windows, eight frames kept as one picture on the
// server, one timer: walking moves every window 30 times a second and changes its frame 10 times a second, idle
// changes the frame 6 times a second, resting once a second, hidden maps nothing and never wakes.
[[noreturn]] void floor_child(FloorMode mode) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) _exit(1);
  XVisualInfo vi;
  if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &vi)) _exit(1);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.colormap = XCreateColormap(d, DefaultRootWindow(d), vi.visual, AllocNone);
  a.border_pixel = 0;
  a.background_pixmap = None;
  const int w = 96, h = 139, n = 10;
  std::vector<Window> windows;
  std::vector<cairo_surface_t*> surfaces;
  for (int i = 0; i < n; ++i) {
    Window win = XCreateWindow(d, DefaultRootWindow(d), 20 + i * 190, 901, w, h, 0, 32, InputOutput, vi.visual,
                               CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixmap, &a);
    XStoreName(d, win, "Floor Pet");
    if (mode != FloorMode::Hidden) XMapWindow(d, win);
    windows.push_back(win);
    surfaces.push_back(cairo_xlib_surface_create(d, win, vi.visual, w, h));
  }
  cairo_surface_t* frames = cairo_surface_create_similar(surfaces[0], CAIRO_CONTENT_COLOR_ALPHA, 8 * w, 104);
  {
    cairo_t* cr = cairo_create(frames);
    for (int f = 0; f < 8; ++f) {
      cairo_set_source_rgb(cr, 0.4, 0.7, 0.5);
      cairo_arc(cr, f * w + 48, 70 + 3 * std::sin(f * 0.785), 24, 0, 6.2832);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
  }
  XFlush(d);
  if (mode == FloorMode::Hidden)
    for (;;) pause();
  const std::int64_t step = mode == FloorMode::Walk ? 33'333'333 : mode == FloorMode::Idle ? 166'666'667 : 1'000'000'000;
  std::int64_t next = bench::now_ns();
  for (long tick = 0;; ++tick) {
    next += step;
    timespec ts{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    const bool draw = mode != FloorMode::Walk || tick % 3 == 0;
    for (int i = 0; i < n; ++i) {
      if (mode == FloorMode::Walk) XMoveWindow(d, windows[i], 20 + i * 190 + static_cast<int>(tick % 120), 901);
      if (!draw) continue;
      cairo_t* cr = cairo_create(surfaces[i]);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      const long frame = (mode == FloorMode::Walk ? tick / 3 : tick) % 8;
      cairo_set_source_surface(cr, frames, -static_cast<double>(frame) * w, 35);
      cairo_rectangle(cr, 0, 35, w, 104);
      cairo_fill(cr);
      cairo_destroy(cr);
    }
    XFlush(d);
  }
}

int run_floor(const char* label, FloorMode mode) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) floor_child(mode);
  usleep(2'000'000);
  const std::uint64_t kb = bench::memory(pid).pss_kb;
  const int xserver = bench::x_server_pid();
  const std::uint64_t c0 = bench::cpu_ticks(pid, 0), x0 = bench::cpu_ticks(xserver, 0);
  const std::int64_t t0 = bench::now_ns();
  usleep(static_cast<useconds_t>(measure_seconds) * 1'000'000);
  const double secs = static_cast<double>(bench::now_ns() - t0) / 1e9;
  const std::uint64_t c1 = bench::cpu_ticks(pid, c0), x1 = bench::cpu_ticks(xserver, x0);
  auto percent = [&](std::uint64_t ticks) {
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
  };
  std::printf("%s: PSS %s; CPU %.2f%% of one core (+ %.2f%% in the X server)\n", label, mb(kb).c_str(),
              percent(c1 - c0), percent(x1 - x0));
  std::fflush(stdout);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

int run(const char* binary, const Scenario& s, Display* d, int damage_event) {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  const fs::path home = mkdtemp(tmpl);
  fill_home(home, s);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Hidden pets never map: their windows only need to exist.
  std::vector<Window> pets;
  const std::int64_t limit = bench::now_ns() + std::int64_t{kReadySeconds} * 1'000'000'000;
  while (bench::now_ns() < limit) {
    pets = pet_windows(d, !s.hidden);
    if (static_cast<int>(pets.size()) >= s.pets) break;
    usleep(100000);
  }
  std::string line = std::string(s.label) + ": ";
  if (static_cast<int>(pets.size()) < s.pets) line += "only " + std::to_string(pets.size()) + " pet windows; ";
  // The manager opens a moment after the pets when no tray host answers.
  for (int i = 0; i < 50 && !close_manager(d); ++i) usleep(100000);
  std::map<Window, int> paints, moves;
  std::vector<Damage> damages;
  for (Window w : pets) {
    damages.push_back(XDamageCreate(d, w, XDamageReportNonEmpty));
    XSelectInput(d, w, StructureNotifyMask);
    paints[w] = 0;
    moves[w] = 0;
  }
  auto pump = [&](bool count) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event) {
        auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(d, de->damage, None, None);
        if (count) ++paints[de->drawable];
      } else if (e.type == ConfigureNotify && count) {
        ++moves[e.xconfigure.window];
      }
    }
  };
  const std::int64_t settle = bench::now_ns() + std::int64_t{kSettleSeconds} * 1'000'000'000;
  while (bench::now_ns() < settle) {
    pump(false);
    usleep(2000);
  }
  std::uint64_t pss = 0;
  std::vector<bench::ProcStat> procs = bench::process_tree(pid);
  std::string parts;  // each process, in the order they started (the pets' web process before the manager's)
  for (const auto& p : procs) {
    const std::uint64_t kb = bench::memory(p.pid).pss_kb;
    pss += kb;
    parts += (parts.empty() ? "" : " + ") + mb(kb);
  }
  line += "PSS " + mb(pss) + " (" + parts + ")";
  {
    const int xserver = bench::x_server_pid();
    std::uint64_t cpu0 = 0, cpu1 = 0, x0 = bench::cpu_ticks(xserver, 0);
    for (const auto& p : procs) cpu0 += p.cpu_ticks;
    const std::int64_t t0 = bench::now_ns(), end = t0 + std::int64_t{measure_seconds} * 1'000'000'000;
    while (bench::now_ns() < end) {
      pump(true);
      usleep(2000);
    }
    pump(true);
    std::string each;  // per process, in the order of the memory figures
    for (const auto& p : procs) {
      const std::uint64_t now = bench::cpu_ticks(p.pid, p.cpu_ticks);
      cpu1 += now;
      char part[32];
      std::snprintf(
          part, sizeof part, "%s%.1f", each.empty() ? "" : " + ",
          100.0 * static_cast<double>(now - p.cpu_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / measure_seconds);
      each += part;
    }
    const std::uint64_t x1 = bench::cpu_ticks(xserver, x0);
    const double secs = static_cast<double>(bench::now_ns() - t0) / 1e9;
    auto percent = [&](std::uint64_t ticks) {
      return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
    };
    double paint_sum = 0, move_sum = 0;
    for (Window w : pets) {
      paint_sum += paints[w];
      move_sum += moves[w];
    }
    const double n = std::max<double>(1, static_cast<double>(pets.size()));
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "; CPU %.1f%% of one core (%s; + %.1f%% in the X server); per pet %.1f paints/s, %.1f moves/s",
                  percent(cpu1 - cpu0), each.c_str(), percent(x1 - x0), paint_sum / n / secs, move_sum / n / secs);
    line += buf;
  }
  for (Damage damage : damages) XDamageDestroy(d, damage);
  XSync(d, True);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  fs::remove_all(home);
  return static_cast<int>(pets.size()) >= s.pets ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = TUMBLEDEN_BINARY;
  std::set<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--binary") == 0 && i + 1 < argc)
      binary = argv[++i];
    else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      measure_seconds = std::max(1, std::atoi(argv[++i]));
    else
      wanted.insert(argv[i]);
  }
  const Json calm = {{"wander", false}};
  const Json lively = {{"wander", true}, {"activity", "lively"}, {"walkSpeed", "fast"}};
  const std::vector<Scenario> scenarios = {
      {"walk", "10 pets wandering (lively, fast)", 10, lively},
      {"hundred", "100 pets wandering (lively, fast)", 100, lively},
      {"idle", "10 pets idle (not wandering)", 10, calm},
      {"rest", "10 pets resting asleep", 10, calm, true},
      {"hidden", "10 pets hidden", 10, calm, false, true},
      {"one", " 1 pet idle", 1, calm},
      {"thirty", "30 pets idle", 30, calm},
  };
  // A panel that shows tray icons: with one the program opens no manager at start, as at a login.
  tumbleden::testing::WatcherThread panel(true);
  // Windows of a program that is ending go away under our requests; that is no error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0;
  if (!d || !XDamageQueryExtension(d, &damage_event, &damage_error)) {
    std::fprintf(stderr, "needs a display with the DAMAGE extension\n");
    return 1;
  }
  std::printf("the program (%s), pets out at scale 0.5\n", binary);
  int failures = 0;
  for (const Scenario& s : scenarios)
    if (wanted.empty() || wanted.count(s.name)) failures += run(binary, s, d, damage_event + XDamageNotify);
  const std::pair<const char*, FloorMode> floors[] = {
      {"floor-walk", FloorMode::Walk}, {"floor-idle", FloorMode::Idle},
      {"floor-rest", FloorMode::Rest}, {"floor-hidden", FloorMode::Hidden}};
  for (const auto& [name, mode] : floors)
    if (wanted.empty() || wanted.count(name)) {
      const std::string label = std::string("floor, 10 windows ") + (name + 6);
      failures += run_floor(label.c_str(), mode);
    }
  XCloseDisplay(d);
  return failures == 0 ? 0 : 1;
}
