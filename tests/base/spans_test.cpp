/*
 * Pins down how locale variables become facts, and how an instant becomes day, week, month,
 * quarter and year progress with its text. The locale tests feed detection a map in place of the
 * environment, except the one that checks the process-wide copy. The calendar tests first select a
 * time zone through the fixture, then compute spans from an explicit instant; the line tests set a
 * fake clock instead, which format_time_progress reads. Expected instants are built with
 * hand-written UTC offsets, so they don't lean on the zone rules being tested.
 */
#include "base/spans.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "support/fake_clock.hpp"
#include "support/time_zone.hpp"

namespace tumbleden {

// Lets gtest print the facts when a comparison fails. It stands outside the unnamed namespace
// because gtest finds it by argument-dependent lookup, which doesn't look in there.
void PrintTo(const LocaleFacts& f, std::ostream* os) {
  *os << "{tag \"" << f.tag << "\", decimal '" << f.decimal << "', metric " << f.metric << ", fahrenheit "
      << f.fahrenheit << ", first weekday " << static_cast<int>(f.first_weekday) << "}";
}

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using Env = std::map<std::string, std::string>;

// Runs detection against a map, so the machine's own locale can't change the result. A name
// missing from the map reads as unset, while one mapped to "" is handed over as an empty string,
// which detection must pass over itself.
LocaleFacts detect_from(const Env& env) {
  return detect_locale([&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(SpansLocale, DetectsFactsFromEnvironment) {
  const Weekday Mon = Weekday::Monday, Fri = Weekday::Friday, Sat = Weekday::Saturday, Sun = Weekday::Sunday;
  const struct {
    Env env;
    // In the order tag, decimal sign, metric, fahrenheit, first weekday. The tag and decimal sign
    // follow LC_NUMERIC, the units LC_MEASUREMENT and the weekday LC_TIME, so one row can mix
    // countries: LC_NUMERIC=de_DE with LC_TIME=ar_SA gives "de-DE" and a comma, but a week from
    // Sunday.
    LocaleFacts expected;
  } rows[] = {
      {{}, {"", '.', true, false, Mon}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, {"en-US", '.', false, true, Mon}},
      {{{"LANG", "de_CH.UTF-8"}}, {"de-CH", '.', true, false, Mon}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE", ',', true, false, Mon}},
      {{{"LANG", "it_LI"}}, {"it-LI", '.', true, false, Mon}},
      {{{"LANG", "es_MX.UTF-8"}}, {"es-MX", '.', true, false, Sun}},
      {{{"LANG", "es_ES.UTF-8"}}, {"es-ES", ',', true, false, Mon}},
      {{{"LANG", "ar_EG.UTF-8"}}, {"ar-EG", '.', true, false, Sat}},
      {{{"LANG", "dv_MV"}}, {"dv-MV", '.', true, false, Fri}},
      {{{"LANG", "he_IL.UTF-8"}}, {"he-IL", '.', true, false, Sun}},
      {{{"LC_ALL", ""}, {"LC_NUMERIC", "fr_FR"}}, {"fr-FR", ',', true, false, Mon}},
      {{{"LANG", "sr_RS@latin"}}, {"sr-RS", ',', true, false, Mon}},
      {{{"LANG", "zh_Hant_TW"}}, {"zh", '.', true, false, Mon}},
      {{{"LANG", "PT_br.utf8"}}, {"pt-BR", ',', true, false, Sun}},
      {{{"LANG", "en_BZ"}}, {"en-BZ", '.', true, true, Sun}},
      {{{"LANG", "my_MM"}}, {"my-MM", '.', false, false, Sun}},
      {{{"LANG", "C.UTF-8"}}, {"", '.', true, false, Mon}},
      {{{"LANG", "POSIX"}}, {"", '.', true, false, Mon}},
      {{{"LANG", "C"}}, {"", '.', true, false, Mon}},
      // Text that is not UTF-8 is skipped like an unset variable.
      {{{"LC_ALL", "de_DE\xff"}, {"LANG", "pt_BR.UTF-8"}}, {"pt-BR", ',', true, false, Sun}},
      // LC_ALL overrides every category.
      {{{"LC_ALL", "en_US.UTF-8"},
        {"LC_NUMERIC", "de_DE"},
        {"LC_MEASUREMENT", "de_DE"},
        {"LC_TIME", "de_DE"},
        {"LANG", "de_DE"}},
       {"en-US", '.', false, true, Sun}},
      // Each category falls back to LANG on its own.
      {{{"LC_NUMERIC", "de_DE"}, {"LC_MEASUREMENT", "en_US"}, {"LC_TIME", "ar_SA"}, {"LANG", "fr_FR"}},
       {"de-DE", ',', false, true, Sun}},
      {{{"LC_MEASUREMENT", "en_US"}, {"LANG", "ar_AE"}}, {"ar-AE", '.', false, true, Sat}},
  };
  for (const auto& row : rows) {
    std::string label;
    for (const auto& [name, value] : row.env) label += name + "=" + value + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(detect_from(row.env), row.expected);
  }
}

TEST(SpansLocale, WritesPageObjectInKeyOrder) {
  // Weekdays are numbered from Monday as 0, so Sunday is written as 6. The decimal sign is not
  // part of the page object.
  EXPECT_EQ(write_locale({"de-CH", '.', true, false, Weekday::Sunday}).dump(),
            R"({"tag":"de-CH","metric":true,"fahrenheit":false,"firstWeekday":6})");
  EXPECT_EQ(write_locale(LocaleFacts{}).dump(), R"({"tag":"","metric":true,"fahrenheit":false,"firstWeekday":0})");
}

TEST(SpansLocale, DetectedOncePerProcess) {
  std::vector<const LocaleFacts*> seen(8);
  std::vector<std::thread> threads;
  // The vector already has its eight elements, so the references stay valid and each thread writes
  // a slot of its own without a lock. The slots are read only after the joins.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &locale_facts(); });
  for (auto& t : threads) t.join();
  for (const LocaleFacts* p : seen) EXPECT_EQ(p, seen.front());

  const LocaleFacts before = locale_facts();
  const char* old = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Picks a locale whose week start is sure to differ from the detected one: Friday for dv_MV, or
  // Saturday for ar_EG if it was Friday already. A second detection would therefore show up as a
  // changed value.
  setenv("LC_ALL", before.first_weekday == Weekday::Friday ? "ar_EG.UTF-8" : "dv_MV", 1);
  EXPECT_EQ(locale_facts(), before);
  // Unset and empty are different states, so a variable that wasn't there is removed again, not
  // set to "".
  if (saved) {
    setenv("LC_ALL", saved->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// Percentages are cut, not rounded, and held within 0 to 100: 0.999 gives 99% and 1.5 gives 100%.
// The 0.29 row guards the cut itself, since 0.29 * 100 is slightly under 29 in a double and plain
// truncation would print 28%.
TEST(SpansFormat, PeriodProgress) {
  const struct {
    SpanKind kind;
    double fraction;
    const char* text;
  } rows[] = {
      {SpanKind::Day, 0.29, "Day 29%"},      {SpanKind::Week, 0.0, "Week 0%"},
      {SpanKind::Month, 0.999, "Month 99%"}, {SpanKind::Quarter, 0.5, "Quarter 50%"},
      {SpanKind::Year, 1.0, "Year 100%"},    {SpanKind::Day, 1.5, "Day 100%"},
      {SpanKind::Day, -0.2, "Day 0%"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_period_progress(row.kind, row.fraction), row.text);
}

// Each test runs in a chosen time zone.
using SpansZone = testing::TimeZoneTest;

// The instant at which the local clock reads `time` on `date` with the given offset from UTC.
system_clock::time_point local(year_month_day date, milliseconds time, seconds offset) {
  // For example, 10:30 at an offset of 2h is 08:30 UTC. Passing the offset also settles which
  // instant is meant when a clock change makes a local time occur twice.
  return sys_days(date) + time - offset;
}

// The result is unsigned, so the duration must not be negative: it would wrap to a huge number.
std::uint64_t ms(system_clock::duration d) {
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(d).count());
}

TEST_F(SpansZone, DayLastsFromLocalStartToLocalStart) {
  const struct {
    const char* zone;
    // Start and end carry their own offsets, as these differ on a day when the clocks change.
    system_clock::time_point now, start, end;
  } rows[] = {
      // An ordinary day.
      {"Europe/Berlin", local(2026y / 5 / 14, 10h + 30min, 2h), local(2026y / 5 / 14, 0h, 2h),
       local(2026y / 5 / 15, 0h, 2h)},
      // Clocks go forward at 02:00: 23 hours, noon is 11/23 through.
      {"Europe/Berlin", local(2026y / 3 / 29, 12h, 2h), local(2026y / 3 / 29, 0h, 1h), local(2026y / 3 / 30, 0h, 2h)},
      // Clocks go back at 03:00: 25 hours.
      {"Europe/Berlin", local(2026y / 10 / 25, 12h, 1h), local(2026y / 10 / 25, 0h, 2h),
       local(2026y / 10 / 26, 0h, 1h)},
      // Midnight was skipped: the day starts at 01:00.
      {"America/Sao_Paulo", local(2018y / 11 / 4, 12h, -2h), local(2018y / 11 / 4, 1h, -2h),
       local(2018y / 11 / 5, 0h, -2h)},
      // Clocks went back from 01:00 to 00:00: the day starts at the first midnight.
      {"America/Havana", local(2023y / 11 / 5, 12h, -5h), local(2023y / 11 / 5, 0h, -4h),
       local(2023y / 11 / 6, 0h, -5h)},
      // Both 00:00 and 01:00 skipped: the day starts at 00:00 UTC.
      {"AAA-1BBB-3,M3.5.0/0,M10.5.0/4", local(2026y / 3 / 29, 12h, 3h), local(2026y / 3 / 29, 0h, 0h),
       local(2026y / 3 / 30, 0h, 3h)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zone);
    // Skipping leaves the whole test, not just this row.
    if (!use_zone(row.zone)) GTEST_SKIP() << row.zone << " is not installed";
    const CalendarSpan day = calendar_spans_at(row.now, Weekday::Monday)[0];
    EXPECT_EQ(day.kind, SpanKind::Day);
    // The count stays at 24 even when the day really lasts 23 or 25 hours; only the fraction and
    // the remaining time follow its true length.
    EXPECT_EQ(day.count, 24u);
    EXPECT_DOUBLE_EQ(day.fraction, static_cast<double>(ms(row.now - row.start)) / ms(row.end - row.start));
    EXPECT_EQ(day.remaining_ms, ms(row.end - row.now));
  }
  // The last row left another zone selected, so Berlin has to be chosen again.
  ASSERT_TRUE(use_zone("Europe/Berlin"));
  EXPECT_DOUBLE_EQ(calendar_spans_at(local(2026y / 3 / 29, 12h, 2h), Weekday::Monday)[0].fraction, 11.0 / 23.0);
}

TEST_F(SpansZone, PositionsAndCountsAreCalendarDays) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  const struct {
    system_clock::time_point now;
    Weekday first;
    // Indexed by day, week, month, quarter, year, and counted from 1. The day's position is the
    // clock hour plus one, so noon is 13 even on the day that lost an hour; March 29 is day 31 +
    // 28 + 29 = 88 of both its quarter and its year.
    std::array<std::uint32_t, 5> position, count;
  } rows[] = {
      // A Sunday with a clock change.
      {local(2026y / 3 / 29, 12h, 2h), Weekday::Monday, {13, 7, 29, 88, 88}, {24, 7, 31, 90, 365}},
      {local(2026y / 3 / 29, 12h, 2h), Weekday::Sunday, {13, 1, 29, 88, 88}, {24, 7, 31, 90, 365}},
      // New Year's Eve of a leap year, a Tuesday.
      {local(2024y / 12 / 31, 18h, 1h), Weekday::Monday, {19, 2, 31, 92, 366}, {24, 7, 31, 92, 366}},
      {local(2026y / 2 / 14, 0h, 1h), Weekday::Saturday, {1, 1, 14, 45, 45}, {24, 7, 28, 90, 365}},
  };
  for (const auto& row : rows) {
    const auto spans = calendar_spans_at(row.now, row.first);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "span " << i);
      // The spans come in the order of the enum's values, which is what lets other tests pick the
      // day as [0] and the week as [1].
      EXPECT_EQ(static_cast<std::size_t>(spans[i].kind), i);
      EXPECT_EQ(spans[i].position, row.position[i]);
      EXPECT_EQ(spans[i].count, row.count[i]);
    }
  }

  // On December 31 the day, month, fourth quarter and year all end at the local start of January 1.
  const auto eve = calendar_spans_at(local(2024y / 12 / 31, 18h, 1h), Weekday::Monday);
  // Index 1 is left out because the week runs on past New Year.
  for (std::size_t i : {0, 2, 3, 4}) EXPECT_EQ(eve[i].remaining_ms, ms(6h)) << "span " << i;

  // Real time: March is an hour short, so the month's share counts it.
  const auto march = calendar_spans_at(local(2026y / 3 / 29, 12h, 2h), Weekday::Monday);
  // 28 full days and 11 hours make 683 hours, out of 743 in the month.
  EXPECT_DOUBLE_EQ(march[2].fraction, static_cast<double>(ms(days(28) + 11h)) / ms(days(31) - 1h));
}

TEST_F(SpansZone, WeekStartsOnTheChosenWeekday) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  // Saturday 2026-03-28 at midnight; the clocks go forward the next night.
  const system_clock::time_point now = local(2026y / 3 / 28, 0h, 1h);
  const struct {
    Weekday first;
    std::uint32_t position;
  } rows[] = {{Weekday::Monday, 6}, {Weekday::Friday, 2}, {Weekday::Saturday, 1}, {Weekday::Sunday, 7}};
  for (const auto& row : rows) {
    EXPECT_EQ(calendar_spans_at(now, row.first)[1].position, row.position) << static_cast<int>(row.first);
  }
  const CalendarSpan week = calendar_spans_at(now, Weekday::Saturday)[1];
  // Exact equality is meant: at the very start of a span nothing has passed.
  EXPECT_EQ(week.fraction, 0.0);
  // The end lies in summer time and the start doesn't, so this week has 167 hours, not 168.
  EXPECT_EQ(week.remaining_ms, ms(local(2026y / 4 / 4, 0h, 2h) - now));
}

TEST_F(SpansZone, TimeProgressLines) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  FakeClock fake;
  ScopedClock scoped(fake);

  // Thursday 2026-05-14.
  fake.set_wall(local(2026y / 5 / 14, 23h + 59min + 30s, 2h));
  // With 30 seconds to go, the day still shows a minute left. The week is nearly four days in, 4/7
  // or 57%; starting it on Sunday or Saturday below makes that 5/7 and 6/7, cut to 71% and 85%.
  const auto lines = format_time_progress(WeekStart::Monday);
  const char* expected[] = {
      "Day 99% · 1m left",         "Week 57% · Thursday", "Month 45% · day 14 of 31", "Quarter 48% · Q2, day 44 of 91",
      "Year 36% · day 134 of 365",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(lines[i].kind), i);
    EXPECT_EQ(lines[i].text, expected[i]);
  }
  EXPECT_EQ(format_time_progress(WeekStart::Sunday)[1].text, "Week 71% · Thursday");
  EXPECT_EQ(format_time_progress(WeekStart::Saturday)[1].text, "Week 85% · Thursday");

  // The day's detail counts a started minute as whole and never shows "60m".
  const struct {
    milliseconds time;
    const char* text;
  } days[] = {
      {0s, "Day 0% · 24h 0m left"},
      {23h, "Day 95% · 1h 0m left"},
      {23h + 1min, "Day 95% · 59m left"},
      {23h + 59s, "Day 95% · 1h 0m left"},
      {22h + 59min + 59s, "Day 95% · 1h 1m left"},
      {23h + 59min + 59s + 999ms, "Day 99% · 1m left"},
  };
  for (const auto& row : days) {
    fake.set_wall(local(2026y / 5 / 14, row.time, 2h));
    EXPECT_EQ(format_time_progress(WeekStart::Monday)[0].text, row.text) << row.time.count();
  }
}

TEST_F(SpansZone, SystemWeekStartFollowsLocale) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "Europe/Berlin is not installed";
  FakeClock fake;
  ScopedClock scoped(fake);
  fake.set_wall(local(2026y / 5 / 14, 12h, 2h));
  // The week start depends on the machine running the test, so the expected percentage is worked
  // out from the same detected facts instead of being written down.
  const CalendarSpan week = calendar_spans_at(fake.wall(), locale_facts().first_weekday)[1];
  EXPECT_EQ(format_time_progress(WeekStart::System)[1].text,
            format_period_progress(SpanKind::Week, week.fraction) + " · Thursday");
}

// The same table drives the pages' own lines, so the tray and the Time tab read alike.
TEST_F(SpansZone, SharedLineTable) {
  std::ifstream in(std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "tests" / "base" / "golden" / "time_lines.json");
  std::stringstream text;
  text << in.rdbuf();
  const json::Json table = json::Json::parse(text.str());
  const std::map<std::string, WeekStart> starts = {
      {"monday", WeekStart::Monday}, {"sunday", WeekStart::Sunday}, {"saturday", WeekStart::Saturday}};
  FakeClock fake;
  ScopedClock scoped(fake);
  // Without this, an empty table would pass, as the loop would check nothing.
  ASSERT_FALSE(table["cases"].empty());
  for (const json::Json& c : table["cases"]) {
    const std::string zone = c["zone"];
    const std::string local_text = c["local"];
    SCOPED_TRACE(zone + " " + local_text);
    // A zone that isn't installed drops only its own cases; the others are still compared.
    if (!use_zone(zone)) continue;
    fake.set_wall(system_clock::time_point(milliseconds(c["ms"].get<std::int64_t>())));
    // at() throws on a week start the map doesn't list, so a misspelt name in the table fails the
    // test instead of falling back to a default.
    const auto lines = format_time_progress(starts.at(c["weekStart"].get<std::string>()));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, c["lines"][i].get<std::string>());
  }
}

}  // namespace
}  // namespace tumbleden
