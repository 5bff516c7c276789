/*
 * Keeps pending notices under one mutex and passes a copy of the whole list to the hook after each
 * addition.
 */
#include "base/notices.hpp"

#include <atomic>
#include <mutex>

namespace tumbleden {

namespace {

struct Notices {
  std::mutex mu;
  std::vector<std::string> list;
  std::once_flag hook_once;
  NoticesHook hook;  // written once, before any reader can see hook_set
  std::atomic<bool> hook_set{false};
};

Notices& notices() {
  // Never freed: the detached saver thread may still push a notice during static destruction.
  static Notices* n = new Notices();
  return *n;
}

}  // namespace

void push_notice(std::string text) {
  Notices& n = notices();
  std::vector<std::string> copy;
  {
    std::lock_guard lock(n.mu);
    for (const auto& t : n.list)
      if (t == text) return;
    n.list.push_back(std::move(text));
    copy = n.list;
  }
  // Runs outside the lock, so the hook can call pending_notices or dismiss_notices without
  // deadlock.
  if (n.hook_set.load(std::memory_order_acquire)) n.hook(std::move(copy));
}

std::vector<std::string> pending_notices() {
  Notices& n = notices();
  std::lock_guard lock(n.mu);
  return n.list;
}

void dismiss_notices() {
  Notices& n = notices();
  std::lock_guard lock(n.mu);
  n.list.clear();
}

void set_notices_hook(NoticesHook hook) {
  Notices& n = notices();
  std::call_once(n.hook_once, [&] {
    n.hook = std::move(hook);
    // Stored last, so push_notice's acquire load sees a complete hook.
    n.hook_set.store(true, std::memory_order_release);
  });
}

}  // namespace tumbleden
