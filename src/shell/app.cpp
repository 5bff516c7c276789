#include "shell/app.hpp"

#include <future>

namespace tumbleden::shell {

void App::run_on_main_sync(std::function<void()> f) {
  if (on_main_thread()) {
    f();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  run_on_main([f = std::move(f), done] {
    f();
    done->set_value();
  });
  fut.wait();
}

}  // namespace tumbleden::shell
