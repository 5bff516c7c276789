#pragma once
// The companion's day begins at 04:00 local time, so a late evening still counts with the day before.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/day_key.hpp"

namespace tumbleden::buddy {

// One reading of the clock; an operation takes one and passes it on, so all its decisions share it.
struct ClockSnapshot {
  std::string day;                  // day key of the companion's day that holds the instant
  std::uint64_t now_secs = 0;       // Unix seconds; 0 before 1970
  std::uint64_t now_ms = 0;         // Unix milliseconds; 0 before 1970
  std::uint16_t minute_of_day = 0;  // local hour × 60 + minute, not shifted by the 04:00 start
};

// Reads tumbleden::clock() in the process time zone.
ClockSnapshot read_buddy_clock();

// The day-key reader and writer live in base/ so the habits read keys the same way.
using tumbleden::format_day_key;
using tumbleden::later_day;
using tumbleden::parse_day_key;

// The first local 04:00 after the time (that day's when before 04:00, else the next day's); the earlier
// instant where 04:00 repeats, and the time plus 86400 where 04:00 does not exist.
std::uint64_t next_day_start(std::uint64_t unix_seconds);

}  // namespace tumbleden::buddy
