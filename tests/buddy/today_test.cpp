// The buddy part of the Today view: its figures from one book and one clock reading, the missed list
// that only the delivery fills, and the wake record's merges.
#include "buddy/today.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "buddy/buddy.hpp"
#include "settings/settings.hpp"
#include "support/buddy_day.hpp"

namespace tumbleden::buddy {
namespace {

using testing::at;
using testing::clock_at;

// Builds the view for one moment with default locale facts and no habits, so the tests vary just
// the book, the settings, the time and the away flag.
BuddyToday today_of(const BuddyBook& book, const Settings& settings, std::uint64_t now, bool away = false) {
  return build_buddy_today(book, settings, clock_at(now), LocaleFacts{}, away, {});
}

TEST(BuddyToday, TodosShowWholeMinutesAndTheLinkedOneItsPendingAndLiveSeconds) {
  BuddyBook book;
  book.todos = {{1, "a", false, 119, 1, 0}, {2, "b", true, 600, 2, 9}, {3, "c", false, 30, 0, 0}};
  EXPECT_EQ(today_of(book, Settings{}, at(10, 0)).todos[0].focus_secs, 60u) << "nothing linked: rounded down";

  // A focus phase has run 90 s since it was last counted; the link has 45 s pending.
  book.focus.state = FocusRunning{FocusPhase::Focus, at(10, 20)};
  book.focus.counted_to = at(10, 0);
  book.focus.focused_secs = 600;
  book.focus.todo_secs = 45;
  for (std::uint32_t linked : {1u, 2u}) {
    book.focus.todo = linked;
    const BuddyToday t = today_of(book, Settings{}, at(10, 1, 30));
    const std::uint64_t stored = linked == 1 ? 119 : 600;
    EXPECT_EQ(t.todos[linked - 1].focus_secs, (stored + 45 + 90) / 60 * 60) << "todo " << linked << ", done or not";
    EXPECT_EQ(t.todos[2].focus_secs, 0u);
    EXPECT_EQ(t.todos[1].done_at, 9u);
    EXPECT_EQ(t.focus.minutes, 11u) << "600 counted and 90 live";
    EXPECT_EQ(t.focus.todo, linked);
  }
  // In a break the 45 pending seconds still count but the 90 live ones don't: 119 + 45 = 164 s,
  // shown as 120.
  book.focus.state = FocusRunning{FocusPhase::Break, at(10, 20)};
  book.focus.todo = 1;
  EXPECT_EQ(today_of(book, Settings{}, at(10, 1, 30)).todos[0].focus_secs, 120u) << "a break counts nothing live";
  EXPECT_EQ(today_of(book, Settings{}, at(10, 1, 30)).focus.minutes, 10u);
}

// A running phase gives its end time and no seconds left, a paused one the seconds left and no end
// time. The rounds carry through in all three states.
TEST(BuddyToday, TheFocusFiguresFollowItsState) {
  struct Case {
    FocusState state;
    FocusFigures figures;
  } cases[] = {
      {FocusIdle{}, {std::nullopt, false, std::nullopt, 0, 3, 0, std::nullopt}},
      {FocusRunning{FocusPhase::LongBreak, at(11, 0)}, {FocusPhase::LongBreak, false, at(11, 0), 0, 3, 0, std::nullopt}},
      {FocusPaused{FocusPhase::Focus, 420}, {FocusPhase::Focus, true, std::nullopt, 420, 3, 0, std::nullopt}},
  };
  for (const Case& c : cases) {
    FocusBook focus;
    focus.state = c.state;
    focus.rounds = 3;
    // One second short of a minute, so the figures must show 0 minutes.
    focus.focused_secs = 59;
    EXPECT_EQ(summarize_focus(focus, at(10, 0)), c.figures) << c.state.index();
  }
}

// One book is changed step by step, so each block builds on the settings and entries above it.
TEST(BuddyToday, RoutinesAtComputerWaterAndWaiting) {
  Settings settings;
  settings.morning.enabled = true;
  settings.water.enabled = true;
  settings.breaks.after_min = 45;
  BuddyBook book;
  book.reminders = {{1, "r", at(9, 0)}};
  book.timers = {{2, "t", 60, at(8, 0), 0, true}};

  // Being away holds the morning routine back from the waiting count but not from being due.
  BuddyToday t = today_of(book, settings, at(9, 30), true);
  EXPECT_TRUE(t.morning.due) << "due whatever the away flag";
  EXPECT_FALSE(t.evening.due);
  EXPECT_EQ(t.waiting, 2u) << "away: the timer and the reminder only";
  EXPECT_EQ(today_of(book, settings, at(9, 30)).waiting, 3u) << "and the morning routine when here";
  EXPECT_EQ(t.water.next, at(10, 30));
  // The drinking window opens at 09:00 and lasts 720 minutes, so 30 minutes in, the pace is 2000 *
  // 30 / 720, or 83 ml in whole numbers.
  EXPECT_EQ(t.water.pace_ml, 2000u * 30 / 720);
  EXPECT_EQ(t.at_computer, std::nullopt) << "breaks on, but no stretch started";
  EXPECT_TRUE(t.missed.empty());

  // The stretch began at 08:00 and the break is snoozed until 23:00. The snooze doesn't hide the
  // time at the computer.
  book.breaks = {at(8, 0), at(23, 0)};
  EXPECT_EQ(today_of(book, settings, at(9, 30)).at_computer, (AtComputer{at(8, 0), 45})) << "even while snoozed";
  book.focus.state = FocusPaused{FocusPhase::Focus, 10};
  EXPECT_EQ(today_of(book, settings, at(9, 30)).at_computer, std::nullopt) << "the focus timer is not idle";
  EXPECT_TRUE(today_of(book, settings, at(9, 30)).morning.due) << "whatever the focus timer does";

  // The whole goal in one drink: there is no next drink to suggest, but the pace stays until the
  // window closes.
  book.drinks = {{1, at(9, 0), 2000}};
  t = today_of(book, settings, at(9, 30));
  EXPECT_EQ(t.water.ml, 2000u);
  EXPECT_EQ(t.water.next, std::nullopt) << "goal met";
  EXPECT_TRUE(t.water.pace_ml.has_value());
  t = today_of(book, settings, at(22, 0));
  EXPECT_EQ(t.water.next, std::nullopt) << "outside the window";
  EXPECT_EQ(t.water.pace_ml, std::nullopt);

  // The view leaves its missed list empty, as checked above. The list kept by the delivery is
  // added in a separate step.
  MissedNudges missed;
  *missed.lock() = {{NudgeKind::Reminder, 1}, {NudgeKind::Water, 0}};
  EXPECT_EQ(attach_delivery_list(missed, t).missed, missed.copy());
}

// The fuzz corpus's books under settings at their limits, at the ends of the day: everything answers
// (the sanitizer runs hold it to that), and the view counts what the list holds.
TEST(BuddyToday, BooksFromTheCorpusUnderSettingsAtTheirLimits) {
  // Holds the largest 16-bit and 32-bit values, zeros, and a window from 1320 to 360, which starts
  // later than it ends and so passes midnight.
  Settings limits;
  limits.water = {true, 65535, 4294967295u, 0, 4294967295u, WaterUnit::Glasses, 1320, 360};
  limits.morning = {true, 65535, std::vector<std::string>(8, std::string(60, 'x'))};
  limits.breaks = {true, 0};
  Settings empty_window = limits;
  // Start and end are the same minute here, so the window has no length to divide by.
  empty_window.water = {true, 0, 4294967295u, 0, 0, WaterUnit::Ounces, 600, 600};
  habits::HabitDue habit;
  habit.id = 1;
  // Markup and a right-to-left mark in the name, to send awkward text through the nudges.
  habit.name = "<b>Read</b>\u200f";
  habit.reminder = 65535;
  habit.count = 65535;
  habit.target = 65535;
  habit.due = true;
  std::size_t books = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "fuzz" / "corpus" / "buddy")) {
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    Result<BuddyBook> book = parse_buddy_file(text.str());
    // The parser may refuse a corpus entry, and those are passed over. The count of accepted books
    // is checked at the end, so the test can't pass without trying one.
    if (!book) continue;
    ++books;
    // A finished timer of zero length gives every accepted book at least one nudge with known
    // text.
    book->timers.push_back({99, "", 0, 0, 0, true});
    for (const Settings& settings : {limits, empty_window})
      for (std::uint64_t now : {std::uint64_t{0}, at(3, 59), at(23, 59)}) {
        const std::vector<Nudge> nudges = collect_nudges(*book, settings, clock_at(now), LocaleFacts{}, false, {habit});
        EXPECT_EQ(build_buddy_today(*book, settings, clock_at(now), LocaleFacts{}, false, {habit}).waiting,
                  nudges.size());
        EXPECT_TRUE(std::any_of(nudges.begin(), nudges.end(),
                                [](const Nudge& n) { return n.text == "Your 0-hour timer is done."; }))
            << file.path();
      }
  }
  EXPECT_GT(books, 0u);
}

// Merging only adds: a wake without a label keeps the earlier label, and a wake without a flag
// doesn't clear one set before.
TEST(BuddyWake, WakersMergeUntilTheThreadTakesTheRecord) {
  BuddyWake wake;
  wake_buddy_thread(wake, {.show_on = "pet-00000001"});
  wake_buddy_thread(wake, {.show_on = "pet-00000002"});
  wake_buddy_thread(wake, {.changed = true, .dismissed = true});
  wake_buddy_thread(wake, {.changed = true});
  wake_buddy_thread(wake, {.show = true});
  wake_buddy_thread(wake);
  EXPECT_TRUE(wake.woken);
  EXPECT_EQ(take_buddy_wake(wake), (WakeFor{"pet-00000002", true, true, true})) << "the second tap's label wins";
  EXPECT_FALSE(wake.woken);
  EXPECT_EQ(take_buddy_wake(wake), WakeFor{}) << "taking resets it";
  // A bare wake sets woken and nothing else, so the record it yields equals that of no wake at
  // all.
  wake_buddy_thread(wake);
  EXPECT_TRUE(wake.woken);
  EXPECT_EQ(take_buddy_wake(wake), WakeFor{}) << "woken alone";
}

}  // namespace
}  // namespace tumbleden::buddy
