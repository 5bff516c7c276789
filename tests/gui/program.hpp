#pragma once
// The real program as another process, started with a test's home under the display the tests run
// on: its output, its threads, and an orderly end as at logout.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

extern char** environ;

namespace tumbleden::testing {

namespace fs = std::filesystem;

// Polls without a main loop: the program is another process.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class Program {
 public:
  Program(const TempHome& home, std::vector<std::string> args = {}, const fs::path& cwd = {},
          const std::map<std::string, std::string>& env = {}, const fs::path& binary = TUMBLEDEN_BINARY)
      : log_(home.root() / ("out-" + std::to_string(++launches_) + ".log")) {
    std::vector<std::string> argv = {binary.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The environment, with the given variables replaced or added.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string var = *e;
      if (!env.contains(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0) stop();
  }
  // Ends it as a logout would; answers the exit status.
  int stop() {
    kill(pid_, SIGTERM);
    return wait();
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }
  // The ids of the program's threads by name, as `top -H` shows them.
  std::multimap<std::string, std::string> thread_ids() const {
    std::multimap<std::string, std::string> ids;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task")) {
      std::string name = read_file(t.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      ids.emplace(name, t.path().filename().string());
    }
    return ids;
  }
  // The names of the program's threads, as `top -H` shows them.
  std::multiset<std::string> threads() const {
    std::multiset<std::string> names;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task")) {
      std::string name = read_file(t.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.insert(name);
    }
    return names;
  }
  // Still running (not ended, not a zombie waiting to be reaped).
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  bool logged(const std::string& text) const { return read_file(log_).find(text) != std::string::npos; }
  std::string log() const { return read_file(log_); }

 private:
  static inline int launches_ = 0;
  fs::path log_;
  pid_t pid_ = -1;
};

inline bool manager_visible() {
  return std::system("xdotool search --onlyvisible --name '^Tumbleden$' >/dev/null 2>&1") == 0;
}

}  // namespace tumbleden::testing
