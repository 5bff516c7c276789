// The book moving with the clock: focus counting, phase ends, gaps, prompts, timers, the day change.
#include "buddy/day.hpp"

#include <gtest/gtest.h>

#include <string>

#include "buddy/action.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "settings/settings.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

// The minute of the day keeps its default. Seconds and milliseconds name the same instant, as they
// do in a snapshot from read_buddy_clock.
ClockSnapshot clock_at(const char* day, std::uint64_t now) {
  ClockSnapshot c;
  c.day = day;
  c.now_secs = now;
  c.now_ms = now * 1000;
  return c;
}

// A book in the middle of a focus phase, with nothing counted yet: `counted_to` marks the point up
// to which focus time has been added, so the next count begins at `from`. Tests that cross a day
// change set their own day.
BuddyBook focusing(std::uint64_t from, std::uint64_t ends_at) {
  BuddyBook b;
  b.day = "2025-06-20";
  b.focus.state = FocusRunning{FocusPhase::Focus, ends_at};
  b.focus.counted_to = from;
  b.breaks.since = from;
  return b;
}

// Up to 300 s past its end a phase ends normally; at 301 s it goes idle with no round and no
// prompt. A new break runs from now, not from the missed end, so a focus 300 s late still gives
// 10000 + 60 = 10060. With `long_every` at 2, the round that brings the count to 2 earns the long
// break: 10000 + 15 * 60 = 10900.
TEST(BuddyDay, PhaseEndsOnTimeLateOrMissed) {
  Settings settings;
  settings.focus.break_min = 0;  // taken as 1 minute
  settings.focus.long_break_min = 15;
  settings.focus.long_every = 2;
  const struct {
    const char* what;
    FocusPhase phase;
    std::uint32_t rounds_before;
    std::uint64_t late;  // seconds past endsAt at the round
    FocusState state;
    std::optional<PromptAt> prompt;
    std::uint32_t rounds;
    bool jump;
  } cases[] = {
      {"focus on time: a short break", FocusPhase::Focus, 0, 0, FocusRunning{FocusPhase::Break, 10060},
       PromptAt{BreakStarted{false}, 10000}, 1, true},
      {"focus 300 s late still ends normally", FocusPhase::Focus, 0, 300, FocusRunning{FocusPhase::Break, 10060},
       PromptAt{BreakStarted{false}, 10000}, 1, true},
      {"the second round of the day: a long break", FocusPhase::Focus, 1, 10,
       FocusRunning{FocusPhase::LongBreak, 10900}, PromptAt{BreakStarted{true}, 10000}, 2, true},
      {"focus 301 s late: missed, no round", FocusPhase::Focus, 0, 301, FocusIdle{}, std::nullopt, 0, false},
      {"a break 200 s late is over", FocusPhase::Break, 0, 200, FocusIdle{}, PromptAt{BreakOver{}, 10000}, 0, false},
      {"a long break 301 s late: idle, no prompt", FocusPhase::LongBreak, 0, 301, FocusIdle{}, std::nullopt, 0,
       false},
  };
  for (const auto& c : cases) {
    BuddyBook b = focusing(9000, 10000 - c.late);
    b.focus.state = FocusRunning{c.phase, 10000 - c.late};
    b.focus.rounds = c.rounds_before;
    // A gap of 1 s means the program was awake, so only the lateness of the phase decides the
    // outcome.
    const Advanced out = advance_buddy_book(b, settings, 10000, 1);
    EXPECT_EQ(b.focus.state, c.state) << c.what;
    EXPECT_EQ(b.focus.prompt, c.prompt) << c.what;
    EXPECT_EQ(b.focus.rounds, c.rounds) << c.what;
    EXPECT_EQ(out.pet_commands, c.jump ? std::vector<std::string>{"jump"} : std::vector<std::string>{}) << c.what;
    if (c.jump) { EXPECT_EQ(b.breaks, (BreakBook{10000, 0})) << c.what; }
    // Focus is counted up to the end of the phase and no further: 300 s late gives 9700 - 9000 =
    // 700 s.
    if (c.rounds > c.rounds_before) { EXPECT_EQ(b.focus.focused_secs, 1000 - c.late) << c.what; }
  }
  // A paused timer with nothing left stays paused.
  BuddyBook paused = focusing(9000, 0);
  // A paused phase stores the time left instead of an end time, so the clock cannot run it out,
  // even at 0.
  paused.focus.state = FocusPaused{FocusPhase::Focus, 0};
  advance_buddy_book(paused, settings, 10000, 1);
  EXPECT_EQ(paused.focus.state, FocusState(FocusPaused{FocusPhase::Focus, 0}));
}

// The gap is the time since the last round; a long one is treated as sleep. Focus counts only up
// to that last round. If at most 300 s were left then, the round still counts: in the first row
// 1750413840 - 1750413600 = 240. In the second row 1200 s were left, so the phase ends without
// one. Either way there is no prompt and no jump, as the moment has passed.
TEST(BuddyDay, AGapCountsNothingOfItselfAndEndsLongPastPhasesQuietly) {
  const Settings settings;
  const struct {
    const char* what;
    std::uint64_t from, ends_at, last, now;
    bool idle;
    std::uint32_t rounds;
    std::uint64_t focused;
  } cases[] = {
      // Focus from 1750412340 for 25 min; asleep from the round at 1750413600 until 1750415400.
      {"little was left: the round counts", 1750412340, 1750413840, 1750413600, 1750415400, true, 1, 1260},
      // 10:00 to 10:30 asleep; the phase ends at 10:20: more than 300 s were left.
      {"much was left: no round", 36000 - 600, 37200, 36000, 37800, true, 0, 600},
      // Awake again at 10:10, the phase runs on to 10:20.
      {"the phase runs on", 36000 - 600, 37200, 36000, 36600, false, 0, 600},
  };
  for (const auto& c : cases) {
    BuddyBook b = focusing(c.from, c.ends_at);
    const Advanced out = advance_buddy_book(b, settings, c.now, c.now - c.last);
    EXPECT_EQ(std::holds_alternative<FocusIdle>(b.focus.state), c.idle) << c.what;
    EXPECT_EQ(b.focus.rounds, c.rounds) << c.what;
    EXPECT_EQ(b.focus.focused_secs, c.focused) << c.what;
    EXPECT_EQ(b.focus.prompt, std::nullopt) << c.what;
    EXPECT_TRUE(out.pet_commands.empty()) << c.what;
    // The mark has to move past the sleep, or the next round would add the skipped time as focus.
    EXPECT_GE(b.focus.counted_to, c.now) << c.what;
    EXPECT_EQ(b.breaks, (BreakBook{c.now, 0})) << c.what;
    EXPECT_GE(b.water_base, c.now) << c.what;
  }
  // The first round (gap = now): a phase that ended 2 minutes ago starts its break; 10 minutes ago, idle.
  for (const auto& [ago, idle] : {std::pair{120, false}, std::pair{600, true}}) {
    // No earlier round exists, so this large gap is not taken for sleep and the usual 300 s limit
    // applies: 120 s late is in time, 600 s is not.
    BuddyBook b = focusing(1000, 100000 - ago);
    const Advanced out = advance_buddy_book(b, settings, 100000, 100000);
    EXPECT_EQ(std::holds_alternative<FocusIdle>(b.focus.state), idle) << ago;
    EXPECT_EQ(out.pet_commands.size(), idle ? 0u : 1u) << ago;
    EXPECT_EQ(b.focus.rounds, idle ? 0u : 1u) << ago;
  }
  // A clock set back gives gap 0: nothing is counted backwards.
  BuddyBook back = focusing(5000, 9000);
  // Now is 4000 but counting had reached 5000. An unsigned 4000 - 5000 would wrap to a huge
  // number. The mark stays at 5000, so the seconds up to there are not counted twice when the
  // clock passes them again.
  advance_buddy_book(back, settings, 4000, 0);
  EXPECT_EQ(back.focus.focused_secs, 0u);
  EXPECT_EQ(back.focus.counted_to, 5000u);
}

TEST(BuddyDay, PromptsAndTimersRunOut) {
  const Settings settings;
  BuddyBook b = focusing(0, 0);
  b.focus.state = FocusIdle{};
  b.focus.prompt = PromptAt{BreakOver{}, 8201};
  // At 10000 the first timer is 60 s late and is announced, the second is 61 s late and finishes
  // silently, the third has 1 s to go, and the fourth has no end time, so it is paused and left
  // alone.
  b.timers = {{1, "", 60, 9940, 60, false}, {2, "", 60, 9939, 60, false}, {3, "", 60, 10001, 60, false},
              {4, "", 60, std::nullopt, 30, false}};
  Advanced out = advance_buddy_book(b, settings, 10000, 1);
  EXPECT_TRUE(b.focus.prompt.has_value()) << "1799 s old";
  EXPECT_TRUE(out.timer_just_finished) << "60 s late";
  // Finishing sets the time left to 0 and the done flag but keeps the end time.
  EXPECT_EQ(b.timers[0], (Timer{1, "", 60, 9940, 0, true}));
  EXPECT_TRUE(b.timers[1].done);
  EXPECT_FALSE(b.timers[2].done);
  EXPECT_FALSE(b.timers[3].done);
  out = advance_buddy_book(b, settings, 10001, 1);
  EXPECT_FALSE(b.focus.prompt.has_value()) << "1800 s old";
  EXPECT_TRUE(out.timer_just_finished) << "timer 3 on time";

  // The flag covers all timers of a round, and timer 1 above had already raised it. The silent
  // case therefore needs a book of its own.
  BuddyBook late;
  late.timers = {{1, "", 60, 9939, 60, false}};
  EXPECT_FALSE(advance_buddy_book(late, settings, 10000, 1).timer_just_finished) << "61 s late";
  EXPECT_TRUE(late.timers[0].done);

  const std::vector<Timer> timers = {
      {1, "", 60, std::nullopt, 9, false}, {2, "", 60, 50, 0, true}, {3, "", 60, 70, 9, false},
      {4, "", 60, 60, 9, false},           {5, "", 60, 60, 9, false}};
  // Timer 1 is paused and timer 2 is done, although its end is the earliest. Timers 4 and 5 both
  // end at 60, and the one earlier in the list wins.
  EXPECT_EQ(first_running_timer(timers)->id, 4u);
  EXPECT_EQ(first_running_timer({}), std::nullopt);
}

TEST(BuddyDay, TheDayChangeClosesTheOldDayFirst) {
  Settings settings;
  settings.water.goal_ml = 1800;
  settings.morning.enabled = true;
  Result<BuddyBook> read = parse_buddy_file(R"({"day": "2026-03-09", "drinks": [{"id": 1, "at": 5, "ml": 300}, [2, 6, 200]],
      "nextDrink": 2, "todos": [{"id": 1, "text": "a"}, {"id": 2, "text": "b", "done": true}],
      "finished": [{"id": 2, "text": "b", "done": true}], "tasksDone": 1, "remindersDone": 2,
      "reminders": [{"id": 1, "text": "r", "dueAt": 9}], "habitSnooze": {"4": 9}, "nextTodo": 2})");
  ASSERT_TRUE(read.ok()) << read.error();
  BuddyBook book = *read;
  // The history is full beforehand. The closed day makes 401 records, so the oldest, "0", has to
  // go and "1" comes first.
  for (int i = 0; i < 400; ++i) book.history.push_back(DayRecord{std::to_string(i)});
  ASSERT_TRUE(roll_buddy_day(book, settings, clock_at("2026-03-10", 7000), 7000));
  EXPECT_EQ(book.day, "2026-03-10");
  EXPECT_TRUE(book.drinks.empty());
  EXPECT_EQ(book.next_drink, 0u);
  EXPECT_EQ(book.todos, (std::vector<Todo>{{1, "a"}}));
  EXPECT_EQ(book.next_todo, 2u);
  EXPECT_EQ(book.reminders.size(), 1u);
  EXPECT_TRUE(book.habit_snooze.empty());
  EXPECT_TRUE(book.finished.empty());
  ASSERT_EQ(book.history.size(), 400u);
  EXPECT_EQ(book.history[0].day, "1");
  const DayRecord& closed = book.history.back();
  EXPECT_EQ(closed.day, "2026-03-09");
  EXPECT_EQ(closed.water_ml, 500u);
  EXPECT_EQ(closed.water_goal_ml, 1800u);
  // The morning routine is switched on and was not finished, which is recorded as false. The
  // evening one was left at its default setting, and nullopt keeps "not in use" apart from "not
  // done".
  EXPECT_EQ(closed.morning, false);
  EXPECT_EQ(closed.evening, std::nullopt);
  EXPECT_EQ(closed.tasks_done, 1u);
  EXPECT_EQ(closed.reminders_done, 2u);
  EXPECT_EQ(closed.tasks.size(), 1u);

  // The same day again, or an earlier one after the clock was set back, changes nothing.
  const BuddyBook before = book;
  EXPECT_FALSE(roll_buddy_day(book, settings, clock_at("2026-03-10", 8000), 8000));
  EXPECT_FALSE(roll_buddy_day(book, settings, clock_at("2026-03-08", 8000), 8000));
  EXPECT_EQ(book, before);

  // A fresh book records no day.
  BuddyBook fresh;
  // The change still returns true and sets the day; only the record is left out, since there is no
  // earlier day to close.
  ASSERT_TRUE(roll_buddy_day(fresh, settings, clock_at("2026-03-10", 1), 1));
  EXPECT_TRUE(fresh.history.empty());
  EXPECT_EQ(fresh.day, "2026-03-10");

  // 450 days read from a file become the newest 400 at the next change, ending with the day closed.
  BuddyBook long_book;
  long_book.day = "2026-03-10";
  // 450 days plus the closed one make 451, so the first 51, "0" to "50", are dropped.
  for (int i = 0; i < 450; ++i) long_book.history.push_back(DayRecord{std::to_string(i)});
  roll_buddy_day(long_book, settings, clock_at("2026-03-11", 1), 1);
  ASSERT_EQ(long_book.history.size(), 400u);
  EXPECT_EQ(long_book.history.front().day, "51");
  EXPECT_EQ(long_book.history.back().day, "2026-03-10");
}

TEST(BuddyDay, FocusAcrossTheChangeCountsForTheClosingDayUpToWhatItMay) {
  const Settings settings;
  // Focus 03:39–04:04; the last round ran at 03:59; the computer slept until 04:30.
  const std::uint64_t t0339 = 1750390740, t0359 = t0339 + 1200, t0404 = t0339 + 1500, t0430 = t0339 + 3060;
  BuddyBook b = focusing(t0339, t0404);
  b.day = "2025-06-19";
  b.focus.todo = 7;
  b.todos = {{7, "write"}};
  // The last argument is the time of the last round, and focus is credited only up to there: t0359
  // - t0339 = 1200 s, or 20 minutes. Using the present time instead would count up to the end of
  // the phase, 25 minutes.
  ASSERT_TRUE(roll_buddy_day(b, settings, clock_at("2025-06-20", t0430), t0359));
  EXPECT_EQ(b.history.back().focus_minutes, 20u) << "not 25: the sleep is not focus";
  EXPECT_EQ(b.todos[0].focus_secs, 1200u) << "the linked todo got the credit";
  EXPECT_EQ(b.focus.focused_secs, 0u);
  EXPECT_EQ(b.focus.counted_to, t0430);
  EXPECT_EQ(b.focus.state, FocusState(FocusRunning{FocusPhase::Focus, t0404})) << "the phase keeps running";
  // The day is rolled before the book is advanced, so the phase is still running here. At the last
  // round 300 s were left, just within the limit, so the round counts, but its focus time went to
  // the old day.
  advance_buddy_book(b, settings, t0430, t0430 - t0359);
  EXPECT_EQ(b.focus.focused_secs, 0u);
  EXPECT_EQ(b.focus.rounds, 1u) << "its end counts on the new day";

  // Awake: the record holds the running phase's time up to now.
  BuddyBook awake = focusing(t0339, t0404);
  awake.day = "2025-06-19";
  // The last round is now, so there is no sleep to leave out: 1260 s are 21 minutes.
  roll_buddy_day(awake, settings, clock_at("2025-06-20", t0359 + 60), t0359 + 60);
  EXPECT_EQ(awake.history.back().focus_minutes, 21u);

  // A linked todo done before the change loses its pending credit and the link.
  BuddyBook done = focusing(t0339, t0404);
  done.day = "2025-06-19";
  done.focus.todo = 7;
  done.todos = {{7, "write", true}};
  roll_buddy_day(done, settings, clock_at("2025-06-20", t0359), t0359);
  EXPECT_EQ(done.focus.todo, std::nullopt);
  EXPECT_EQ(done.focus.todo_secs, 0u);
  EXPECT_EQ(done.todos[0].focus_secs, 0u) << "done todos leave with the day";
}

TEST(BuddyDay, ABookFromTheFutureRollsToTheClocksDay) {
  testing::LogCapture log;
  const Settings settings;
  BuddyBook b;
  b.day = "2026-04-09";
  b.drinks = {{1, 5, 300}};
  EXPECT_FALSE(roll_buddy_day(b, settings, clock_at("2026-04-07", 10), 10)) << "two days ahead may be the zone";
  // Three days ahead is too far to be a matter of zones, so the book goes back to the clock's day.
  // Without this it would stay on its future day until the calendar caught up.
  EXPECT_TRUE(roll_buddy_day(b, settings, clock_at("2026-04-06", 10), 10));
  EXPECT_EQ(b.day, "2026-04-06");
  ASSERT_EQ(b.history.size(), 1u);
  EXPECT_EQ(b.history[0].day, "2026-04-09") << "the closed record keeps its key";
  EXPECT_EQ(b.history[0].water_ml, 300u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_FALSE(roll_buddy_day(b, settings, clock_at("2026-04-06", 20), 20));
  EXPECT_EQ(log.lines().size(), 1u) << "logged once";
}

TEST(BuddyDay, SumsAndCountersStopAtTheirLargest) {
  Settings settings;
  BuddyBook b = focusing(0, UINT64_MAX);
  // Wrapping would turn this sum into 4; the record holds the largest value instead. The focus
  // minutes are cut to 32 bits in the same way.
  b.drinks = {{1, 1, UINT32_MAX}, {2, 2, 5}};
  b.focus.focused_secs = UINT64_MAX - 10;
  b.focus.rounds = UINT32_MAX;
  const DayRecord r = build_day_record(b, settings, 1000);
  EXPECT_EQ(r.water_ml, UINT32_MAX);
  EXPECT_EQ(r.focus_minutes, UINT32_MAX);
  // 1000 s are added where only 10 fit; wrapping would leave 989.
  accrue_focus(b.focus, 1000);
  EXPECT_EQ(b.focus.focused_secs, UINT64_MAX);
  // The phase ended 1 s ago, so its round does count, and the counter has to stay at its largest
  // value instead of going back to 0.
  b.focus.state = FocusRunning{FocusPhase::Focus, 999};
  advance_buddy_book(b, settings, 1000, 1);
  EXPECT_EQ(b.focus.rounds, UINT32_MAX);
}

// The snapshot leaves the history out, and the comparison ignores it on both sides. A change to
// the history alone is therefore not reported.
TEST(BuddyDay, TheChangeTestSeesEverythingButTheHistory) {
  BuddyBook b;
  b.history = {DayRecord{"2026-01-01"}};
  b.todos = {{1, "a"}};
  const BuddyBook snap = snapshot_buddy_book(b);
  EXPECT_TRUE(snap.history.empty());
  EXPECT_FALSE(buddy_book_changed(b, snap));
  b.history.clear();
  EXPECT_FALSE(buddy_book_changed(b, snap));
  b.habit_snooze[3] = 1;
  EXPECT_TRUE(buddy_book_changed(b, snap));
  b.habit_snooze.clear();
  b.todos[0].focus_rounds = 1;
  EXPECT_TRUE(buddy_book_changed(b, snap));
}

// The program's own path with a real file, in UTC.
class BuddyDayFile : public testing::TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    use_zone("UTC");
    fake.set_unix(1749808800);  // 2025-06-13 10:00 UTC
    app.manage(state);
  }
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. `scoped` refers to `fake`, and the state takes its paths from `home`.
  FakeClock fake;
  ScopedClock scoped{fake};
  testing::TempHome home;
  testing::FakeApp app;
  // Shared with the app, so a test can look at the same book that an action has changed.
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

TEST_F(BuddyDayFile, AnOldBookAndOneDrinkGiveTodayAndTheClosedDay) {
  testing::write_file(state->paths.buddy, R"({"day": "2025-06-10", "drinks": [[4, 100, 300]], "nextDrink": 4,
      "todos": [{"id": 1, "text": "open"}, {"id": 2, "text": "done", "done": true, "doneAt": 50}],
      "finished": [{"id": 2, "text": "done", "done": true, "doneAt": 50}], "tasksDone": 1,
      "focus": {"rounds": 1, "focusedSecs": 1500},
      "history": [["2025-06-09", 3, 75, 1000, 2000, true]], "someday": {"x": [1]}})");
  *state->buddy.lock() = persist::load_state_file(state->paths.buddy, parse_buddy_file, BuddyBook{});
  ASSERT_TRUE(run_buddy_action(app, DrinkAction{250}).ok());
  // The action can return before its save has reached the disk, so reading the file without
  // waiting could still find the old text.
  ASSERT_TRUE(persist::wait_for_saver());
  const Json file = Json::parse(testing::read_file(state->paths.buddy));
  std::vector<std::string> keys;
  for (const auto& [key, value] : file.items()) keys.push_back(key);
  EXPECT_EQ(keys.size(), 21u);
  EXPECT_EQ(keys.front(), "day");
  EXPECT_EQ(keys.back(), "history");
  EXPECT_EQ(file["day"], "2025-06-13");
  // Only the day the book was on is closed; the 11th and 12th get no records. The 1500 s of focus
  // become 25 minutes, and the water goal, which the file does not give for that day, comes from
  // the settings.
  EXPECT_EQ(file["history"].dump(),
            R"([{"day":"2025-06-09","focusRounds":3,"focusMinutes":75,"waterMl":1000,"waterGoalMl":2000,)"
            R"("morning":true,"evening":null,"remindersDone":0,"tasksDone":0,"tasks":[]},)"
            R"({"day":"2025-06-10","focusRounds":1,"focusMinutes":25,"waterMl":300,"waterGoalMl":2000,)"
            R"("morning":null,"evening":null,"remindersDone":0,"tasksDone":1,)"
            R"("tasks":[{"id":2,"text":"done","done":true,"focusSecs":0,"focusRounds":0,"doneAt":50}]})"
            R"(])");
  EXPECT_EQ(file["todos"].dump(), R"([{"id":1,"text":"open","done":false,"focusSecs":0,"focusRounds":0,"doneAt":0}])");
  // The day is rolled before the drink is added. The old counter stood at 4, yet the new drink
  // gets id 1 and does not end up in the closed day.
  EXPECT_EQ(file["drinks"].dump(), R"([{"id":1,"at":1749808800,"ml":250}])");
}

TEST_F(BuddyDayFile, ABookFromAMonthAheadRollsToToday) {
  testing::write_file(state->paths.buddy, R"({"day": "2025-07-13", "drinks": [[1, 100, 300]]})");
  *state->buddy.lock() = persist::load_state_file(state->paths.buddy, parse_buddy_file, BuddyBook{});
  ASSERT_TRUE(run_buddy_action(app, DrinkAction{250}).ok());
  // The lock is taken only after the action has returned, because the action needs the same book.
  // It is then held to the end of the test.
  auto book = state->buddy.lock();
  EXPECT_EQ(book->day, "2025-06-13");
  EXPECT_EQ(book->drinks.size(), 1u);
  ASSERT_EQ(book->history.size(), 1u);
  EXPECT_EQ(book->history[0].day, "2025-07-13");
}

TEST_F(BuddyDayFile, AnUnreadableBookIsSetAsideWithItsBytes) {
  // Both texts are well-formed JSON but not a book: a fraction where a whole number is needed, and
  // a timer with five of its six values.
  for (const char* bytes : {R"({"nextId":1.5})", R"({"timers":[[1,"a",60,null,60]]})"}) {
    testing::write_file(state->paths.buddy, bytes);
    testing::write_file(persist::backup_path_of(state->paths.buddy), R"({"day": "2025-06-12"})");
    const BuddyBook book = persist::load_state_file(state->paths.buddy, parse_buddy_file, BuddyBook{});
    EXPECT_EQ(book.day, "2025-06-12") << "the backup is used";
    const auto aside = persist::set_aside_path_of(state->paths.buddy, 1749808800);
    EXPECT_EQ(aside.filename(), "buddy.unreadable-1749808800.json");
    EXPECT_EQ(testing::read_file(aside), bytes);
    // The fake clock stands still, so both turns use the same name. Removing the file makes the
    // second turn prove that its own bytes were set aside.
    std::filesystem::remove(aside);
  }
}

}  // namespace
}  // namespace tumbleden::buddy
