// How long the real program takes from exec until its manager window is on screen (the page has
// drawn and called manager_ready), with an empty home (a first run) and with a home holding every
// state file at a realistic size. The first launch of a home is the cold one (WebKit makes its
// caches); the warm figure is the median of the next five. First, started as at login with ten
// pets saved as out: how long until the first pet is on screen.
//
//   bench_launch [BINARY] [--pets]   (--pets: that first figure only)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kWarmRuns = 5;
constexpr const char* kId = "com.merrowgander.tumbleden";

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string day(int back) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(back) * 86400;
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
  return buf;
}

// A year and a half of use: 40 notes, 12 habits with daily logs, a busy care book and game save.
void fill_home(const fs::path& home) {
  const fs::path config = home / ".config" / kId, data = home / ".local/share" / kId;
  Json settings = {{"theme", "dark"}, {"autoUpdate", true}, {"usageStats", false}, {"carePace", "normal"}};
  write(config / "settings.json", settings.dump(2));
  Json care = {{"pets", Json::object()}, {"savedAt", std::time(nullptr) - 3600}};
  Json instances = Json::array();
  for (int i = 0; i < 30; ++i) {
    std::string key = "l_pet" + std::to_string(i);
    care["pets"][key] = {{"food", 61.5}, {"energy", 80.0}, {"fun", 44.25}, {"bond", 12.0}, {"asleep", false}};
    if (i < 6)
      instances.push_back({{"id", "abcd00" + std::to_string(10 + i)},
                           {"petKey", key},
                           {"scale", 1.0},
                           {"x", 100.0 * i},
                           {"y", 900.0},
                           {"stay", false},
                           {"lane", "bottom"}});
  }
  write(data / "care.json", care.dump(2));
  write(data / "instances.json", instances.dump(2));
  Json notes = Json::array();
  for (int i = 0; i < 40; ++i)
    notes.push_back({{"id", i}, {"text", std::string(1200, 'n')}, {"updated", std::time(nullptr) - i * 86400}});
  write(data / "notes.json", Json({{"notes", notes}}).dump(2));
  Json habits = Json::array();
  for (int h = 0; h < 12; ++h) {
    Json log = Json::object();
    for (int d = 0; d < 540; d += 1 + h % 3) log[day(d)] = 1 + d % 3;
    habits.push_back({{"id", h + 1},
                      {"name", "Habit " + std::to_string(h)},
                      {"created", day(540)},
                      {"plans", Json::array({{{"from", day(540)}, {"schedule", "daily"}, {"target", 1}}})},
                      {"log", log},
                      {"rests", Json::array({day(3), day(10)})}});
  }
  write(data / "habits.json", Json({{"habits", habits}, {"nextId", 13}, {"seen", day(0)}}).dump(2));
  Json fossils = Json::array();
  for (int i = 0; i < 48; ++i) fossils.push_back(i % 5);
  Json game = {{"version", 6},
               {"cleared", 140},
               {"record", 141},
               {"stars", 9},
               {"rebirths", 2},
               {"paidTo", 60},
               {"hats", {"flower", "leaf", "miner"}},
               {"salt", 12345678901ull},
               {"mine",
                {{"diggers", {1, 2, 3, 4, 5, 6, 7}},
                 {"upgrades", {1, 1, 1, 1, 0, 0, 0, 0}},
                 {"ready", {0, 0, 0}},
                 {"fossils", fossils},
                 {"perks", {0, 0, 0, 0, 0, 0, 0}},
                 {"seed", 77}}},
               {"log", Json::array()}};
  for (int i = 0; i < 400; ++i) game["log"].push_back({{"at", i}, {"gold", i * 13}});
  write(data / "game.json", game.dump(2));
  Json buddy = {{"todos", Json::array()}, {"water", Json::object()}};
  for (int i = 0; i < 60; ++i)
    buddy["todos"].push_back({{"id", i}, {"text", "todo " + std::to_string(i)}, {"done", i % 2 == 0}});
  write(data / "buddy.json", buddy.dump(2));
  write(data / "trash.json", Json({{"entries", Json::array()}}).dump(2));
  write(data / "run.json", R"({"paused": false, "hidden": false, "dnd_until": 0})");
  write(data / "update.json", R"({"seen": "0.7.1", "reopen": false})");
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool is_manager(Display* d, Window w) {
  char* name = nullptr;
  bool yes = XFetchName(d, w, &name) && name && std::string(name) == "Tumbleden";
  if (name) XFree(name);
  return yes;
}

// Starts the program with its home in `home`, its output dropped.
pid_t start_program(const char* binary, const fs::path& home, const char* arg = nullptr) {
  std::fflush(stdout);  // the child must not print what the parent buffered
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(binary, binary, arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Launches the program in `home`, answers ms until its manager window maps (-1 on a timeout).
double launch(const char* binary, const fs::path& home, Display* d) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);
  const std::int64_t start = now_ns();
  const pid_t pid = start_program(binary, home);
  double took = -1;
  const std::int64_t limit = start + 60'000'000'000;
  while (now_ns() < limit && took < 0) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && is_manager(d, e.xmap.window)) took = static_cast<double>(now_ns() - start) / 1e6;
    }
    if (took < 0) usleep(1000);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return took;
}

void run_home(const char* what, const char* binary, bool full, Display* d) {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  fs::path home = mkdtemp(tmpl);
  if (full) fill_home(home);
  double cold = launch(binary, home, d);
  std::vector<double> warm;
  for (int i = 0; i < kWarmRuns; ++i) warm.push_back(launch(binary, home, d));
  std::sort(warm.begin(), warm.end());
  std::printf("%-28s cold %7.1f ms   warm median %7.1f ms (min %.1f, max %.1f)\n", what, cold, warm[kWarmRuns / 2],
              warm.front(), warm.back());
  fs::remove_all(home);
}

// Whether the running program holds its name on the session bus, so a launch now is a second one.
bool holds_bus_name() {
  const std::string cmd = std::string("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                      "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:") +
                          kId + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out.find("boolean true") != std::string::npos;
}

bool is_pet_window(Display* d, Window w) {
  char* name = nullptr;
  bool yes = XFetchName(d, w, &name) && name && std::string(name) == "Tumbleden Pet";
  if (name) XFree(name);
  return yes;
}

// A library of `count` pets without their caches (copies of a starter pet), one of them out: the
// first launch reads them all; a second launch starts once the first holds its bus name and ends
// when it has handed over. Prints the hand-over and when the pet that was out shows.
void run_big_library(const char* binary, int count, Display* d) {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  const fs::path home = mkdtemp(tmpl);
  fill_home(home);
  const fs::path data = home / ".local/share" / kId;
  const fs::path starter = fs::path(TUMBLEDEN_SOURCE_DIR) / "resources" / "starters" / "ember";
  for (int i = 0; i < count; ++i) {
    const fs::path pet = data / "pets" / ("pet-" + std::to_string(i));
    fs::create_directories(pet);
    fs::copy(starter, pet, fs::copy_options::recursive);
  }
  Json out = Json::array({{{"id", "abcd0001"},
                           {"petKey", "l_pet-0"},
                           {"scale", 1.0},
                           {"x", 100.0},
                           {"y", 900.0},
                           {"stay", false},
                           {"lane", "bottom"}}});
  write(data / "instances.json", out.dump(2));

  std::vector<double> handovers, first_pets;
  for (int run = 0; run < 3; ++run) {
    for (int i = 0; i < count; ++i) fs::remove_all(data / "pets" / ("pet-" + std::to_string(i)) / ".tumbleden");
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const std::int64_t start = now_ns();
    const pid_t first = start_program(binary, home);
    const std::int64_t limit = start + 120'000'000'000;
    while (!holds_bus_name() && now_ns() < limit) usleep(2000);
    const std::int64_t second_start = now_ns();
    const pid_t second = start_program(binary, home);
    int status = 0;
    waitpid(second, &status, 0);
    handovers.push_back(static_cast<double>(now_ns() - second_start) / 1e6);
    double pet = -1;
    while (pet < 0 && now_ns() < limit) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && is_pet_window(d, e.xmap.window)) pet = static_cast<double>(now_ns() - start) / 1e6;
      }
      if (pet < 0) usleep(1000);
    }
    first_pets.push_back(pet);
    kill(first, SIGTERM);
    waitpid(first, &status, 0);
  }
  std::sort(handovers.begin(), handovers.end());
  std::sort(first_pets.begin(), first_pets.end());
  std::printf("%d pets without caches, one out: second launch handed over in median %.1f ms (max %.1f); "
              "the pet out shown after median %.1f ms (max %.1f)\n",
              count, handovers[1], handovers[2], first_pets[1], first_pets[2]);
  fs::remove_all(home);
}

// The three starter pets in the library and `out` of them saved as out, along the bottom.
void fill_pets_home(const fs::path& home, int out) {
  const fs::path data = home / ".local/share" / kId;
  const char* starters[] = {"ember", "moss", "pebble"};
  fs::create_directories(data / "pets");
  for (const char* s : starters)
    fs::copy(fs::path(TUMBLEDEN_SOURCE_DIR) / "resources" / "starters" / s, data / "pets" / s,
             fs::copy_options::recursive);
  Json instances = Json::array();
  for (int i = 0; i < out; ++i)
    instances.push_back({{"id", "abcd00" + std::to_string(10 + i)},
                         {"petKey", std::string("l_") + starters[i % 3]},
                         {"scale", 0.5},
                         {"x", 20.0 + 190 * i},
                         {"y", 1000.0},
                         {"stay", false},
                         {"lane", "bottom"}});
  write(data / "instances.json", instances.dump(2));
}

// Started as at login with 10 pets saved as out: ms from exec until the first pet window maps, and
// until the last. The first launch makes the pets' caches (masks); the warm figure is the median
// of the next five.
void run_autostart(const char* binary, Display* d) {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  const fs::path home = mkdtemp(tmpl);
  constexpr int kOut = 10;
  fill_pets_home(home, kOut);
  std::vector<double> first, last;
  for (int run = 0; run <= kWarmRuns; ++run) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const std::int64_t start = now_ns();
    const pid_t pid = start_program(binary, home, "--autostart");
    const std::int64_t limit = start + 60'000'000'000;
    int mapped = 0;
    double one = -1, all = -1;
    while (now_ns() < limit && mapped < kOut) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != MapNotify || !is_pet_window(d, e.xmap.window)) continue;
        const double at = static_cast<double>(now_ns() - start) / 1e6;
        if (one < 0) one = at;
        if (++mapped == kOut) all = at;
      }
      if (mapped < kOut) usleep(500);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    first.push_back(one);
    last.push_back(all);
  }
  const double cold_first = first[0], cold_last = last[0];
  first.erase(first.begin());
  last.erase(last.begin());
  std::sort(first.begin(), first.end());
  std::sort(last.begin(), last.end());
  std::printf("--autostart, 10 pets saved out: first pet on screen cold %.1f ms, warm median %.1f ms (min %.1f, "
              "max %.1f); all 10 cold %.1f ms, warm median %.1f ms\n",
              cold_first, first[kWarmRuns / 2], first.front(), first.back(), cold_last, last[kWarmRuns / 2]);
  fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = TUMBLEDEN_BINARY;
  bool pets_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pets")
      pets_only = true;
    else
      binary = argv[i];
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "needs a display\n");
    return 1;
  }
  if (pets_only) {
    run_autostart(binary, d);
    XCloseDisplay(d);
    return 0;
  }
  run_autostart(binary, d);
  std::printf("launch to manager window shown (%s)\n", binary);
  run_home("empty home", binary, false, d);
  run_home("full home", binary, true, d);
  run_big_library(binary, 200, d);
  XCloseDisplay(d);
  return 0;
}
