#pragma once
// Blocking calls into the GTK main thread, for shell objects used from any thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <type_traits>
#include <utility>

#include <glib.h>

namespace tumbleden::shell::gtk {

// GTK runs on the process's first thread, whose thread id is the process id.
inline bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

// Runs f on the main thread and returns its result; inline on the main thread. Posted as an idle
// source rather than with g_main_context_invoke, which would run f on this thread whenever the
// main loop happens to be between iterations.
template <class F>
auto on_main(F f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) return f();
  std::packaged_task<R()> task(std::move(f));
  auto done = task.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      &task, nullptr);
  return done.get();
}

}  // namespace tumbleden::shell::gtk
