#pragma once
// The companion's day begins at 04:00 local time, so a late evening still counts with the day before.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// "YYYY-MM-DD" naming a real calendar date; anything else is nothing.
std::optional<std::chrono::year_month_day> parse_day_key(std::string_view key);
// The year zero-padded to four digits, month and day to two.
std::string format_day_key(std::chrono::year_month_day date);

// The later of two day keys. An unreadable second counts as 1970-01-01; an unreadable first is ignored,
// so a stored day that is passed first keeps today from going back when the clock does.
std::chrono::year_month_day later_day(std::string_view first, std::string_view second);

// The first local 04:00 after the time (that day's when before 04:00, else the next day's); the earlier
// instant where 04:00 repeats, and the time plus 86400 where 04:00 does not exist.
std::uint64_t next_day_start(std::uint64_t unix_seconds);

}  // namespace tumbleden::buddy
