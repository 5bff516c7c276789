// How long until the first page talks to the program: from exec, and from just before run_shell, to
// the first command of a manager-sized window reaching the handler. Each run is a fresh process
// (this program again, with --child); the first run is the cold one, the next five are warm.
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_shell.hpp"

using namespace tumbleden::shell;

namespace {

constexpr int kWarmRuns = 5;

const char* kScript = R"JS(
call("hello");
document.body.textContent = "Tumbleden";
)JS";

// Times in ns on the monotonic clock, which all processes share.
struct Times {
  std::int64_t exec = 0, main = 0, run_shell = 0, setup = 0, command = 0;
};

// In the child: run the shell until the first command, then write the times to `fd`.
int child(std::int64_t exec_ns, int fd, int argc, char** argv) {
  Times t;
  t.exec = exec_ns;
  t.main = bench::now_ns();
  ShellOptions o = bench::options_for({
      {"/index.html", {bench::page_html("/start.js"), "text/html"}},
      {"/start.js", {std::string(bench::kBridgeJs) + kScript, "text/javascript"}},
  });
  App* app = nullptr;
  o.commands = [&](Invoke& c) {
    if (c.command != "hello") return false;
    if (!t.command) t.command = bench::now_ns();
    c.reply.ok(nullptr);
    app->exit(0);
    return true;
  };
  o.setup = [&](App& a) -> tumbleden::Result<void> {
    t.setup = bench::now_ns();
    app = &a;
    auto w = a.create_window(
        WindowOptions{.label = "manager", .url = "index.html", .title = "Tumbleden", .width = 940, .height = 620});
    if (!w) return tumbleden::make_error(w.error());
    g_timeout_add_seconds(
        60,
        [](gpointer p) {
          static_cast<App*>(p)->exit(2);
          return G_SOURCE_REMOVE;
        },
        &a);
    return {};
  };
  t.run_shell = bench::now_ns();
  int code = run_shell(std::move(o), argc, argv);
  if (code == 0 && write(fd, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) return 1;
  return code;
}

bool run_once(const char* self, Times& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string fd = std::to_string(fds[1]);
  std::string exec_ns = std::to_string(bench::now_ns());
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    execl("/proc/self/exe", self, "--child", exec_ns.c_str(), fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

void print(const char* what, const std::vector<Times>& runs) {
  // Each figure is the median of its own column.
  auto median = [&](auto part) {
    std::vector<std::int64_t> v;
    for (const Times& t : runs) v.push_back(part(t));
    std::sort(v.begin(), v.end());
    return ms(v[v.size() / 2]);
  };
  std::printf(
      "%-26s from exec %6.1f ms, from run_shell %6.1f ms  (exec to main %.1f, run_shell to setup %.1f, setup to first "
      "command %.1f)\n",
      what, median([](const Times& t) { return t.command - t.exec; }),
      median([](const Times& t) { return t.command - t.run_shell; }),
      median([](const Times& t) { return t.main - t.exec; }),
      median([](const Times& t) { return t.setup - t.run_shell; }),
      median([](const Times& t) { return t.command - t.setup; }));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    char* rest[] = {argv[0], nullptr};
    return child(std::atoll(argv[2]), std::atoi(argv[3]), 1, rest);
  }
  // One fresh home for all runs: the first run makes WebKit's folders and caches, the others find them.
  bench::TempHome home;
  std::vector<Times> runs;
  for (int i = 0; i <= kWarmRuns; ++i) {
    Times t;
    if (!run_once(argv[0], t)) {
      std::fprintf(stderr, "run %d did not reach the first command\n", i + 1);
      return 1;
    }
    runs.push_back(t);
  }
  print("cold (first run):", {runs.front()});
  print("warm (median of 5 runs):", {runs.begin() + 1, runs.end()});
  return 0;
}
