#include "base/clock.hpp"

#include <atomic>

namespace tumbleden {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point mono() const override { return std::chrono::steady_clock::now(); }
};

// Never destroyed: detached threads (the saver, the logger's callers) still read the time while
// the process ends.
const Clock& system_clock() {
  static const Clock& c = *new SystemClock;
  return c;
}

std::atomic<const Clock*> current{nullptr};  // none: the system clocks

}  // namespace

const Clock& clock() {
  const Clock* c = current.load(std::memory_order_acquire);
  return c ? *c : system_clock();
}

void set_clock(const Clock* c) { current.store(c, std::memory_order_release); }

std::uint64_t unix_seconds_of(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t now_unix_seconds() { return unix_seconds_of(clock().wall()); }

}  // namespace tumbleden
