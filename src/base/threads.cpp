#include "base/threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tumbleden {

void spawn_detached(std::string_view name, std::string_view failure, std::function<void()> body) {
  try {
    std::thread([name = std::string(name.substr(0, 15)), body = std::move(body)] {
      if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
      body();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure.size()), failure.data(), e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

void park_forever() {
  // Never destroyed, so the process can end while threads wait on them.
  static auto* mu = new std::mutex;
  static auto* never = new std::condition_variable;
  std::unique_lock lock(*mu);
  for (;;) never->wait(lock);
}

}  // namespace tumbleden
