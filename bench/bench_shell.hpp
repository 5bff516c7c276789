#pragma once
// What the shell benchmarks share: a throwaway home, a shell serving inline pages, and /proc readings.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace bench {

inline std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// WebKit writes caches and website data under the XDG folders: keep them out of the real home.
class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    for (const char* sub : {"config", "data", "cache"}) std::filesystem::create_directories(dir_ / sub);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  // WebKit's network process writes here until it sees us gone, so the folder is removed by a
  // detached shell once this process and its helpers have ended.
  ~TempHome() {
    if (dir_.empty()) return;
    std::string script = "while kill -0 " + std::to_string(getpid()) +
                         " 2>/dev/null; do sleep 0.2; done; sleep 2; rm -rf '" + dir_.string() + "'";
    if (fork() == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);  // let pipes on our output close when we end
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A shell that serves the given pages from the app origin and lets them call any command.
inline tumbleden::shell::ShellOptions options_for(std::map<std::string, tumbleden::shell::PageAsset> pages) {
  using namespace tumbleden::shell;
  ShellOptions o;
  o.product_name = "Tumbleden";
  o.version = "0.0.0-bench";
  o.identifier = "com.merrowgander.tumbleden.bench";
  o.asset = [pages = std::move(pages)](std::string_view path) -> std::optional<PageAsset> {
    auto it = pages.find(std::string(path));
    if (it == pages.end()) return std::nullopt;
    return it->second;
  };
  o.page_policy = [](std::optional<std::string_view>) {
    return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'");
  };
  o.permission = [](std::string_view, std::string_view, bool local) -> std::optional<std::string> {
    if (!local) return std::string("not allowed");
    return std::nullopt;
  };
  return o;
}

// An HTML page that runs one module script.
inline std::string page_html(const std::string& script_path, const std::string& style = "") {
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bench</title><style>" + style +
         "</style><script type=\"module\" src=\"" + script_path + "\"></script></head><body></body></html>";
}

// The bridge, as a page speaks it.
inline constexpr const char* kBridgeJs = R"JS(
const h = window.webkit.messageHandlers.tumbleden;
const call = (cmd, args = {}) => h.postMessage({ cmd, json: JSON.stringify(args) }).then((t) => JSON.parse(t));
const post = (cmd, args = {}) => window.webkit.messageHandlers.tumbleden_post.postMessage({ cmd, json: JSON.stringify(args) });
)JS";

// Runs f on the main loop once, `seconds` from now; f must outlive the wait.
inline void after_seconds(unsigned seconds, std::function<void()>* f) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer p) {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f);
}

// Ends the shell with exit code 2 after `seconds`, so a page that never finishes cannot hang a bench.
inline void exit_after_seconds(tumbleden::shell::App& app, unsigned seconds) {
  g_timeout_add_seconds(
      seconds,
      [](gpointer p) {
        static_cast<tumbleden::shell::App*>(p)->exit(2);
        return G_SOURCE_REMOVE;
      },
      &app);
}

// Runs this program again with the arguments and waits for it: each run starts with a fresh process,
// so none inherits another's memory. True when it ended with 0.
inline bool run_child(const char* argv0, const std::vector<std::string>& args) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(argv0)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- /proc ------------------------------------------------------------------------------------------

struct ProcStat {
  int pid = 0;
  int ppid = 0;
  std::string name;
  std::uint64_t cpu_ticks = 0;  // utime + stime
};

inline bool read_stat(int pid, ProcStat& out) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  // The name may hold spaces and parentheses: it ends at the last ')'.
  auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  out.pid = pid;
  out.name = line.substr(open + 1, close - open - 1);  // cut to 15 characters by the kernel
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;  // from field 3 (state) on
  for (std::string s; rest >> s && fields.size() < 13;) fields.push_back(s);
  if (fields.size() < 13) return false;
  out.ppid = std::stoi(fields[1]);
  out.cpu_ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
  return true;
}

// The program's own name, uncut: the base name of argv[0].
inline std::string full_name(const ProcStat& p) {
  std::ifstream f("/proc/" + std::to_string(p.pid) + "/cmdline");
  std::string argv0;
  if (!std::getline(f, argv0, '\0') || argv0.empty()) return p.name;
  return argv0.substr(argv0.rfind('/') + 1);
}

// The process and every process below it.
inline std::vector<ProcStat> process_tree(int root) {
  std::vector<ProcStat> all;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      ProcStat s;
      if (*end == '\0' && pid > 0 && read_stat(static_cast<int>(pid), s)) all.push_back(s);
    }
    closedir(d);
  }
  std::set<int> in{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& s : all)
      if (!in.count(s.pid) && in.count(s.ppid)) grew = in.insert(s.pid).second || grew;
  }
  std::vector<ProcStat> out;
  for (const auto& s : all)
    if (in.count(s.pid)) out.push_back(s);
  return out;
}

// The X server drawing our windows is not ours, but it works for us: Xvfb on our display.
inline int x_server_pid() {
  const char* display = getenv("DISPLAY");
  if (!display) return 0;
  for (const auto& p : process_tree(1)) {
    if (p.name != "Xvfb") continue;
    std::ifstream f("/proc/" + std::to_string(p.pid) + "/cmdline");
    for (std::string arg; std::getline(f, arg, '\0');)
      if (arg == display) return p.pid;
  }
  return 0;
}

inline std::uint64_t cpu_ticks(int pid, std::uint64_t otherwise) {
  ProcStat s;
  return read_stat(pid, s) ? s.cpu_ticks : otherwise;
}

struct Memory {
  std::uint64_t pss_kb = 0;      // shared pages split among every process that maps them, ours or not
  std::uint64_t private_kb = 0;  // pages only this process maps
};

// Zero when the process is gone.
inline Memory memory(int pid) {
  Memory m;
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("Pss:", 0) == 0) m.pss_kb = std::stoull(line.substr(4));
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      m.private_kb += std::stoull(line.substr(line.find(':') + 1));
  }
  return m;
}

}  // namespace bench
