#pragma once
// One day of the companion in UTC (2026-01-01), where the minute of the day is plain arithmetic.
#include <cstdint>

#include "buddy/clock.hpp"

namespace tumbleden::testing {

inline constexpr std::uint64_t kBuddyDay = 1767225600;  // 2026-01-01 00:00 UTC
constexpr std::uint64_t at(int hh, int mm, int ss = 0) { return kBuddyDay + hh * 3600 + mm * 60 + ss; }

// The snapshot of that instant, on the day 2026-01-01 whatever the hour.
inline buddy::ClockSnapshot clock_at(std::uint64_t now) {
  buddy::ClockSnapshot c;
  c.day = "2026-01-01";
  c.now_secs = now;
  c.now_ms = now * 1000;
  c.minute_of_day = static_cast<std::uint16_t>((now - kBuddyDay) / 60 % 1440);
  return c;
}

}  // namespace tumbleden::testing
