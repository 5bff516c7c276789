// Water over the day: the window, when the next glass is due, the pace, and how amounts read in each
// unit (the amount table is shared with the pages' module).
#include "buddy/water.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/json.hpp"
#include "buddy/clock.hpp"
#include "support/fake_clock.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

// The path starts at TUMBLEDEN_SOURCE_DIR, which the build has to define. The whole file goes into
// one string before it is parsed.
Json amount_table() {
  std::ifstream in(std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "tests" / "buddy" / "golden" / "water_amounts.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Finds the unit by comparing the table's word with water_unit_word for each unit in the loop, so
// a new unit has to be added to that list too. An unknown word marks the test failed and goes on
// as System, which lets the remaining rows run.
WaterUnit unit_of(const Json& c) {
  const std::string word = c["unit"];
  for (WaterUnit u : {WaterUnit::System, WaterUnit::Liters, WaterUnit::Glasses, WaterUnit::Ounces})
    if (water_unit_word(u) == word) return u;
  ADD_FAILURE() << "no unit " << word;
  return WaterUnit::System;
}

TEST(Water, TheSharedAmountTableReadsTheSameHere) {
  const Json table = amount_table();
  // Each row names a locale, and its facts come from the entry of that name under "locales". Only
  // the first byte of the decimal mark is kept, so a mark in the table must be a single-byte
  // character.
  auto locale_of = [&](const Json& c) {
    const Json& l = table["locales"][c["locale"].get<std::string>()];
    LocaleFacts facts;
    facts.decimal = l["decimal"].get<std::string>()[0];
    facts.metric = l["metric"];
    return facts;
  };
  for (const Json& c : table["amounts"])
    EXPECT_EQ(format_water_amount(c["ml"], c["glassMl"], unit_of(c), locale_of(c)), c["text"]) << c.dump();
  for (const Json& c : table["progress"]) {
    WaterConfig water;
    water.goal_ml = c["goalMl"];
    water.glass_ml = c["glassMl"];
    water.unit = unit_of(c);
    EXPECT_EQ(format_water_progress(c["ml"], water, locale_of(c)), c["text"]) << c.dump();
  }
  for (const Json& c : table["buttons"])
    EXPECT_EQ(water_button_label(c["label"].get<std::string>(), c["ml"], c["glassMl"], unit_of(c), locale_of(c)),
              c["text"])
        << c.dump();
}

TEST(Water, TheWindowWrapsMidnightAndAnEmptyOneIsNeverOpen) {
  // All values are minutes of the day. The window holds its first minute but not its last, and one
  // whose start lies after its end runs over midnight: 1320 to 360 is 360 + 1440 - 1320 = 480
  // long, and minute 300 is 420 into it. Outside the window elapsed is 0 while length keeps its
  // value; equal ends give length 0.
  struct Case {
    std::uint16_t from, to, minute;
    bool inside;
    std::uint16_t elapsed, length;
  } cases[] = {
      {540, 1260, 539, false, 0, 720}, {540, 1260, 540, true, 0, 720},  {540, 1260, 1259, true, 719, 720},
      {540, 1260, 1260, false, 0, 720}, {1320, 360, 1380, true, 60, 480}, {1320, 360, 300, true, 420, 480},
      {1320, 360, 360, false, 0, 480},  {1320, 360, 1319, false, 0, 480}, {600, 600, 600, false, 0, 0},
      {600, 600, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const WaterWindow w = water_window(c.from, c.to, c.minute);
    EXPECT_EQ(w.inside, c.inside) << c.from << "-" << c.to << " at " << c.minute;
    EXPECT_EQ(w.elapsed, c.elapsed) << c.from << "-" << c.to << " at " << c.minute;
    EXPECT_EQ(w.length, c.length) << c.from << "-" << c.to;
  }
}

constexpr std::uint64_t kDay = 1767225600;  // 2026-01-01 00:00 UTC: minutes of the day are plain here
// Unix seconds on the test day. Rows below pass this next to minute() for the same time, because
// next_water_due takes the instant and the minute of the day as separate arguments.
constexpr std::uint64_t at(int hh, int mm) { return kDay + hh * 3600 + mm * 60; }
constexpr std::uint16_t minute(int hh, int mm) { return static_cast<std::uint16_t>(hh * 60 + mm); }

TEST(Water, TheNextGlassIsPacedOverWhatIsLeftOfTheWindow) {
  WaterConfig pace;  // goal 2000, glass 250, 09:00 to 21:00, paced
  pace.enabled = true;
  WaterConfig every45 = pace;
  // A fixed interval replaces the pace: it is added to the base and ignores how many glasses are
  // left, so 12:00 gives 12:45 even with one glass to go.
  every45.every_min = 45;
  WaterConfig off = pace;
  off.enabled = false;
  WaterConfig night = pace;
  night.from = 1320;
  night.to = 360;
  WaterConfig empty = pace;
  empty.to = empty.from;
  WaterConfig no_glass = pace;
  no_glass.glass_ml = 0;
  // Where everyMin is not set, the wait is the minutes from the base to the window's end divided
  // by the glasses left, rounded down and held between 15 and 120. After 250 ml at 10:00 that is
  // 660 / 7 = 94 minutes, so 11:34; at 20:00 it is 60 / 7 = 8, raised to 15. A base of 0 means the
  // window's opening counts instead.
  struct Case {
    const char* what;
    // A reference to one of the configs above, so those have to stay alive and unchanged while the
    // table is in use.
    const WaterConfig& water;
    std::uint32_t drunk;
    std::uint64_t base, snooze, now;
    std::uint16_t minute;
    std::optional<std::uint64_t> due;
  } cases[] = {
      {"720 min for 8 glasses", pace, 0, 0, 0, at(9, 0), minute(9, 0), at(10, 30)},
      {"after a drink at 10:00: 660 min for 7", pace, 250, at(10, 0), 0, at(10, 0), minute(10, 0), at(11, 34)},
      {"the base counts, not the minute", pace, 250, at(10, 0), 0, at(10, 20), minute(10, 20), at(11, 34)},
      {"late with many left: 15", pace, 250, at(20, 0), 0, at(20, 0), minute(20, 0), at(20, 15)},
      {"early with one left: 120", pace, 1750, at(9, 0), 0, at(9, 0), minute(9, 0), at(11, 0)},
      {"everyMin 45 whatever is left", every45, 1750, at(12, 0), 0, at(12, 10), minute(12, 10), at(12, 45)},
      {"a later snooze wins", every45, 0, at(12, 0), at(13, 0), at(12, 10), minute(12, 10), at(13, 0)},
      {"an earlier snooze does not", every45, 0, at(12, 0), at(12, 5), at(12, 10), minute(12, 10), at(12, 45)},
      {"goal met", pace, 2000, 0, 0, at(12, 0), minute(12, 0), std::nullopt},
      {"switched off", off, 0, 0, 0, at(12, 0), minute(12, 0), std::nullopt},
      {"before the window", pace, 0, 0, 0, at(8, 59), minute(8, 59), std::nullopt},
      {"at its end", pace, 0, 0, 0, at(21, 0), minute(21, 0), std::nullopt},
      // 22:00-06:00: 480 minutes for 8 glasses from the opening, at 23:00 and at 05:00 alike.
      {"a night window at 23:00", night, 0, 0, 0, at(23, 0), minute(23, 0), at(23, 0)},
      {"a night window at 05:00", night, 0, 0, 0, at(5, 0), minute(5, 0), at(5, 0) - 6 * 3600},
      {"from = to", empty, 0, 0, 0, at(12, 0), minute(12, 0), std::nullopt},
      {"a glass of 0 counts as 1 ml", no_glass, 0, 0, 0, at(9, 0), minute(9, 0), at(9, 15)},
      // Unix second 60 at 09:02: the opening would lie before 1970 and counts as 0; 719 minutes left.
      {"a clock set back", pace, 0, 0, 0, 60, minute(9, 2), 89 * 60},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_water_due(c.water, c.drunk, c.base, c.snooze, c.now, c.minute), c.due) << c.what;
}

TEST(Water, ThePaceIsTheGoalsShareOfTheWindowGoneBy) {
  // The defaults give 2000 ml over 720 minutes, so 15:00, 360 minutes in, stands at 2000 * 360 /
  // 720 = 1000.
  WaterConfig water;
  EXPECT_EQ(water_pace_ml(water, minute(9, 0)), 0u);
  EXPECT_EQ(water_pace_ml(water, minute(15, 0)), 1000u) << "switched off and nothing drunk: the pace is there";
  EXPECT_EQ(water_pace_ml(water, minute(21, 0)), std::nullopt);
  water.from = water.to;
  EXPECT_EQ(water_pace_ml(water, minute(15, 0)), std::nullopt);
  WaterConfig huge;
  huge.goal_ml = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(water_pace_ml(huge, minute(20, 59)), std::uint64_t{4294967295} * 719 / 720) << "no 32-bit overflow";
  huge.enabled = true;
  huge.glass_ml = 0;
  // A glass of 0 counts as 1 ml here too, so the wait is the shortest one. Added to the largest
  // base it would wrap round to a time long past; the sum has to stop at the maximum.
  EXPECT_EQ(next_water_due(huge, 0, std::numeric_limits<std::uint64_t>::max(), 0, at(12, 0), minute(12, 0)),
            std::numeric_limits<std::uint64_t>::max())
      << "a base at the end of time stays there";
}

// New York's change days: the window (09:00-21:00) lies after the change, so the times keep.
class WaterZone : public testing::TimeZoneTest {};

TEST_F(WaterZone, ChangeDaysKeepTheWaterTimes) {
  if (!use_zone("America/New_York")) GTEST_SKIP() << "America/New_York is not installed";
  WaterConfig water;
  water.enabled = true;
  FakeClock fake;
  ScopedClock scoped(fake);
  // The offset is the one in force after that day's change: four hours behind UTC in March, five
  // in November.
  for (const auto [date, offset] : {std::pair{"2025-03-09", -4}, std::pair{"2025-11-02", -5}}) {
    std::tm tm{};
    strptime(date, "%Y-%m-%d", &tm);
    const std::int64_t midnight_utc = timegm(&tm);
    // Turns a New York time into Unix seconds by taking the offset away from the hour: 09:00 at -4
    // is 13:00 UTC. It holds for times after the change, which covers the whole window.
    auto local = [&](int hh, int mm) { return static_cast<std::uint64_t>(midnight_utc + (hh - offset) * 3600 + mm * 60); };
    fake.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(local(9, 0))));
    ClockSnapshot clock = read_buddy_clock();
    EXPECT_EQ(clock.minute_of_day, 540) << date;
    EXPECT_EQ(next_water_due(water, 0, 0, 0, clock.now_secs, clock.minute_of_day), local(10, 30)) << date;
    fake.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(local(10, 0))));
    // Read again because the snapshot still holds 09:00. The drink is taken as made at this very
    // moment, so its time serves as both base and now.
    clock = read_buddy_clock();
    EXPECT_EQ(next_water_due(water, 250, clock.now_secs, 0, clock.now_secs, clock.minute_of_day), local(11, 34)) << date;
  }
}

}  // namespace
}  // namespace tumbleden::buddy
