/*
 * Checks how instants turn into buddy days that begin at 04:00 on the local wall clock, and how
 * day keys are read, compared and written. Tests that depend on the calendar choose a zone first,
 * then put a fake clock in place or pass the time as an argument. Expected instants come from
 * fixed Unix seconds or from `local`, which is told the UTC offset, so they do not lean on the
 * zone rules being tested. A zone that is not installed skips the rest of its test.
 */
#include "buddy/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "support/fake_clock.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::buddy {
namespace {

using namespace std::chrono;

// Each test runs in a chosen time zone.
using BuddyClockZone = testing::TimeZoneTest;

// Unix seconds at which a clock `utc_offset_hours` ahead of UTC reads the given local time.
std::int64_t local(int y, unsigned m, unsigned d, int hh, int mm, int ss, int utc_offset_hours) {
  const sys_days date{year{y} / month{m} / day{d}};
  // For 04:00 on 2024-03-15 at offset 1: 19797 days * 86400 + 14400 - 3600 = 1710471600, which is
  // 03:00 UTC. A negative offset adds hours.
  return date.time_since_epoch().count() * 86400 + hh * 3600 + mm * 60 + ss - utc_offset_hours * 3600;
}

// The minute counts from midnight, not from the start of the buddy day, so 03:59 is minute 239 of
// a day that still has yesterday's key. On 2024-03-31, 04:30 is 02:30 UTC; four real hours earlier
// it was 23:30 on the 30th, so subtracting elapsed time would give the wrong key.
TEST_F(BuddyClockZone, DayKeyAndMinuteFollowTheFourOClockStart) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  const struct {
    std::int64_t unix_ms;
    const char* day;
    std::uint16_t minute;
    std::uint64_t secs;
  } rows[] = {
      {local(2024, 3, 15, 3, 59, 0, 1) * 1000, "2024-03-14", 239, 0},
      {local(2024, 3, 15, 4, 0, 0, 1) * 1000 + 250, "2024-03-15", 240, 0},
      {local(2024, 3, 15, 0, 30, 0, 1) * 1000, "2024-03-14", 30, 0},
      // The morning the clocks go forward: four hours back on the wall clock, not in real time.
      {local(2024, 3, 31, 4, 30, 0, 2) * 1000, "2024-03-31", 270, 0},
      // Before 1970 the Unix times are 0 while the local calendar still counts.
      {-1000 * 1000, "1969-12-31", 43, 0},
  };
  FakeClock fake;
  ScopedClock scoped(fake);
  for (const auto& row : rows) {
    fake.set_wall(system_clock::time_point(milliseconds(row.unix_ms)));
    const ClockSnapshot snap = read_buddy_clock();
    EXPECT_EQ(snap.day, row.day) << row.unix_ms;
    EXPECT_EQ(snap.minute_of_day, row.minute) << row.unix_ms;
    // The snapshot's times are unsigned, so an instant before 1970 is held at 0 instead of
    // wrapping. The row with 250 ms shows that seconds drop the fraction while milliseconds keep
    // it.
    const std::uint64_t ms = row.unix_ms > 0 ? static_cast<std::uint64_t>(row.unix_ms) : 0;
    EXPECT_EQ(snap.now_ms, ms);
    EXPECT_EQ(snap.now_secs, ms / 1000);
  }
}

// New York's change days: the day turns at 04:00 on the wall, so they last 23 and 25 hours.
TEST_F(BuddyClockZone, NewYorkChangeDaysTurnAtFourOnTheWall) {
  if (!use_zone("America/New_York")) GTEST_SKIP() << "America/New_York is not installed";
  const struct {
    std::int64_t unix_secs;
    const char* day;
    std::uint16_t minute;
  } rows[] = {
      {1741507199, "2025-03-08", 239}, {1741507200, "2025-03-09", 240}, {1741509000, "2025-03-09", 270},
      {1762072200, "2025-11-01", 210}, {1762074000, "2025-11-02", 240},
  };
  FakeClock fake;
  ScopedClock scoped(fake);
  for (const auto& row : rows) {
    fake.set_unix(row.unix_secs);
    const ClockSnapshot snap = read_buddy_clock();
    EXPECT_EQ(snap.day, row.day) << row.unix_secs;
    EXPECT_EQ(snap.minute_of_day, row.minute) << row.unix_secs;
  }
  // Both start at noon. The next 04:00 is 54000 s (15 hours) away in spring and 61200 s (17 hours)
  // in autumn, where an ordinary noon has 57600.
  EXPECT_EQ(next_day_start(1741453200), 1741507200u);
  EXPECT_EQ(next_day_start(1762012800), 1762074000u);
}

TEST(BuddyClock, ReadsOnlyRealDatesInTheKeyForm) {
  const struct {
    const char* key;
    bool ok;
  } rows[] = {
      {"2024-02-29", true},   {"2023-02-29", false}, {"2024-02-30", false}, {"2024-13-01", false},
      {"2024-00-10", false},  {"2024-2-01", false},  {"24-02-01", false},   {"20240-02-01", false},
      {"2024-02-01 ", false}, {"+024-02-01", false}, {"2024/02/01", false}, {"", false},
      {"0001-01-01", true},
  };
  for (const auto& row : rows) {
    const std::optional<year_month_day> date = parse_day_key(row.key);
    EXPECT_EQ(date.has_value(), row.ok) << row.key;
    if (date) {
      EXPECT_EQ(format_day_key(*date), row.key);
    }
  }
  EXPECT_EQ(format_day_key(year{5} / March / day{7}), "0005-03-07");
}

TEST(BuddyClock, LaterDayIgnoresAnUnreadableFirstAndCountsAnUnreadableSecondAs1970) {
  // "1960-01-01" loses to an unreadable second key because that one stands for 1970-01-01. An
  // unreadable first key never wins.
  const struct {
    const char* first;
    const char* second;
    const char* later;
  } rows[] = {
      {"2024-05-01", "2024-04-01", "2024-05-01"}, {"2024-04-01", "2024-05-01", "2024-05-01"},
      {"nonsense", "2024-05-01", "2024-05-01"},   {"", "2024-05-01", "2024-05-01"},
      {"2024-05-01", "nonsense", "2024-05-01"},   {"1960-01-01", "nonsense", "1970-01-01"},
      {"nonsense", "2024-02-30", "1970-01-01"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_day_key(later_day(row.first, row.second)), row.later) << row.first;
}

// The result is strictly later than the time given: exactly 04:00:00 already belongs to the new
// day and leads to the 04:00 after it.
TEST_F(BuddyClockZone, NextDayStartIsTheFollowingFourOClock) {
  const struct {
    const char* zone;
    std::int64_t t;
    std::int64_t expected;
  } rows[] = {
      {"Europe/Berlin", local(2024, 3, 15, 3, 59, 59, 1), local(2024, 3, 15, 4, 0, 0, 1)},
      {"Europe/Berlin", local(2024, 3, 15, 4, 0, 0, 1), local(2024, 3, 16, 4, 0, 0, 1)},
      // Across the changes: the night is 23 and 25 hours long.
      {"Europe/Berlin", local(2024, 3, 30, 12, 0, 0, 1), local(2024, 3, 31, 4, 0, 0, 2)},
      {"Europe/Berlin", local(2024, 10, 26, 12, 0, 0, 2), local(2024, 10, 27, 4, 0, 0, 1)},
      // Clocks jump from 04:00 to 05:00: that day has no 04:00.
      {"XST5XDT,M3.2.0/4,M11.1.0/2", local(2024, 3, 10, 1, 0, 0, -5), local(2024, 3, 10, 1, 0, 0, -5) + 86400},
      // Clocks go back from 05:00 to 04:00: the first 04:00 counts.
      {"XST5XDT,M3.2.0/2,M11.1.0/5", local(2024, 11, 3, 1, 0, 0, -4), local(2024, 11, 3, 4, 0, 0, -4)},
  };
  for (const auto& row : rows) {
    if (!use_zone(row.zone)) GTEST_SKIP() << row.zone << " is not installed";
    EXPECT_EQ(next_day_start(static_cast<std::uint64_t>(row.t)), static_cast<std::uint64_t>(row.expected))
        << row.zone << " " << row.t;
  }
}

TEST_F(BuddyClockZone, NextDayStartOfATimeBeyondTheCalendarStartsFromNow) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  FakeClock fake;
  ScopedClock scoped(fake);
  // Here the clock matters, because a time too large for the calendar is replaced by the current
  // one: noon on the 15th gives 04:00 on the 16th.
  fake.set_unix(local(2024, 3, 15, 12, 0, 0, 1));
  EXPECT_EQ(next_day_start(std::numeric_limits<std::uint64_t>::max()),
            static_cast<std::uint64_t>(local(2024, 3, 16, 4, 0, 0, 1)));
}

}  // namespace
}  // namespace tumbleden::buddy
