/*
 * Lets a worker thread wait until the main thread has run its function.
 */
#include "shell/app.hpp"

#include <future>

namespace tumbleden::shell {

bool App::run_on_main_sync(std::function<void()> f) {
  // Queueing and waiting here would block the very thread that must run f.
  if (on_main_thread()) {
    f();
    return true;
  }
  // Shared because std::function needs a copyable closure and a promise only moves.
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  if (!run_on_main([f = std::move(f), done] {
        f();
        done->set_value();
      }))
    return false;
  fut.wait();
  return true;
}

}  // namespace tumbleden::shell
