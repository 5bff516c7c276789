/*
 * Blocks the calling thread on a condition variable until the sound's callback reports its end or
 * the limit passes.
 */
#include "shell/sound.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tumbleden::shell {

bool play_and_wait(const std::function<bool(std::function<void(bool)>)>& start, const std::function<void()>& cancel,
                   std::chrono::milliseconds limit) {
  // Shared with the callback, which may outlive this call.
  struct End {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> ok;
  };
  auto end = std::make_shared<End>();
  auto done = [end](bool ok) {
    {
      std::lock_guard lock(end->mu);
      // Only the first answer counts.
      if (!end->ok) end->ok = ok;
    }
    end->cv.notify_all();
  };
  if (!start(done)) return false;
  std::unique_lock lock(end->mu);
  if (end->cv.wait_for(lock, limit, [&] { return end->ok.has_value(); })) return *end->ok;
  // cancel() may call done on this thread, which takes the same mutex, so the lock must go first.
  lock.unlock();
  cancel();
  return false;
}

}  // namespace tumbleden::shell
