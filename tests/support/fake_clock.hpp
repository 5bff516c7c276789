/*
 * Holds wall time and steady time apart, so a test can change the date without any time passing on
 * the steady clock. Setting the wall clock leaves the steady one alone, while advancing moves both
 * by the same amount. Both are atomic, so other threads may read them meanwhile.
 */
#pragma once
// A clock that tests move by hand; ScopedClock installs it for one test.
#include <atomic>
#include <chrono>

#include "base/clock.hpp"

namespace tumbleden {

class FakeClock final : public Clock {
 public:
  FakeClock() : wall_(std::chrono::system_clock::time_point(std::chrono::seconds(1767225600))) {}  // 2026-01-01
  std::chrono::system_clock::time_point wall() const override { return wall_.load(); }
  std::chrono::steady_clock::time_point mono() const override { return mono_.load(); }
  void set_wall(std::chrono::system_clock::time_point t) { wall_ = t; }
  void set_unix(std::int64_t secs) { wall_ = std::chrono::system_clock::time_point(std::chrono::seconds(secs)); }
  void advance(std::chrono::nanoseconds d) {
    wall_ = wall_.load() + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    mono_ = mono_.load() + d;
  }

 private:
  std::atomic<std::chrono::system_clock::time_point> wall_;
  std::atomic<std::chrono::steady_clock::time_point> mono_{
      std::chrono::steady_clock::time_point(std::chrono::hours(1))};
};

// The clock is installed by address and must outlive this object. Leaving the scope installs null,
// not the clock from before, so scopes do not nest.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& c) { set_clock(&c); }
  ~ScopedClock() { set_clock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace tumbleden
