/*
 * Runs posted jobs in order of arrival on detached threads that share one queue. post queues a job
 * under the lock, wakes a waiting thread, and starts another if none is idle and the limit allows.
 */
#include "base/work_pool.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "base/log.hpp"
#include "base/threads.hpp"

namespace tumbleden {

struct WorkPool::Shared {
  std::string name;
  std::size_t limit = 1;
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0, idle = 0;
};

WorkPool::WorkPool(std::string name, std::size_t threads) : shared_(new Shared) {
  shared_->name = std::move(name);
  // A limit of 0 would leave jobs queued forever.
  shared_->limit = threads == 0 ? 1 : threads;
}

void WorkPool::post(std::function<void()> job) {
  Shared* s = shared_;
  bool start = false;
  {
    std::lock_guard lock(s->mu);
    s->jobs.push_back(std::move(job));
    if (s->idle == 0 && s->threads < s->limit) {
      // Counted under the lock, so simultaneous posts can't exceed the limit.
      ++s->threads;
      start = true;
    }
  }
  s->ready.notify_one();
  if (!start) return;
  spawn_detached(s->name, "could not start a worker thread", [s] {
    std::unique_lock lock(s->mu);
    for (;;) {
      ++s->idle;
      s->ready.wait(lock, [s] { return !s->jobs.empty(); });
      --s->idle;
      std::function<void()> next = std::move(s->jobs.front());
      s->jobs.pop_front();
      // Jobs run unlocked, so others can post or take work meanwhile, and a job may itself post.
      lock.unlock();
      try {
        next();
      } catch (const std::exception& e) {
        log::error("tumbleden_lib", "{} job failed: {}", s->name, e.what());
      }
      lock.lock();
    }
  });
}

}  // namespace tumbleden
