// Pets on the desktop with the program's own shell options, commands and pet page: the time from a
// summon until the pet's page has drawn and its window shows, the round trip of pet_set_frame from a
// real pet page, the memory of the whole program with 1, 10 and 30 pets out (no manager window), the
// cursor watcher's cost with 10 resting pets and with none, and the time from the death of the pets'
// web process until all 10 are drawn again.
// Each count of the memory figures runs in a fresh process (this program again, with --count).
#include <dirent.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_pet.hpp"
#include "bench_shell.hpp"
#include "app/context.hpp"
#include "app/run.hpp"
#include "app/run_state.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "figures.hpp"
#include "pets/cursor.hpp"
#include "pets/linux.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "base/log.hpp"

using namespace tumbleden;

namespace {

// The gaps between arrivals start at index 301, so 3000 calls give 2699 measured gaps and the
// start-up ones stay out of the percentiles.
constexpr int kFrameCalls = 3000, kFrameWarmUp = 300;
constexpr int kSettleSeconds = 5, kCpuSeconds = 5;

// What the commands report to the measuring thread.
struct Seen {
  // Guards both containers below: the command handler writes them while the measuring thread reads
  // them.
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::int64_t> ready;  // window → when its pet_ready arrived
  std::vector<std::int64_t> frames;           // arrivals of pet_set_frame
};

// Runs the program's shell with one library pet; `drive` runs on a thread of its own while the
// main loop runs, and the program ends when it returns.
int run_program(const std::function<void(shell::App&, AppState&, Seen&)>& drive) {
  // Declared first and so destroyed last, after the state and the shell options that were given
  // its paths.
  bench::TempHome home;
  log::configure({.to_stdout = false});
  const std::filesystem::path sheet = home.path() / "sheet.png";
  bench::write_pet_sheet(sheet, 2);
  auto context = std::make_shared<const AppContext>(generated_context());
  // An empty slot for now: the options are built before the App exists, and setup stores its
  // address here.
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  Seen seen;
  // The wrapper needs its own copy of the program's handler. o.commands is overwritten on the next
  // statement, so calling it from inside the wrapper would call the wrapper again.
  shell::CommandHandler commands = o.commands;
  o.commands = [&, commands](shell::Invoke& call) {
    // Taken before the lock and before the command runs, so neither adds to a frame's arrival
    // time.
    const std::int64_t now = bench::now_ns();
    if (call.command == "pet_set_frame") {
      std::lock_guard lock(seen.mu);
      seen.frames.push_back(now);
    }
    // Run without holding seen.mu, so the measuring thread can read the figures while a command is
    // at work.
    bool handled = commands(call);
    if (call.command == "pet_ready") {
      {
        std::lock_guard lock(seen.mu);
        // Stamped anew after the command has run, so the summon time includes the work of
        // pet_ready itself. emplace keeps the first time for a window; a repeated pet_ready
        // changes nothing until the map is cleared.
        seen.ready.emplace(call.window, bench::now_ns());
      }
      seen.cv.notify_all();
    }
    return handled;
  };
  // Both live outside setup, because the driver thread goes on using the state after setup has
  // returned.
  std::shared_ptr<AppState> state;
  std::thread driver;
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    // The state and the window layer are handed to the app before the watcher and the driver
    // start, as both threads work through the app.
    state = bench::manage_pet_state(app, home.path(), sheet);
    app.manage(pets::linux_window_layer());
    spawn_detached("cursor-watcher", "spawn cursor watcher", [&app] { cursor_watcher_thread(app); });
    driver = std::thread([&] {
      drive(app, *state, seen);
      app.exit(0);
    });
    return {};
  };
  // The shell gets an argument list of its own, so the bench's switches such as --count do not
  // reach it.
  char arg0[] = "bench_pets";
  char* argv[] = {arg0, nullptr};
  int code = shell::run_shell(std::move(o), 1, argv);
  // The driver holds references to drive, seen and state, so it must end before this function
  // returns.
  driver.join();
  return code;
}

// Summons one pet and waits until its page has drawn; answers the milliseconds it took, or -1.
double summon_until_ready(shell::App& app, Seen& seen, std::string* label = nullptr) {
  const std::int64_t start = bench::now_ns();
  Result<std::string> id = pets::summon_pet(app, "l_bench");
  if (!id) {
    std::fprintf(stderr, "summon failed: %s\n", id.error().c_str());
    return -1;
  }
  // The page may have reported before this lock is taken. That is no loss: the predicate looks in
  // the map before it waits.
  std::unique_lock lock(seen.mu);
  // Must match the window label the handler stores as call.window.
  const std::string l = "pet-" + *id;
  if (!seen.cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.ready.contains(l); })) return -1;
  if (label) *label = l;
  return static_cast<double>(seen.ready[l] - start) / 1e6;
}

// Sequential pet_set_frame calls from the pet page itself, as its frame queue sends them.
void run_frames(shell::App& app, const std::string& label) {
  // Each call is awaited before the next is sent, so the gap between two arrivals is one full
  // round trip. x runs from 300 to 363 and starts over, so the position differs from one call to
  // the next.
  const std::string script = fmt::format(R"JS(
    (async () => {{
      const h = window.webkit.messageHandlers.tumbleden;
      for (let i = 0; i < {}; i++)
        await h.postMessage({{ cmd: "pet_set_frame", json: JSON.stringify({{ x: 300 + (i % 64), y: 600 }}) }});
    }})();)JS",
                                         kFrameCalls);
  // GTK and WebKit may only be touched on the main thread. label and script are captured by value
  // because this function can return before the lambda runs.
  app.run_on_main([&app, label, script] {
    auto w = app.window(label);
    if (!w) return;
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w->native_handle())));
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// Summons ten pets one after another, then sends the frame calls from the first pet's page while
// the other nine stay out. A summon that failed shows as -1 in the list.
int summon_and_frames() {
  return run_program([](shell::App& app, AppState&, Seen& seen) {
    std::vector<double> times;
    std::string first;
    for (int i = 0; i < 10; ++i) times.push_back(summon_until_ready(app, seen, i == 0 ? &first : nullptr));
    std::string list;
    for (double t : times) list += fmt::format("{}{:.0f}", list.empty() ? "" : ", ", t);
    std::printf("summon until the window shows (pet_ready), pets 1 to 10: %s ms; the tenth %.1f ms\n", list.c_str(),
                times.back());

    run_frames(app, first);
    std::unique_lock lock(seen.mu);
    seen.cv.wait_for(lock, std::chrono::seconds(60),
                     [&] { return static_cast<int>(seen.frames.size()) >= kFrameCalls; });
    std::vector<double> gaps;
    // Gaps are kept in microseconds and divided by 1000 again when printed as milliseconds.
    for (std::size_t i = kFrameWarmUp + 1; i < seen.frames.size(); ++i)
      gaps.push_back(static_cast<double>(seen.frames[i] - seen.frames[i - 1]) / 1e3);
    if (gaps.empty()) {
      std::printf("pet_set_frame: no calls arrived\n");
      return;
    }
    bench::Figures f = bench::percentiles(gaps);
    std::printf("pet_set_frame round trip from a pet page (%zu sequential calls): p50 %.3f ms, p99 %.3f ms\n",
                gaps.size(), f.median / 1e3, f.p99 / 1e3);
  });
}

std::string mb(std::uint64_t kb) { return fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0); }

// Sums PSS rather than RSS: PSS splits shared pages among the processes that map them, so adding
// up the tree does not count them twice. count must be at least 1, as the total is divided by it.
int memory_with(int count) {
  return run_program([count](shell::App& app, AppState&, Seen& seen) {
    int drawn = 0;
    // Adds 1 for a page that drew and 0 for one that failed, since a failure answers -1.
    for (int i = 0; i < count; ++i) drawn += summon_until_ready(app, seen) >= 0;
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const int self = getpid();
    // The list is taken once and used for both CPU readings, so the two sums cover the same
    // processes.
    std::vector<bench::ProcStat> procs = bench::process_tree(self);
    std::uint64_t total = 0, cpu0 = 0, cpu1 = 0;
    std::map<std::string, std::pair<int, std::uint64_t>> by_name;
    for (const auto& p : procs) {
      bench::Memory m = bench::memory(p.pid);
      total += m.pss_kb;
      auto& [n, sum] = by_name[p.pid == self ? std::string("program") : bench::full_name(p)];
      ++n;
      sum += m.pss_kb;
      cpu0 += p.cpu_ticks;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    for (const auto& p : procs) {
      bench::ProcStat s;
      // A process that has ended since keeps its first reading and so adds nothing to the
      // difference.
      cpu1 += bench::read_stat(p.pid, s) ? s.cpu_ticks : p.cpu_ticks;
    }
    // The measured time is used because a sleep can run over. With 100 clock ticks a second, 50
    // ticks in 5.0 s make 10% of one core.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string parts;
    for (const auto& [name, v] : by_name)
      parts += fmt::format("{}{}{} {}", parts.empty() ? "" : ", ", name,
                           v.first > 1 ? fmt::format(" ×{}", v.first) : "", mb(v.second));
    std::printf("%2d pet%s out: PSS %s in all, %s per pet (%s); idle CPU %.1f%% of one core%s\n", count,
                count == 1 ? " " : "s", mb(total).c_str(), mb(total / count).c_str(), parts.c_str(),
                100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs,
                drawn == count ? "" : fmt::format("; only {} of {} pages drew", drawn, count).c_str());
    std::fflush(stdout);
  });
}

// The thread "cursor-watcher" of this process: its CPU ticks and how often it was woken.
struct ThreadFigures {
  // Both stay 0 when no thread of that name is found.
  std::uint64_t ticks = 0, wakes = 0;
};
ThreadFigures watcher_figures() {
  ThreadFigures f;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      const std::string task = std::string("/proc/self/task/") + e->d_name;
      std::ifstream comm(task + "/comm");
      std::string name;
      // Linux keeps at most 15 characters of a thread's name; "cursor-watcher" has 14 and so
      // compares whole.
      if (!std::getline(comm, name) || name != "cursor-watcher") continue;
      // The thread's own times: fields 14 and 15, counted after the name's closing parenthesis.
      std::ifstream stat(task + "/stat");
      std::string line;
      if (std::getline(stat, line) && line.rfind(')') != std::string::npos) {
        // A name may itself hold spaces or parentheses, hence the search from the end. Skipping ")
        // " makes fields[0] the third field, so fields 14 and 15 are at indexes 11 and 12.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::vector<std::string> fields;
        for (std::string v; rest >> v && fields.size() < 13;) fields.push_back(v);
        if (fields.size() == 13) f.ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
      }
      std::ifstream status(task + "/status");
      // Matching only at the line's start leaves out "nonvoluntary_ctxt_switches:". The prefix is
      // 24 characters long. A thread switches voluntarily when it blocks, so the count stands for
      // its wake-ups.
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.wakes = std::stoull(line.substr(24));
    }
    closedir(d);
  }
  return f;
}

std::uint64_t own_ticks() {
  bench::ProcStat s;
  return bench::read_stat(getpid(), s) ? s.cpu_ticks : 0;
}

int watcher_cost() {
  return run_program([](shell::App& app, AppState& state, Seen& seen) {
    for (int i = 0; i < 10; ++i) summon_until_ready(app, seen);
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Takes the difference of two readings 10 s apart. At 100 clock ticks a second one tick is
    // 0.1% of a core, the finest step the CPU figures can show.
    auto measure = [&](const char* what) {
      const ThreadFigures w0 = watcher_figures();
      const std::uint64_t p0 = own_ticks();
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(10));
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const ThreadFigures w1 = watcher_figures();
      const std::uint64_t p1 = own_ticks();
      std::printf("%s: program CPU %.2f%% of one core, the watcher thread %.2f%%, woken %.1f times a second\n", what,
                  100.0 * static_cast<double>(p1 - p0) / hz / secs,
                  100.0 * static_cast<double>(w1.ticks - w0.ticks) / hz / secs,
                  static_cast<double>(w1.wakes - w0.wakes) / secs);
      std::fflush(stdout);
    };
    measure("10 resting pets, the pointer still");
    // Hidden as the hide action leaves them: the flag, the pages told, the windows hidden.
    toggle_hidden(app);
    measure("10 pets hidden");
    // The second toggle undoes the first, so the pets are no longer hidden when they are
    // dismissed.
    toggle_hidden(app);
    pets::dismiss_pets(app, {"l_bench"});
    measure("no pet out");
  });
}

// Every process of the program's tree named like the web engine's page processes.
std::vector<int> web_processes() {
  std::vector<int> out;
  for (const auto& p : bench::process_tree(getpid()))
    if (bench::full_name(p).find("WebKitWebProcess") != std::string::npos) out.push_back(p.pid);
  return out;
}

int web_process_death() {
  return run_program([](shell::App& app, AppState&, Seen& seen) {
    for (int i = 0; i < 10; ++i) summon_until_ready(app, seen);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::vector<int> before = web_processes();
    {
      std::lock_guard lock(seen.mu);
      // Without this the ten old entries would satisfy the wait at once, and emplace would keep
      // their old times. It is done before the kill, so no new report is lost.
      seen.ready.clear();
    }
    const std::int64_t start = bench::now_ns();
    for (int pid : before) kill(pid, SIGKILL);
    std::unique_lock lock(seen.mu);
    const bool all = seen.cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.ready.size() >= 10; });
    // The slowest page decides. After a timeout this is the slowest of those that did report.
    double last = 0;
    for (const auto& [label, at] : seen.ready) last = std::max(last, static_cast<double>(at - start) / 1e6);
    // Released before the sleep, so the command handler is not held up.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf(
        "the pets' web process killed (%zu before): %s 10 pets drawn again after %.0f ms, %zu web process%s now\n",
        before.size(), all ? "all" : "NOT all", last, web_processes().size(), web_processes().size() == 1 ? "" : "es");
    std::fflush(stdout);
  });
}
}  // namespace

int main(int argc, char** argv) {
  // The switches come from the runs started below; without one, main measures the summons and
  // frames itself and then starts the others.
  if (argc == 3 && std::string_view(argv[1]) == "--count") return memory_with(std::atoi(argv[2]));
  if (argc == 2 && std::string_view(argv[1]) == "--watcher") return watcher_cost();
  if (argc == 2 && std::string_view(argv[1]) == "--crash") return web_process_death();
  if (int code = summon_and_frames(); code != 0) return code;
  for (int count : {1, 10, 30}) {
    // Puts the text so far ahead of what the child writes to the same output.
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      std::string n = std::to_string(count);
      // Runs this same binary again, so the child starts with none of the memory this process has
      // gathered. The cast gives the variable argument list a true null pointer as its end.
      execl("/proc/self/exe", argv[0], "--count", n.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec failed. _exit leaves the parent's exit handlers and copied output
      // buffers alone.
      _exit(127);
    }
    int status = 0;
    // One run at a time, so the figures do not disturb each other. The status is not looked at:
    // after a failed run the next one still starts.
    waitpid(child, &status, 0);
  }
  for (const char* mode : {"--watcher", "--crash"}) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return 0;
}
