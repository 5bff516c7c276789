#include "buddy/clock.hpp"

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"

namespace tumbleden::buddy {
namespace {

using namespace std::chrono;

constexpr std::int64_t kDayStartSeconds = 4 * 3600;

struct LocalTime {
  sys_days date;
  std::int64_t second_of_day = 0;
};

// The local date and time of an instant; nothing when the zone or tm cannot hold it.
std::optional<LocalTime> local_time_of(std::int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<std::time_t>::min() || unix_seconds > std::numeric_limits<std::time_t>::max())
    return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  const long long y = tm.tm_year + 1900LL;
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return std::nullopt;
  const year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                           day{static_cast<unsigned>(tm.tm_mday)}};
  if (!ymd.ok()) return std::nullopt;
  return LocalTime{sys_days{ymd}, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec};
}

// Every instant whose local clock reads `second_of_day` on `date`, earliest first. The zone's offsets in
// force around the date are tried and each candidate is checked by converting it back, since mktime
// guesses in gaps and picks either side of a repeated hour.
std::optional<std::int64_t> earliest_local_instant(sys_days date, std::int64_t second_of_day) {
  const std::int64_t as_utc = date.time_since_epoch().count() * 86400 + second_of_day;
  std::vector<long> offsets;
  for (int hour = -26; hour <= 26; ++hour) {
    const std::time_t t = static_cast<std::time_t>(as_utc + hour * 3600);
    std::tm tm{};
    if (localtime_r(&t, &tm) && std::find(offsets.begin(), offsets.end(), tm.tm_gmtoff) == offsets.end())
      offsets.push_back(tm.tm_gmtoff);
  }
  std::optional<std::int64_t> earliest;
  for (long offset : offsets) {
    const std::int64_t candidate = as_utc - offset;
    std::optional<LocalTime> back = local_time_of(candidate);
    if (back && back->date == date && back->second_of_day == second_of_day && (!earliest || candidate < *earliest))
      earliest = candidate;
  }
  return earliest;
}

std::int64_t floor_seconds(system_clock::time_point t) { return floor<seconds>(t).time_since_epoch().count(); }

}  // namespace

ClockSnapshot read_buddy_clock() {
  tzset();
  const system_clock::time_point now = tumbleden::clock().wall();
  ClockSnapshot snap;
  const std::int64_t ms = floor<milliseconds>(now).time_since_epoch().count();
  snap.now_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  snap.now_secs = snap.now_ms / 1000;

  const std::int64_t secs = floor_seconds(now);
  // A year beyond what tm holds: UTC keeps the key well formed.
  const LocalTime local = local_time_of(secs).value_or(
      LocalTime{floor<days>(now), secs - floor<days>(now).time_since_epoch().count() * 86400});
  snap.minute_of_day = static_cast<std::uint16_t>(local.second_of_day / 60);
  // The local date and time four hours back, as a wall-clock reading (not an instant).
  const sys_days day = local.second_of_day < kDayStartSeconds ? local.date - days{1} : local.date;
  snap.day = format_day_key(year_month_day{day});
  return snap;
}

std::uint64_t next_day_start(std::uint64_t unix_seconds) {
  tzset();
  const std::uint64_t fallback = unix_seconds > std::numeric_limits<std::uint64_t>::max() - 86400
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : unix_seconds + 86400;
  std::optional<LocalTime> local;
  if (unix_seconds <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    local = local_time_of(static_cast<std::int64_t>(unix_seconds));
  if (!local) local = local_time_of(floor_seconds(tumbleden::clock().wall()));
  if (!local) return fallback;
  const sys_days target = local->second_of_day < kDayStartSeconds ? local->date : local->date + days{1};
  const std::optional<std::int64_t> start = earliest_local_instant(target, kDayStartSeconds);
  if (!start) return fallback;
  return *start > 0 ? static_cast<std::uint64_t>(*start) : 0;
}

}  // namespace tumbleden::buddy
