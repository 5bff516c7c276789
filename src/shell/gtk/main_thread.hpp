#pragma once
// Blocking calls into the GTK main thread, for shell objects used from any thread.
#include <future>
#include <type_traits>
#include <utility>

#include <glib.h>

namespace tumbleden::shell::gtk {

// Runs f on the main thread and returns its result; inline when this thread may use the main context.
template <class F>
auto on_main(F f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  std::packaged_task<R()> task(std::move(f));
  auto done = task.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      &task);
  return done.get();
}

}  // namespace tumbleden::shell::gtk
