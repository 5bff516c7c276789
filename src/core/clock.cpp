/*
 * Serves wall and monotonic time through one replaceable Clock, so code that asks clock(), such as
 * now_unix_seconds, follows whatever set_clock installed.
 */
#include "core/clock.hpp"

#include <atomic>

namespace tumbleden {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point mono() const override { return std::chrono::steady_clock::now(); }
};

const SystemClock system_clock_instance;
std::atomic<const Clock*> current{&system_clock_instance};

}  // namespace

const Clock& clock() { return *current.load(std::memory_order_acquire); }

// Null puts the system clock back. The pointer is not owned: the clock must outlive its use here.
void set_clock(const Clock* c) { current.store(c ? c : &system_clock_instance, std::memory_order_release); }

std::uint64_t unix_seconds_of(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  // Times before 1970 give 0; the unsigned cast would turn them into huge numbers.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t now_unix_seconds() { return unix_seconds_of(clock().wall()); }

}  // namespace tumbleden
