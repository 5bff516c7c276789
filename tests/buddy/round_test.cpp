// Rounds of the companion's thread stepped with a clock the test moves and surfaces that only record.
#include "buddy/round.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "buddy/action.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"
#include "support/fake_round_world.hpp"

namespace tumbleden::buddy {
namespace {

using namespace std::chrono_literals;
using testing::FakeRoundWorld;

// Each test moves the wall and monotonic clocks, runs one round by hand and reads what
// FakeRoundWorld recorded. The time zone is fixed to UTC, so the Unix times below can be read as
// local hours.
class BuddyRound : public testing::TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    ASSERT_TRUE(use_zone("UTC"));
    clock.set_unix(1750406400);  // 2025-06-20 08:00 UTC
  }
  void round(WakeFor woken = {}) { run_buddy_round(state, world, woken); }
  // Puts the wall clock at an exact second and the monotonic clock one second further on. The time
  // is set again after the advance, because advancing moves the wall clock too.
  void at(std::uint64_t unix_secs) {
    clock.set_unix(static_cast<std::int64_t>(unix_secs));
    clock.advance(1s);
    clock.set_unix(static_cast<std::int64_t>(unix_secs));
  }

  FakeClock clock;
  // Must come after the clock it refers to and before the members that may read the time.
  ScopedClock scoped{clock};
  FakeRoundWorld world;
  // Takes the monotonic reading at construction, so the clock has to be declared above it. SetUp
  // changes the wall time later.
  RoundState state{clock.mono()};
};

// The counters after the first round are the baseline: five more rounds a second apart, with
// nothing changed, must leave them all as they were.
TEST_F(BuddyRound, TheFirstRoundTellsEverythingAndAQuietRoundNothing) {
  round();
  EXPECT_EQ(world.habit_events, 1);
  EXPECT_EQ(world.tray_rebuilds, 1);
  EXPECT_EQ(world.propagated.size(), 1u);
  EXPECT_EQ(world.energy_checks, 1);
  EXPECT_EQ(world.saves, 1) << "a book without a day gets today";
  EXPECT_EQ(world.round_time, 1750406400u);
  EXPECT_TRUE(world.titles.empty()) << "no title, none kept: nothing to remove";

  for (int i = 0; i < 5; ++i) {
    clock.advance(1s);
    round();
  }
  EXPECT_EQ(world.saves, 1);
  EXPECT_EQ(world.propagated.size(), 1u);
  EXPECT_EQ(world.tray_rebuilds, 1);
  EXPECT_EQ(world.habit_events, 1);
  EXPECT_EQ(world.energy_checks, 1) << "at most every 30 s";
  // Five seconds have passed in the loop, so this makes 30 since the first energy check, which is
  // just enough for the second.
  clock.advance(25s);
  round();
  EXPECT_EQ(world.energy_checks, 2);
}

// The buddy day starts at 04:00 local time, not at midnight. 03:59:00 and 03:59:59 belong to the
// same day, and one second later the next begins.
TEST_F(BuddyRound, HabitsChangedAtFourInTheMorningNotAtThreeFiftyNine) {
  at(1750391940);  // 2025-06-20 03:59
  round();
  EXPECT_EQ(world.habit_events, 1);
  at(1750391999);
  round();
  EXPECT_EQ(world.habit_events, 1);
  at(1750392000);  // 04:00: a new buddy day
  round();
  EXPECT_EQ(world.habit_events, 2);
  EXPECT_EQ(world.book_value().day, "2025-06-20");
  // The first round dated the empty book the 19th, so crossing 04:00 closes that one day into the
  // history.
  EXPECT_EQ(world.book_value().history.size(), 1u);
}

TEST_F(BuddyRound, DoNotDisturbEndsOnceAndALaterOneSetMeanwhileIsKept) {
  round();
  // The end lies on the very second of the next round, which is already enough to end it. No quiet
  // message goes out for this one, since it is over by the time a round sees it.
  world.dnd = 1750406401;
  at(1750406401);
  round();
  EXPECT_EQ(world.dnd.load(), 0u);
  EXPECT_EQ(world.dnd_ends, 1) << "run.json written and told once";
  round();
  EXPECT_EQ(world.dnd_ends, 1);

  // A clock set back: the gap is 0, and a Do-Not-Disturb end still ahead waits until it is reached.
  world.dnd = 1750406500;
  // Goes back more than an hour and a half, to 06:13:20. The new end at 1750406500 is still ahead,
  // so it must survive this round and turn the quiet on.
  at(1750400000);
  round();
  EXPECT_EQ(world.dnd.load(), 1750406500u);
  EXPECT_TRUE(world.quiet_flag.load()) << "Do-Not-Disturb keeps the pets quiet";
  EXPECT_EQ(world.quiet_sent, std::vector<bool>{true});
  at(1750406500);
  round();
  EXPECT_EQ(world.dnd.load(), 0u);
  EXPECT_EQ(world.dnd_ends, 2);
  // Quiet is sent on a change only: true when Do-Not-Disturb is first seen, false when it ends.
  EXPECT_EQ(world.quiet_sent, (std::vector<bool>{true, false}));
}

TEST_F(BuddyRound, TheMorningGreetingWaitsForTheFocusPhaseAndComesOnce) {
  world.settings.morning.enabled = true;
  // Minutes after midnight: 480 is 08:00, so the round at 07:59 is one minute early.
  world.settings.morning.time = 480;
  at(1750406340);  // 07:59
  round();
  EXPECT_FALSE(world.book_value().morning.greeted);
  // Focus from 07:50 to 08:15.
  world.book().lock()->focus.state = FocusRunning{FocusPhase::Focus, 1750407300};
  // 07:50, ten minutes before the next round, so the phase is under way when the greeting falls
  // due.
  world.book().lock()->focus.counted_to = 1750405800;
  at(1750406400);
  round();
  EXPECT_FALSE(world.book_value().morning.greeted) << "not while focusing";
  EXPECT_EQ(world.quiet_sent, std::vector<bool>{true});
  at(1750407300);  // 08:15: the phase ends into a break
  // Taken before the round, because the greeting has to be saved to count as given for the day.
  const int saves = world.saves;
  round();
  EXPECT_TRUE(world.book_value().morning.greeted);
  EXPECT_GT(world.saves, saves);
  // The jump belongs to the finished focus phase and the wake to the greeting, both in the same
  // round that lifts the quiet.
  EXPECT_EQ(world.pet_commands, (std::vector<std::string>{"jump", "wake"}));
  EXPECT_EQ(world.quiet_sent, (std::vector<bool>{true, false}));
  at(1750407360);
  round();
  EXPECT_EQ(world.pet_commands.size(), 2u) << "once a day";
}

// The table checks the text alone for a fixed time of 08:00. The rounds after it check when the
// title is sent to the tray.
TEST_F(BuddyRound, TheTrayTitleCountsDownAndIsSetOnlyWhenItChanges) {
  const std::string label23 = "Steep the green tea now";
  const struct {
    FocusState focus;
    std::vector<Timer> timers;
    // Minutes are rounded up and don't drop below one: 61 s left gives 2m, 60 s gives 1m, and 0 s
    // still gives 1m. Labels are cut to 12 characters, not bytes, so the accents and the cup in
    // the French label count as one each. A paused phase shows no time, and a finished timer shows
    // nothing.
    std::optional<std::string> title;
  } cases[] = {
      {FocusRunning{FocusPhase::Focus, 1750406461}, {}, "2m"},
      {FocusRunning{FocusPhase::Focus, 1750406460}, {}, "1m"},
      {FocusRunning{FocusPhase::Focus, 1750406400}, {}, "1m"},
      {FocusRunning{FocusPhase::Break, 1750406700}, {}, "Break 5m"},
      {FocusRunning{FocusPhase::LongBreak, 1750406700}, {}, "Break 5m"},
      {FocusPaused{FocusPhase::Focus, 30}, {}, "Paused"},
      {FocusIdle{}, {Timer{1, label23, 150, 1750406550, 150, false}}, "Steep the gr 3m"},
      {FocusIdle{}, {Timer{1, "", 150, 1750406550, 150, false}}, "Timer 3m"},
      {FocusIdle{}, {Timer{1, "ça va ☕ très bien", 60, 1750406460, 60, false}}, "ça va ☕ très 1m"},
      {FocusIdle{}, {Timer{1, "done", 60, 1750406300, 0, true}}, std::nullopt},
      {FocusIdle{}, {}, std::nullopt},
  };
  const LocaleFacts& locale = locale_facts();
  for (const auto& c : cases) {
    BuddyBook book;
    book.focus.state = c.focus;
    book.timers = c.timers;
    EXPECT_EQ(tray_title_text(book, world.settings, 1750406400, locale), c.title) << c.title.value_or("none");
  }
  Settings day_title = world.settings;
  // With no focus and no timer, the title can show the share of the day gone. It counts from
  // midnight, not from 04:00: 8 of 24 hours is 33%.
  day_title.time.title = SpanKind::Day;
  EXPECT_EQ(tray_title_text(BuddyBook{}, day_title, 1750406400, locale), "Day 33%");

  round();
  // Ends 120 s after 08:00. The next two rounds see 119 s and 118 s left, both 2m, so the title is
  // sent once.
  world.book().lock()->focus.state = FocusRunning{FocusPhase::Focus, 1750406520};
  at(1750406401);
  round();
  at(1750406402);
  round();
  // Going idle leaves no title, and nullopt is sent once to remove the one shown.
  world.book().lock()->focus.state = FocusIdle{};
  at(1750406403);
  round();
  EXPECT_EQ(world.titles, (std::vector<std::optional<std::string>>{"2m", std::nullopt}));
}

// One round finishes both timers but plays at most one sound. The sound needs the setting on,
// Do-Not-Disturb off and an end no more than 60 s ago.
TEST_F(BuddyRound, TimersRunningOutRingOnceARoundAndOnlyWhenAllowed) {
  round();
  const struct {
    const char* name;
    bool sound, dnd;
    std::uint64_t late;  // how long before the round the timers ran out
    int sounds;
  } cases[] = {
      {"two timers at once", true, false, 0, 1},
      {"sounds off", false, false, 0, 0},
      {"do not disturb", true, true, 0, 0},
      {"ran out 60 s before", true, false, 60, 1},
      {"ran out 61 s before", true, false, 61, 0},
  };
  std::uint64_t now = 1750406400;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now += 200;
    world.sounds = 0;
    world.settings.timers.sound = c.sound;
    // An end 1000 s ahead keeps Do-Not-Disturb from running out in the round under test, and zero
    // turns it off for the next case.
    world.dnd = c.dnd ? now + 1000 : 0;
    {
      // The inner scope lets go of the book before the round, which works on the same one.
      auto book = world.book().lock();
      book->timers = {Timer{1, "a", 10, now - c.late, 10, false}, Timer{2, "b", 10, now - c.late, 10, false}};
    }
    at(now);
    round();
    EXPECT_EQ(world.sounds, c.sounds);
    EXPECT_TRUE(world.book_value().timers[0].done && world.book_value().timers[1].done) << "finished all the same";
  }
}

// The phase runs from 09:39 to 10:04, the last round before the sleep is at 10:00 and the next at
// 10:30. It ends while the machine sleeps, so it counts as a round but with 21 minutes instead of
// 25, and brings no jump, break or nudge.
TEST_F(BuddyRound, AfterASuspendAFocusPhaseEndedMeanwhileCountsQuietly) {
  at(1750413599);
  round();
  {
    auto book = world.book().lock();
    book->focus.state = FocusRunning{FocusPhase::Focus, 1750412340 + 25 * 60};
    book->focus.counted_to = 1750412340;
  }
  at(1750413600);  // 21 minutes in, then the lid closes
  round();
  // The gap between the two clocks is what gives the sleep away. The time is set again below
  // because the advance moves the wall clock as well.
  clock.set_unix(1750415400);  // opened: the wall moved 30 minutes, the monotonic clock 1 s
  clock.advance(1s);
  clock.set_unix(1750415400);
  // Drops commands from the earlier rounds, so the check for no jump covers the wake-up round
  // alone.
  world.pet_commands.clear();
  round();
  const BuddyBook book = world.book_value();
  EXPECT_TRUE(std::holds_alternative<FocusIdle>(book.focus.state));
  EXPECT_EQ(book.focus.rounds, 1u);
  EXPECT_EQ(book.focus.focused_secs / 60, 21u);
  EXPECT_TRUE(world.pet_commands.empty()) << "no jump";
  ASSERT_FALSE(world.propagated.empty());
  EXPECT_EQ(world.propagated.back().focus.minutes, 21u);
  EXPECT_EQ(world.propagated.back().focus.phase, std::nullopt);
  for (const Nudge& n : collect_nudges(book, world.settings, read_buddy_clock(), locale_facts(), false, {}))
    EXPECT_NE(n.title, "Break time!");
}

// Wakes that arrive before the wait are merged and kept, so the wait returns at once instead of
// losing them.
TEST(BuddyWakeRecord, AWakerEndsTheWaitAndTheLastTapWins) {
  BuddyWake wake;
  wake_buddy_thread(wake, {.show_on = "pet-a"});
  wake_buddy_thread(wake, {.show_on = "pet-b", .changed = true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_buddy_wake(wake), (WakeFor{.show_on = "pet-b", .changed = true}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "no wait while woken";

  std::thread waker([&] {
    // Gives the main thread time to enter the wait, so this checks waking a waiting thread and not
    // the kept record from above.
    std::this_thread::sleep_for(50ms);
    wake_buddy_thread(wake, {.show = true});
  });
  EXPECT_EQ(wait_for_buddy_wake(wake), WakeFor{.show = true});
  // A std::thread has to be joined before it is destroyed, or the program is terminated.
  waker.join();
  // The earlier wait took the record, so this one runs to its time limit and returns an empty one.
  EXPECT_EQ(wait_for_buddy_wake(wake), WakeFor{}) << "an unwoken wait ends by itself";
}

// An action right after a resume counts focus and closes the day only up to the last round.
class BuddyActionAfterResume : public testing::TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    ASSERT_TRUE(use_zone("UTC"));
    // The action is given the app alone, so the state has to be registered there for it to be
    // found.
    app.manage(state);
  }
  FakeClock clock;
  ScopedClock scoped{clock};
  testing::TempHome home;
  testing::FakeApp app;
  // The paths come from the temporary home, which must be declared first and outlive the state.
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

// Pausing counts the focus time that is still open. After a long gap since the last round it
// counts up to that round, and after a short gap up to now.
TEST_F(BuddyActionAfterResume, CountsNeitherTheSleepNorTheDayPastTheLastRound) {
  {
    auto book = state->buddy.lock();
    book->day = "2025-06-20";
    book->focus.state = FocusRunning{FocusPhase::Focus, 1750465000};
    book->focus.counted_to = 1750463400;  // 23:50, still the 20th's buddy day
  }
  state->buddy_wake.round_at = 1750464000;  // the last round at 00:00, ten minutes later
  clock.set_unix(1750500000);                 // 11:00 the next day
  // The clock stands 36,000 s past the last round and beyond the 04:00 day change, so this action
  // also closes the 20th. That day gets 23:50 to 00:00, ten minutes, and the new day starts at
  // zero.
  ASSERT_TRUE(run_buddy_action(app, FocusPause{}).ok());
  const BuddyBook book = state->buddy.copy();
  ASSERT_EQ(book.history.size(), 1u);
  EXPECT_EQ(book.history[0].focus_minutes, 10u) << "the closed day counts focus only up to the last round";
  EXPECT_EQ(book.focus.focused_secs, 0u) << "today counts none of the sleep";

  // Within two minutes of a round an action counts up to now, as before.
  {
    auto b = state->buddy.lock();
    b->focus.state = FocusRunning{FocusPhase::Focus, 1750501000};
    b->focus.counted_to = 1750500000;
  }
  // Now the round is 50 s old when the action runs. Counting up to the round would give 50 s, so
  // the 100 s expected below show that it counts up to now.
  state->buddy_wake.round_at = 1750500050;
  clock.set_unix(1750500100);
  ASSERT_TRUE(run_buddy_action(app, FocusPause{}).ok());
  EXPECT_EQ(state->buddy.copy().focus.focused_secs, 100u);
}

}  // namespace
}  // namespace tumbleden::buddy
