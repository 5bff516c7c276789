#pragma once
// Locale facts read once from the environment, and where "now" stands in the local day, week,
// month, quarter and year.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tumbleden {

enum class Weekday : std::uint8_t { Monday = 0, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

// The week-start setting; System follows the locale.
enum class WeekStart : std::uint8_t { System = 0, Monday = 1, Sunday = 2, Saturday = 3 };

struct LocaleFacts {
  std::string tag;  // "de-CH", "de" or empty
  char decimal = '.';
  bool metric = true;
  bool fahrenheit = false;
  Weekday first_weekday = Weekday::Monday;

  bool operator==(const LocaleFacts&) const = default;
};

// Returns the value of an environment variable, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

LocaleFacts detect_locale(const EnvLookup& env);
// Reads the process environment.
LocaleFacts detect_locale();

// The process's facts: detected on the first call from any thread, fixed afterwards.
const LocaleFacts& locale_facts();

// The first day of the week a setting asks for; System takes the locale's.
Weekday first_weekday_of(WeekStart start, const LocaleFacts& locale);

// {"tag", "metric", "fahrenheit", "firstWeekday"} for the pages; the decimal stays here.
json::Json write_locale(const LocaleFacts& facts);

enum class SpanKind : std::uint8_t { Day = 0, Week = 1, Month = 2, Quarter = 3, Year = 4 };

struct CalendarSpan {
  double fraction = 0;             // elapsed share of the span's real length, 0..1
  std::uint64_t remaining_ms = 0;  // until the span's end
  std::uint32_t position = 0;      // hour of the day (1-24), else calendar day within the span
  std::uint32_t count = 0;
  SpanKind kind = SpanKind::Day;
};

// Day, week, month, quarter and year around `now` in the process time zone.
std::array<CalendarSpan, 5> calendar_spans_at(std::chrono::system_clock::time_point now, Weekday first_weekday);

// "Day 45%".
std::string format_period_progress(SpanKind kind, double fraction);

struct TimeProgressLine {
  SpanKind kind = SpanKind::Day;
  std::string text;  // "Day 45% · 5h 12m left"
};

// One line per span, for the clock's current time.
std::array<TimeProgressLine, 5> format_time_progress(WeekStart week_start);

}  // namespace tumbleden
