// What waits for the user: each source's words and buttons, the order of the sources, and when each
// one is collected.
#include "buddy/nudge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "buddy/day.hpp"
#include "settings/settings.hpp"
#include "support/buddy_day.hpp"
#include "support/fake_clock.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

using testing::at;
using testing::clock_at;

// Keeps the order of the list, so comparing the JSON checks the order of the sources as well.
Json written(const std::vector<Nudge>& nudges) {
  Json out = Json::array();
  for (const Nudge& n : nudges) out.push_back(write_nudge(n));
  return out;
}

std::vector<std::string> texts(const std::vector<Nudge>& nudges) {
  std::vector<std::string> out;
  for (const Nudge& n : nudges) out.push_back(n.text);
  return out;
}

std::vector<std::string> labels(const Nudge& n) {
  std::vector<std::string> out;
  for (const NudgeButton& b : n.buttons) out.push_back(b.label);
  return out;
}

// Builds the clock snapshot from `now` and uses default locale facts. A test that needs another
// day string has to call `collect_nudges` itself, as the one on "Not today" does.
std::vector<Nudge> collect(const BuddyBook& book, const Settings& settings, std::uint64_t now, bool away = false,
                           const std::vector<habits::HabitDue>& habits = {}) {
  return collect_nudges(book, settings, clock_at(now), LocaleFacts{}, away, habits);
}

// `reminder` is a minute of the day, so 540 is 09:00. `due` is set and `done` keeps its default,
// so the habit waits once its reminder has passed.
habits::HabitDue habit(std::uint32_t id, std::string name, std::uint16_t reminder, std::uint16_t count = 0,
                       std::uint16_t target = 1, std::string unit = "") {
  habits::HabitDue h;
  h.id = id;
  h.name = std::move(name);
  h.unit = std::move(unit);
  h.reminder = reminder;
  h.count = count;
  h.target = target;
  h.due = true;
  return h;
}

// A day where every source has something: read against tests/buddy/golden/nudges.json, which holds
// each source's title, text, steps and buttons with their actions as the pages receive them.
TEST(Nudges, EverySourceInItsOrderWithItsWordsAndButtons) {
  Settings settings;
  settings.morning.enabled = true;
  settings.morning.steps = {"Water", "Stretch"};
  settings.water.enabled = true;
  settings.breaks.after_min = 60;
  BuddyBook book;
  book.day = "2026-01-01";
  // A timer waits for the user when its last field is true, so the third one is not collected. The
  // second label has curly quotes and a non-ASCII text to carry through to the JSON.
  book.timers = {{1, "", 90, at(9, 0), 0, true}, {2, "Tea \u201cgreen\u201d", 300, at(9, 1), 0, true},
                 {3, "", 600, at(11, 0), 600, false}};
  book.focus.prompt = PromptAt{BreakOver{}, at(9, 0)};
  // Markup and a right-to-left override stand in the text so that the golden file pins down how
  // they are written. The second reminder is due at 12:00, after the 10:30 of this test.
  book.reminders = {{4, "<b>call</b> \u202eAda", at(9, 30)}, {5, "later", at(12, 0)}};
  book.morning.done = {"Stretch"};
  book.breaks.since = at(8, 0);
  const std::vector<habits::HabitDue> habits = {habit(6, "Read", 540, 1, 3), habit(7, "Walk", 600)};
  const Json got = written(collect(book, settings, at(10, 30), false, habits));

  std::ifstream in(std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "tests" / "buddy" / "golden" / "nudges.json");
  std::stringstream golden;
  golden << in.rdbuf();
  // Compared as text, so indentation, key order and the closing newline count. A golden file that
  // can't be opened reads as empty and fails here.
  EXPECT_EQ(got.dump(2) + "\n", golden.str());
}

TEST(Nudges, TimersThenThePromptThenRemindersAndDueMeansAtOrBeforeNow) {
  BuddyBook book;
  // "c" has rung since 08:00 and "a" since 09:00, yet "a" comes first: timers keep the order of
  // the book and are not sorted by time. "b" is not ringing and is left out.
  book.timers = {{1, "a", 60, at(9, 0), 0, true}, {2, "b", 60, at(9, 5), 60, false}, {3, "c", 60, at(8, 0), 0, true}};
  book.reminders = {{7, "now", at(10, 0)}, {8, "a second later", at(10, 0, 1)}};
  const std::vector<Nudge> n = collect(book, Settings{}, at(10, 0));
  EXPECT_EQ(texts(n), (std::vector<std::string>{"a is done.", "c is done.", "now"}));
  // `since` is the moment the nudge became due: the reminder's own time, or the fourth field of a
  // ringing timer.
  EXPECT_EQ(n[2].since, at(10, 0));
  EXPECT_EQ(n[0].since, at(9, 0));
}

// Whole hours are tried first, then whole minutes, then seconds below a minute, and the rest as
// minutes:seconds. So 3661 s is 61:01 and not 1:01:01, and 0, a multiple of 3600, comes out as
// "0-hour".
TEST(Nudges, AnUnlabelledTimerIsNamedByItsLength) {
  struct Case {
    std::uint32_t secs;
    const char* text;
  } cases[] = {{300, "Your 5-minute timer is done."}, {7200, "Your 2-hour timer is done."},
               {45, "Your 45-second timer is done."}, {90, "Your 1:30 timer is done."},
               {3661, "Your 61:01 timer is done."},   {0, "Your 0-hour timer is done."},
               {60, "Your 1-minute timer is done."}};
  for (const Case& c : cases) {
    BuddyBook book;
    book.timers = {{1, "", c.secs, 5, 0, true}};
    EXPECT_EQ(texts(collect(book, Settings{}, at(10, 0))), std::vector<std::string>{c.text}) << c.secs;
  }
}

TEST(Nudges, TheBreakPromptNamesAnOpenLinkedTodo) {
  Settings settings;
  settings.focus.break_min = 5;
  settings.focus.long_break_min = 20;
  // The "3 rounds" in the long break's text comes from this setting; the book holds no count of
  // three.
  settings.focus.long_every = 3;
  struct Case {
    bool long_break;
    std::optional<std::uint32_t> link;
    const char* text;
    std::vector<std::string> buttons;
  } cases[] = {
      {false, 1, "Nice work on \u201cmilk\u201d! Take 5 minutes to stretch and look away from the screen.",
       {"OK", "Done", "5 more minutes"}},
      {false, std::nullopt, "Nice work! Take 5 minutes to stretch and look away from the screen.",
       {"OK", "5 more minutes"}},
      {true, 1, "That's 3 rounds on \u201cmilk\u201d! Take a proper 20-minute break.", {"OK", "Done", "5 more minutes"}},
      {true, std::nullopt, "That's 3 rounds! Take a proper 20-minute break.", {"OK", "5 more minutes"}},
      // Already done, or gone: the text without it and no "Done".
      {false, 2, "Nice work! Take 5 minutes to stretch and look away from the screen.", {"OK", "5 more minutes"}},
      {true, 9, "That's 3 rounds! Take a proper 20-minute break.", {"OK", "5 more minutes"}},
  };
  for (const Case& c : cases) {
    BuddyBook book;
    book.todos = {{1, "milk", false, 0, 0, 0}, {2, "bread", true, 0, 0, 5}};
    book.focus.todo = c.link;
    book.focus.prompt = PromptAt{BreakStarted{c.long_break}, 1};
    const std::vector<Nudge> n = collect(book, settings, at(10, 0));
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Break time!");
    EXPECT_EQ(n[0].text, c.text);
    EXPECT_EQ(labels(n[0]), c.buttons) << c.text;
    if (c.buttons.size() == 3) { EXPECT_EQ(n[0].buttons[1].action, BuddyAction(FocusDone{1})); }
  }
}

TEST(Nudges, AwayOrFocusingTheListEndsAfterTheReminders) {
  Settings settings;
  settings.water.enabled = true;
  settings.morning.enabled = true;
  BuddyBook book;
  book.timers = {{1, "t", 60, 5, 0, true}};
  book.reminders = {{2, "r", at(9, 0)}};
  book.breaks.since = at(8, 0);
  const std::vector<habits::HabitDue> habits = {habit(3, "Read", 480)};
  // The routine's start and the length before a screen break aren't set here, so the count of six
  // also leans on the defaults in Settings.
  EXPECT_EQ(collect(book, settings, at(10, 30), false, habits).size(), 6u) << "timer, reminder, morning, water, "
                                                                             "break, habit";
  EXPECT_EQ(texts(collect(book, settings, at(10, 30), true, habits)), (std::vector<std::string>{"t is done.", "r"}));
  book.focus.state = FocusRunning{FocusPhase::Focus, at(10, 50)};
  EXPECT_EQ(texts(collect(book, settings, at(10, 30), false, habits)), (std::vector<std::string>{"t is done.", "r"}));
  // Five are left: timer, reminder, morning, water and habit. The screen break needs an idle focus
  // timer, and a running break phase is not idle.
  book.focus.state = FocusRunning{FocusPhase::Break, at(10, 50)};
  EXPECT_EQ(collect(book, settings, at(10, 30), false, habits).size(), 5u) << "a break lets them through, but no "
                                                                             "screen break";
}

// A window lasts 180 minutes but ends at 04:00 (minute 240) at the latest, when the companion's
// day turns. 1410 + 180 - 1440 = 150 is the first closed minute after midnight, while 120 + 180 =
// 300 is cut to 240.
TEST(Nudges, RoutineWindowsRunOnTheCompanionsDay) {
  struct Case {
    std::uint16_t time, minute;
    bool open;
  } cases[] = {
      {480, 479, false}, {480, 480, true},   {480, 659, true},   {480, 660, false},   // 08:00 until 10:59
      {1410, 1409, false}, {1410, 1410, true}, {1410, 149, true}, {1410, 150, false},  // 23:30 until 02:29
      {120, 119, false}, {120, 120, true},   {120, 239, true},   {120, 240, false},   // 02:00 until 03:59
      {1439, 1439, true}, {1439, 178, true}, {1439, 179, false},                      // 23:59 until 02:58
  };
  for (const Case& c : cases) EXPECT_EQ(routine_window_open(c.time, c.minute), c.open) << c.time << " at " << c.minute;

  Settings settings;
  settings.evening.enabled = true;
  // Without steps the nudge falls back to a plain sentence and a single closing button beside
  // "Later".
  settings.evening.steps.clear();
  settings.evening.time = 1410;
  BuddyBook book;
  std::vector<Nudge> n = collect(book, settings, at(1, 0));
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Good evening");
  EXPECT_EQ(n[0].text, "Time to wind down for the night.");
  EXPECT_EQ(labels(n[0]), (std::vector<std::string>{"Good night", "Later"}));
  book.evening.snooze_until = at(1, 30);
  EXPECT_TRUE(collect(book, settings, at(1, 29)).empty()) << "snoozed";
  // The snooze ends at its own minute: 01:29 is still quiet, 01:30 is not.
  EXPECT_EQ(collect(book, settings, at(1, 30)).size(), 1u);
  book.evening.finished = true;
  EXPECT_TRUE(collect(book, settings, at(1, 30)).empty());

  Settings morning;
  morning.morning.enabled = true;
  morning.morning.steps.clear();
  n = collect(BuddyBook{}, morning, at(8, 0));
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].text, "Rise and shine! Have a good day.");
  EXPECT_EQ(labels(n[0]), (std::vector<std::string>{"Thanks!", "Later"}));
}

// New York's change days: the routine windows follow the wall clock.
class NudgeZone : public testing::TimeZoneTest {};

TEST_F(NudgeZone, RoutinesAcrossTheClockChanges) {
  if (!use_zone("America/New_York")) GTEST_SKIP() << "America/New_York is not installed";
  FakeClock fake;
  ScopedClock scoped(fake);
  // Sets the fake clock to a UTC second and reads back the local minute of the day, so the result
  // depends on the zone chosen above.
  auto minute_at = [&](std::int64_t unix) {
    fake.set_unix(unix);
    return read_buddy_clock().minute_of_day;
  };
  // 2025-03-09: 02:00 EST is 07:00 UTC, and the wall jumps to 03:00.
  const std::int64_t spring = 1741503600;  // 07:00 UTC
  EXPECT_FALSE(routine_window_open(150, minute_at(spring - 60))) << "01:59";
  // The wall clock has no minute 150 on this day. It jumps from 119 to 180, and the window is
  // still open because it tests a range rather than waiting for its exact starting minute.
  EXPECT_TRUE(routine_window_open(150, minute_at(spring))) << "a routine at 02:30 opens at 03:00";
  // 2025-11-02: 01:30 EDT (05:30 UTC) and 01:30 EST (06:30 UTC).
  const std::int64_t first = 1762061400, second = first + 3600;
  EXPECT_EQ(minute_at(first), 90);
  // An hour later in UTC, yet the same minute on the wall; the window works on that minute alone
  // and can't tell the two apart.
  EXPECT_EQ(minute_at(second), 90);
  EXPECT_TRUE(routine_window_open(90, minute_at(first)));
  EXPECT_TRUE(routine_window_open(90, minute_at(second))) << "open in both 01:30s";
}

TEST(Nudges, TheWaterNudgeSaysHowFarAlongTheDayIs) {
  Settings settings;
  settings.water.enabled = true;
  BuddyBook book;
  book.drinks = {{1, at(9, 0), 250}, {2, at(9, 1), 250}};
  // The day's 2 L less the 500 ml drunk leaves 1500 ml, or 6 glasses of 250 ml. From 09:01 to
  // 21:00 are 719 minutes, and 719 / 6 gives 119 whole minutes, so the next glass is due at 09:01
  // + 1:59 = 11:00.
  book.water_base = at(9, 1);
  EXPECT_TRUE(collect(book, settings, at(10, 30)).empty()) << "6 glasses in 719 minutes: due at 11:00";
  const std::vector<Nudge> n = collect(book, settings, at(11, 0));
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].text, "Time for some water. 0.5 of 2 L so far today.");
  EXPECT_EQ(labels(n[0]), (std::vector<std::string>{"Glass (250 ml)", "Bottle (500 ml)", "Later"}));
  book.water_snooze = at(11, 15);
  EXPECT_TRUE(collect(book, settings, at(11, 14)).empty());
}

TEST(Nudges, TheScreenBreakSaysHowLongTheUserHasBeenAtIt) {
  Settings settings;
  settings.breaks.after_min = 30;
  struct Case {
    std::uint64_t since_secs;
    const char* text;
  } cases[] = {
      {3599, "You've been at it for 59 min. Stand up, stretch, rest your eyes."},
      {61 * 60, "You've been at it for 1 h 1 min. Stand up, stretch, rest your eyes."},
      {7200, "You've been at it for 2 h. Stand up, stretch, rest your eyes."},
      {30 * 60, "You've been at it for 30 min. Stand up, stretch, rest your eyes."},
  };
  for (const Case& c : cases) {
    BuddyBook book;
    book.breaks.since = at(12, 0) - c.since_secs;
    EXPECT_EQ(texts(collect(book, settings, at(12, 0))), std::vector<std::string>{c.text});
  }
  BuddyBook book;
  book.breaks.since = at(12, 0) - 30 * 60 + 1;
  EXPECT_TRUE(collect(book, settings, at(12, 0)).empty()) << "a second short";
  // The times are unsigned, so a plain `now - since` would wrap round to a huge number and call
  // for a break at once.
  book.breaks.since = at(13, 0);
  EXPECT_TRUE(collect(book, settings, at(12, 0)).empty()) << "a start after now counts as no time at it";
  book.breaks.since = at(10, 0);
  book.breaks.snooze_until = at(12, 1);
  EXPECT_TRUE(collect(book, settings, at(12, 0)).empty()) << "snoozed";
  // The snooze is lifted and the user has been at it for two hours, so the paused focus timer is
  // the one thing left to hold the break back.
  book.breaks.snooze_until = 0;
  book.focus.state = FocusPaused{FocusPhase::Focus, 60};
  EXPECT_TRUE(collect(book, settings, at(12, 0)).empty()) << "only while the focus timer is idle";
}

// Minutes are compared as counted from 04:00, the start of the companion's day. A 02:00 reminder
// is then minute 1320 and 21:00 is minute 1020, so "Sleep" doesn't wait in the evening before, and
// "Floss" from 21:00 still waits at 03:59.
TEST(Nudges, HabitsWaitFromTheirReminderUntilTheDayEnds) {
  const std::vector<habits::HabitDue> evening = {habit(1, "Floss", 1260)}, night = {habit(2, "Sleep", 120)};
  struct Case {
    // A reference, so both lists above have to outlive the table.
    const std::vector<habits::HabitDue>& habits;
    std::uint64_t now;
    bool waits;
  } cases[] = {
      {evening, at(20, 59), false}, {evening, at(21, 0), true}, {evening, at(23, 59), true},
      {evening, at(3, 59), true},   {evening, at(4, 0), false}, {night, at(21, 0), false},
      {night, at(1, 59), false},    {night, at(2, 0), true},    {night, at(3, 59), true},
      {night, at(4, 0), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(collect(BuddyBook{}, Settings{}, c.now, false, c.habits).size(), c.waits ? 1u : 0u)
        << c.habits[0].name << " at " << clock_at(c.now).minute_of_day;

  std::vector<Nudge> n = collect(BuddyBook{}, Settings{}, at(21, 0), false, {habit(3, "Read", 600, 1, 3)});
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].text, "Read: 1 of 3 so far today.");
  EXPECT_EQ(labels(n[0]), (std::vector<std::string>{"+1", "All done", "Later", "Not today"}));
  // The buttons carry the count to be set, not a step to add: 1 + 1 = 2 for "+1" and the target 3
  // for "All done". Handling the same action twice therefore leaves the same count.
  EXPECT_EQ(n[0].buttons[0].action, BuddyAction(HabitSet{3, 2}));
  EXPECT_EQ(n[0].buttons[1].action, BuddyAction(HabitSet{3, 3}));
  // 65535 is the largest value of the 16-bit count; one more would wrap to 0. The nudge is still
  // collected at its full target, because `done` decides that and not the count.
  n = collect(BuddyBook{}, Settings{}, at(21, 0), false, {habit(3, "Laps", 600, 65535, 65535, "laps")});
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].text, "Laps: 65535 of 65535 laps today.");
  EXPECT_EQ(n[0].buttons[0].action, BuddyAction(HabitSet{3, 65535})) << "+1 stops at the largest count";

  // Each of the three differs from a waiting habit in one field: not due today, no reminder, or
  // already done. Their 10:00 reminder time would otherwise have passed by 21:00.
  habits::HabitDue off = habit(4, "Rest", 600);
  off.due = false;
  habits::HabitDue quiet = habit(5, "Tea", 600);
  quiet.reminder.reset();
  habits::HabitDue done = habit(6, "Run", 600);
  done.done = true;
  EXPECT_TRUE(collect(BuddyBook{}, Settings{}, at(21, 0), false, {off, quiet, done}).empty());
}

TEST(Nudges, NotTodayHoldsAHabitBackUntilTheDayChanges) {
  Settings settings;
  const std::vector<habits::HabitDue> habits = {habit(1, "Read", 600)};
  BuddyBook book;
  book.day = "2026-01-01";
  book.habit_snooze[1] = at(21, 30);
  EXPECT_TRUE(collect(book, settings, at(21, 29), false, habits).empty()) << "Later";
  EXPECT_EQ(collect(book, settings, at(21, 30), false, habits).size(), 1u);
  // "Not today" is stored as a snooze without an end. No clock time gets past it, so the change of
  // day has to clear it.
  book.habit_snooze[1] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(collect(book, settings, at(23, 59), false, habits).empty()) << "Not today";
  // Hour 34 is 10:00 on the following day, just when the reminder is due. The day string is set by
  // hand so that it differs from `book.day` and the roll takes place.
  ClockSnapshot next = clock_at(at(24 + 10, 0));
  next.day = "2026-01-02";
  ASSERT_TRUE(roll_buddy_day(book, settings, next, next.now_secs));
  EXPECT_EQ(collect_nudges(book, settings, next, LocaleFacts{}, false, habits).size(), 1u);
}

TEST(Nudges, KeysAreEqualAndHashAlikeByKindAndTheirIds) {
  // Six keys go in and five stay, since the two water keys are equal whatever their id. Habit,
  // timer and reminder 1 share an id but differ in kind, so they stay apart. Equal keys must also
  // hash alike, or the set could miss the lookup of water 9.
  std::unordered_set<NudgeKey> keys = {{NudgeKind::Water, 1}, {NudgeKind::Water, 2}, {NudgeKind::Habit, 1},
                                       {NudgeKind::Habit, 2}, {NudgeKind::Timer, 1}, {NudgeKind::Reminder, 1}};
  EXPECT_EQ(keys.size(), 5u) << "the water key carries no id";
  EXPECT_TRUE(keys.contains({NudgeKind::Water, 9}));
  EXPECT_FALSE(keys.contains({NudgeKind::Habit, 9}));
  EXPECT_FALSE(keys.contains({NudgeKind::Reminder, 2}));
}

}  // namespace
}  // namespace tumbleden::buddy
