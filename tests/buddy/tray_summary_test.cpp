// What the tray learns of the day from the book.
#include <gtest/gtest.h>

#include "buddy/buddy.hpp"
#include "buddy/today.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {
namespace {

// Goes through the real file parser, so the JSON must be a valid book. A failure is reported and
// an empty book returned, since the ASSERT macros can't be used in a function that returns a
// value.
BuddyBook book_of(const char* json) {
  Result<BuddyBook> b = parse_buddy_file(json);
  EXPECT_TRUE(b.ok()) << b.error();
  return b.ok() ? *b : BuddyBook{};
}

// The day is given as text and not worked out from the seconds, so a test can pair any time with
// any day.
ClockSnapshot clock_at(std::uint64_t now, const char* day) {
  ClockSnapshot c;
  c.now_secs = now;
  c.now_ms = now * 1000;
  c.day = day;
  return c;
}

// The time is 1000, so the reminder due at 999 waits and the one at 1001 doesn't. Both drinks add
// up, 250 + 500 = 750 ml.
TEST(TraySummary, ReadsTodaysDrinksTheFocusTimerAndWhatWaits) {
  const Settings settings;
  const ClockSnapshot now = clock_at(1000, "2026-01-01");
  const LocaleFacts locale;
  BuddyTraySummary t = summarize_buddy_for_tray(book_of(R"({"day":"2026-01-01",
      "drinks":[{"id":1,"at":5,"ml":250},{"id":2,"at":6,"ml":500}],
      "reminders":[{"id":1,"text":"a","dueAt":999},{"id":2,"text":"b","dueAt":1001}],
      "timers":[[1,"",60,null,0,true],[2,"",60,2000,60,false]],
      "focus":{"state":{"state":"paused","phase":"break","left":30},"prompt":{"prompt":{"kind":"breakOver"},"at":1}}})"),
                                                settings, now, locale, false, 0, {});
  EXPECT_EQ(t.water_ml, 750u);
  EXPECT_EQ(t.waiting, 3u) << "the finished timer, the due reminder and the focus prompt";
  EXPECT_EQ(t.focus_phase, FocusPhase::Break);
  EXPECT_TRUE(t.focus_paused);

  // A book from yesterday is taken across the day change first: its drinks went to the history.
  const BuddyBook yesterday = book_of(R"({"day":"2025-12-31","drinks":[{"id":1,"at":5,"ml":250}],
      "focus":{"state":{"state":"running","phase":"focus","endsAt":2000}}})");
  // Filled only if the book had to be moved to a new day. It is declared out here so that the
  // moved book lasts through the summary.
  std::optional<BuddyBook> moved;
  t = summarize_buddy_for_tray(book_on_day(yesterday, settings, now, moved), settings, now, locale, false, 0, {});
  EXPECT_TRUE(moved.has_value());
  EXPECT_EQ(t.water_ml, 0u) << "yesterday's drinks";

  t = summarize_buddy_for_tray(book_of(R"({"day":"2026-01-01",
      "focus":{"state":{"state":"running","phase":"focus","endsAt":2000}}})"),
                               settings, now, locale, false, 0, {});
  EXPECT_EQ(t.focus_phase, FocusPhase::Focus);
  EXPECT_FALSE(t.focus_paused);

  // An empty book must give the default summary, with no phase, no water and nothing waiting.
  t = summarize_buddy_for_tray(BuddyBook{}, settings, now, locale, false, 0, {});
  EXPECT_EQ(t, BuddyTraySummary{});
}

// An end that is zero, past or exactly now counts as off.
TEST(TraySummary, DoNotDisturbIsOffOnUntilATimeOrUntilTomorrow) {
  const ClockSnapshot now = clock_at(1767261600, "2026-01-01");  // 10:00 UTC
  // Worked out instead of written as a number, because this test doesn't fix the time zone and the
  // start of the day depends on it. Just this exact second reads as until tomorrow; one second
  // later is an ordinary time.
  const std::uint64_t tomorrow = next_day_start(now.now_secs);
  struct Case {
    std::uint64_t end;
    TrayDnd dnd;
  } cases[] = {{0, TrayDnd::Off},
               {now.now_secs, TrayDnd::Off},
               {now.now_secs - 1, TrayDnd::Off},
               {now.now_secs + 3600, TrayDnd::UntilTime},
               {tomorrow, TrayDnd::UntilTomorrow},
               {tomorrow + 1, TrayDnd::UntilTime}};
  for (const Case& c : cases)
    EXPECT_EQ(summarize_buddy_for_tray(BuddyBook{}, Settings{}, now, LocaleFacts{}, false, c.end, {}).dnd, c.dnd)
        << c.end;
}

}  // namespace
}  // namespace tumbleden::buddy
