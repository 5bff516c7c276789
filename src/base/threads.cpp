/*
 * Starts detached threads and offers a place to block for good. One way uses std::thread and ends
 * the process on failure; the other uses pthreads, because std::thread can't set a stack size, and
 * returns the error.
 */
#include "base/threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tumbleden {

void spawn_detached(std::string_view name, std::string_view failure, std::function<void()> body) {
  try {
    // Linux refuses thread names longer than 15 bytes.
    std::thread([name = std::string(name.substr(0, 15)), body = std::move(body)] {
      if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
      body();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure.size()), failure.data(), e.what());
    std::fflush(stderr);
    // Skips static destructors and exit handlers, which running threads could collide with.
    std::_Exit(101);
  }
}

Result<void> try_spawn_detached(std::size_t stack_bytes, std::function<void()> body) {
  // On the heap to outlive this call. The new thread takes ownership; it is deleted here only if
  // none started.
  auto* owned = new std::function<void()>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
        (*run)();
        return nullptr;
      },
      owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete owned;
    return make_error(std::error_code(rc, std::generic_category()).message());
  }
  return {};
}

void park_forever() {
  // Never destroyed, so the process can end while threads wait on them.
  static auto* mu = new std::mutex;
  static auto* never = new std::condition_variable;
  std::unique_lock lock(*mu);
  // Loops because a wait can wake without a notification.
  for (;;) never->wait(lock);
}

}  // namespace tumbleden
