// The buddy actions the capture box and the tray send: reading the message, limits, ids, the day change.
#include "buddy/action.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "base/persist.hpp"
#include "app/state.hpp"
#include "settings/settings.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

// Follows the buddy actions from JSON text to the saved file. The reader and writer are checked
// first, against fixed texts and each other. The middle tests apply actions straight to a
// BuddyBook with a handmade ClockSnapshot, so time is just an argument and each step builds on the
// book the earlier ones left. The last tests go through run_buddy_action or the buddy_action
// command with a whole AppState, where the book is locked, saved by a background saver and
// announced by events; they must wait for the saver before reading the file.
Result<BuddyAction> read(std::string_view text) { return read_buddy_action(Json::parse(text)); }

// A text that does not parse fails the test but still yields an empty book, so callers can go on
// without a check. The error is only asked for when the expectation fails.
BuddyBook book_of(std::string_view text) {
  Result<BuddyBook> b = parse_buddy_file(text);
  EXPECT_TRUE(b.ok()) << b.error();
  return b.ok() ? *b : BuddyBook{};
}

// Milliseconds are derived from the seconds, so both agree: 1000 gives 1000000. The day is not
// derived from now, which lets tests pair a real date with small, readable times.
ClockSnapshot clock_at(std::string day, std::uint64_t now) { return {std::move(day), now, now * 1000, 600}; }

TEST(BuddyActionReader, ReadsTheTagsAndRefusesWhatIsNotExactlyTheirForm) {
  auto drink = read(R"({"ml": 250, "type": "drink"})");
  ASSERT_TRUE(drink.ok());
  EXPECT_EQ(std::get<DrinkAction>(*drink).ml, 250u);
  auto todo = read(R"({"type": "todoAdd", "text": "milk", "id": [1, {"x": 2}]})");
  ASSERT_TRUE(todo.ok()) << "unknown keys are skipped whatever they hold";
  EXPECT_EQ(std::get<TodoAdd>(*todo).text, "milk");
  ASSERT_TRUE(read(R"({"type": "timerStart", "secs": 0, "label": ""})").ok());
  // The largest 64-bit value must arrive exactly. A reader that went through a double would round
  // it.
  auto reminder = read(R"({"type": "addReminder", "text": "x", "dueAt": 18446744073709551615})");
  ASSERT_TRUE(reminder.ok());
  EXPECT_EQ(std::get<AddReminder>(*reminder).due_at, 18446744073709551615u);

  // Each message is paired with a fragment its error must contain, so the wording around it is
  // free to change. The numbers sit one past the field's range: 4294967296 for a 32-bit ml, 65536
  // for a 16-bit count. Tags and routine names are matched with their case, so "Drink" and
  // "Morning" are unknown.
  const struct {
    const char* text;
    const char* says;
  } refused[] = {
      {R"({"type": "drink", "ml": 250.5})", "floating point"},
      {R"({"type": "drink", "ml": 250.0})", "floating point"},
      {R"({"type": "drink", "ml": "250"})", "string"},
      {R"({"type": "drink", "ml": -1})", "-1"},
      {R"({"type": "drink", "ml": 4294967296})", "4294967296"},
      {R"({"type": "drink"})", "missing field `ml`"},
      {R"({"type": "timerStart", "secs": 60})", "missing field `label`"},
      {R"({"type": "todoAdd", "text": {"a": 1}})", "expected a string"},
      {R"({"type": "Drink", "ml": 1})", "unknown variant `Drink`"},
      {R"({"type": "Close"})", "unknown variant `Close`"},
      {R"({"type": "habitSet", "id": 1, "count": 65536})", "65536"},
      {R"({"type": "checkStep", "routine": "Morning", "step": 0, "done": true})", "unknown variant `Morning`"},
      {R"({"type": "checkStep", "routine": "noon", "step": 0, "done": true})", "unknown variant `noon`"},
      {R"({"type": "forgetTask", "id": 3})", "missing field `day`"},
      {R"({"type": "focusLink", "id": "4"})", "string"},
      {R"({"type": "todoCheck", "id": 1, "done": 1})", "expected a boolean"},
      {R"({"type": 3})", "variant identifier"},
      {R"({"ml": 3})", "missing field `type`"},
      {R"(null)", "null"},
      {R"("drink")", "string"},
  };
  for (const auto& r : refused) {
    auto got = read(r.text);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_NE(got.error().find(r.says), std::string::npos) << r.text << " → " << got.error();
  }
  // The error for an unknown tag lists the known ones. These two fragments check the start and the
  // end of that list, and with them its order.
  EXPECT_NE(read(R"({"type": "nope"})").error().find("`addReminder`, `doneReminder`"), std::string::npos);
  EXPECT_NE(read(R"({"type": "nope"})").error().find("`habitSkip`, `close`"), std::string::npos);

  EXPECT_EQ(std::get<HabitSet>(*read(R"({"type": "habitSet", "id": 1, "count": 65535})")).count, 65535);
  // A missing id and a null one both mean no task. For forgetTask the day stays required, as the
  // refused list shows.
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink"})")).id, std::nullopt);
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink", "id": null})")).id, std::nullopt);
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink", "id": 4})")).id, 4u);
  EXPECT_EQ(std::get<ForgetTask>(*read(R"({"type": "forgetTask", "day": "2026-03-10"})")).id, std::nullopt);
  // An id means nothing to close and is skipped like other unknown keys; the same goes for x on a
  // lap.
  EXPECT_TRUE(std::holds_alternative<Close>(*read(R"({"type": "close", "id": 3})")));
  EXPECT_TRUE(std::holds_alternative<StopwatchLap>(*read(R"({"type": "stopwatchLap", "x": [1, 2]})")));
  EXPECT_EQ(std::get<CheckStep>(*read(R"({"done": false, "step": 2, "routine": "evening", "type": "checkStep"})")),
            (CheckStep{Routine::Evening, 2, false}));
}

// Every kind written as a nudge button writes its fields in order and reads back equal.
TEST(BuddyActionWriter, WritesEachKindInItsFormAndReadsItBackEqual) {
  // The entries follow the order of the variant's alternatives, which the index check in the loop
  // relies on. The quotes in the first text make sure that escaping survives the round trip.
  const BuddyAction all[] = {
      AddReminder{"call \"Ada\"", 1773100000},
      DoneReminder{1},
      SnoozeReminder{2, 10},
      DrinkAction{250},
      RemoveDrink{3},
      WaterLater{},
      CheckStep{Routine::Evening, 1, true},
      RoutineDone{Routine::Morning},
      RoutineLater{Routine::Evening},
      FocusStart{},
      FocusPause{},
      FocusResume{},
      FocusStop{},
      FocusExtend{5},
      FocusDismiss{},
      TimerStart{300, ""},
      TimerPause{4},
      TimerResume{4},
      TimerAdd{4, 60},
      TimerRestart{4},
      TimerRemove{4},
      StopwatchStart{},
      StopwatchPause{},
      StopwatchLap{},
      StopwatchReset{},
      TodoAdd{"milk"},
      TodoEdit{5, "oat milk"},
      TodoCheck{5, true},
      TodoRemove{5},
      TodoMove{5, 0},
      FocusLink{std::nullopt},
      FocusOn{6},
      FocusDone{6},
      ForgetTask{"2026-03-10", std::nullopt},
      BreakTake{},
      BreakLater{},
      HabitSet{7, 65535},
      HabitLater{7},
      HabitSkip{7},
      Close{},
  };
  // Counts the entries of the array, so one lost in an edit stops the build. A new kind needs its
  // entry in the right place and a higher number here.
  static_assert(std::size(all) == 40);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    ASSERT_EQ(all[i].index(), i) << "in the order of the kinds";
    const Json written = write_buddy_action(all[i]);
    // This holds only if the object keeps its keys in the order they were added; sorted keys would
    // put dueAt or done before type.
    EXPECT_EQ(written.begin().key(), "type");
    // The round trip goes through text, as a nudge button's would, so number formats and escapes
    // are covered and not just the object in memory.
    Result<BuddyAction> back = read_buddy_action(Json::parse(written.dump()));
    ASSERT_TRUE(back.ok()) << written.dump() << " → " << back.error();
    EXPECT_EQ(*back, all[i]) << written.dump();
  }
  EXPECT_EQ(write_buddy_action(CheckStep{Routine::Evening, 1, true}).dump(),
            R"({"type":"checkStep","routine":"evening","step":1,"done":true})");
  // An unset id is written as null and not left out. The reader takes both forms the same way.
  EXPECT_EQ(write_buddy_action(ForgetTask{"2026-03-10", std::nullopt}).dump(),
            R"({"type":"forgetTask","day":"2026-03-10","id":null})");
  EXPECT_EQ(write_buddy_action(AddReminder{"x", 5}).dump(), R"({"type":"addReminder","text":"x","dueAt":5})");
  EXPECT_EQ(write_buddy_action(Close{}).dump(), R"({"type":"close"})");
}

TEST(BuddyActions, LimitsAndSentencesLeaveTheBookUntouched) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  // One book serves the whole test, so the loops further down depend on what the lines before them
  // have added.
  BuddyBook book;
  // The numbers are the nearest ones outside the ranges: 5000 ml and 86400 s are accepted below.
  // The two texts hold nothing but whitespace, control characters and direction marks, which are
  // cleaned away, so they count as empty.
  const struct {
    BuddyAction action;
    const char* says;
  } failing[] = {
      {DrinkAction{0}, "Enter how much you drank."},
      {DrinkAction{5001}, "That's more than 5 liters at once. Log it in parts."},
      {TimerStart{0, ""}, "A timer can run from a second to 24 hours."},
      {TimerStart{86401, ""}, "A timer can run from a second to 24 hours."},
      {TodoAdd{" \t\u200f\x07 "}, "Write what to do."},
      {AddReminder{"\n \u202e", 5}, "Write what to remind you of."},
  };
  for (const auto& f : failing) {
    auto r = apply_buddy_action(book, f.action, Settings{}, c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), f.says);
  }
  EXPECT_EQ(book, BuddyBook{});

  ASSERT_TRUE(apply_buddy_action(book, DrinkAction{5000}, Settings{}, c).ok());
  ASSERT_TRUE(
      apply_buddy_action(book, TimerStart{86400, "  Tea time with a label far longer than forty characters"}, Settings{}, c).ok());
  // The leading blanks go first and then 40 characters are kept, which ends inside the word
  // "forty". Cutting before trimming would lose two more letters.
  EXPECT_EQ(book.timers[0].label, "Tea time with a label far longer than fo");
  EXPECT_EQ(book.timers[0].ends_at, 1000u + 86400u);
  ASSERT_TRUE(apply_buddy_action(book, TodoAdd{std::string(150, 'a')}, Settings{}, c).ok());
  EXPECT_EQ(book.todos[0].text.size(), 120u);

  // Starts at 1 because the 24-hour timer is already in the book: nine more make ten, and the
  // eleventh is refused.
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(apply_buddy_action(book, TimerStart{60, ""}, Settings{}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, TimerStart{60, ""}, Settings{}, c).error(), "That's a lot of timers. Clear a few first.");
  // With the 5000 ml drink already logged, 199 more fill the day's 200.
  for (int i = 1; i < 200; ++i) ASSERT_TRUE(apply_buddy_action(book, DrinkAction{1}, Settings{}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, DrinkAction{1}, Settings{}, c).error(), "That's a lot of drinks for one day.");
  // With the list full, an amount of 0 still gets the sentence about the amount, so the amount is
  // checked before the count.
  EXPECT_EQ(apply_buddy_action(book, DrinkAction{0}, Settings{}, c).error(), "Enter how much you drank.");
  // Starts at 0, since the only reminder tried so far was refused: all 50 are added here.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(apply_buddy_action(book, AddReminder{"r", 5}, Settings{}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, AddReminder{"r", 5}, Settings{}, c).error(), "That's a lot of reminders. Clear a few first.");
  // The task of 120 letters is the first of the 50, so 49 are added.
  for (int i = 1; i < 50; ++i) ASSERT_TRUE(apply_buddy_action(book, TodoAdd{"t"}, Settings{}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, TodoAdd{"t"}, Settings{}, c).error(), "That's a lot of tasks. Finish a few first.");
}

TEST(BuddyActions, IdsSkipZeroAndListsKeepTheirOrder) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  // The counters hold the last id given, not the next one: nextId 7 makes the new reminder 8. The
  // timer counter stands at the highest 32-bit value, so adding one wraps to 0, which is passed
  // over, and the timer gets 1.
  BuddyBook book = book_of(R"({"mine": {"kept": true}, "nextTimer": 4294967295,
      "reminders": [{"id": 1, "text": "late", "dueAt": 900}, {"id": 2, "text": "early", "dueAt": 100}],
      "nextId": 7, "todos": [{"id": 3, "text": "open"}, {"id": 4, "text": "done", "done": true}]})");
  ASSERT_TRUE(apply_buddy_action(book, TimerStart{30, "x"}, Settings{}, c).ok());
  EXPECT_EQ(book.timers[0].id, 1u);
  EXPECT_EQ(book.next_timer, 1u);

  ASSERT_TRUE(apply_buddy_action(book, AddReminder{"same", 900}, Settings{}, c).ok());
  std::vector<std::uint64_t> ids;
  for (const Reminder& r : book.reminders) ids.push_back(r.id);
  // Sorted by time, then id; reminders already out of order are sorted with them.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 1, 8}));

  // The text has no nextTodo, so counting begins at zero and the task gets 1, although 3 and 4 are
  // in use.
  ASSERT_TRUE(apply_buddy_action(book, TodoAdd{"new"}, Settings{}, c).ok());
  EXPECT_EQ(book.todos[1].text, "new") << "before the first done todo";
  EXPECT_EQ(book.todos[1].id, 1u);
  EXPECT_FALSE(Json::parse(*serialize_buddy_book(book)).contains("mine")) << "unknown members are dropped";
}

// Applies the actions in order, each of which must succeed, and answers the pets' cues they queued.
std::vector<PetCue> apply_all(BuddyBook& book, const Settings& settings, const ClockSnapshot& c,
                              std::initializer_list<BuddyAction> actions) {
  std::vector<PetCue> cues;
  for (const BuddyAction& a : actions) {
    Result<std::vector<PetCue>> r = apply_buddy_action(book, a, settings, c);
    // A refusal fails the test but does not stop the loop: the later actions are still applied,
    // and the refused one adds no cues because its result holds only an error.
    EXPECT_TRUE(r.ok()) << buddy_action_tag(a) << ": " << (r.ok() ? "" : r.error());
    if (r.ok()) cues.insert(cues.end(), r->begin(), r->end());
  }
  return cues;
}

// Works on any list whose items have an id, and keeps the list's order, so one comparison checks
// both which items are there and how they are sorted.
std::vector<std::uint32_t> ids_of(const auto& list) {
  std::vector<std::uint32_t> ids;
  for (const auto& item : list) ids.push_back(item.id);
  return ids;
}

TEST(BuddyActions, RemindersAreOrderedSnoozedWithinADayAndCountedOnlyWhenDue) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book;
  // Ids follow the order of adding, so "early" is 3 although it is due first. The other two share
  // a time and fall back on their ids.
  apply_all(book, Settings{}, c,
            {AddReminder{std::string(150, 'r'), 2000}, AddReminder{"same", 2000}, AddReminder{"early", 500}});
  EXPECT_EQ(book.reminders[1].text.size(), 120u);
  EXPECT_EQ(ids_of(book.reminders), (std::vector<std::uint32_t>{3, 1, 2})) << "equal times by id";
  apply_all(book, Settings{}, c, {SnoozeReminder{3, 0}});
  EXPECT_EQ(book.reminders[0].due_at, 1060u) << "0 minutes is one";
  // 5000 minutes are cut to 1440, so the reminder comes due at 87400. That is later than the two
  // at 2000, and it has to move from the front of the list to the end.
  apply_all(book, Settings{}, c, {SnoozeReminder{3, 5000}});
  EXPECT_EQ(ids_of(book.reminders), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(book.reminders[2].due_at, 1000u + 1440 * 60) << "at most a day";
  // At 1000 the first reminder, due at 2000, is removed without being counted. An id that is not
  // in the book is no error: snoozing 99 succeeds and changes nothing.
  apply_all(book, Settings{}, c, {DoneReminder{1}, SnoozeReminder{99, 5}});
  EXPECT_EQ(book.reminders_done, 0u) << "one not yet due goes uncounted";
  // Now the time has come, so the first call counts the reminder and removes it. The second finds
  // nothing and must not count again.
  apply_all(book, Settings{}, clock_at("2026-03-10", 2000), {DoneReminder{2}, DoneReminder{2}});
  EXPECT_EQ(book.reminders_done, 1u);
  EXPECT_EQ(ids_of(book.reminders), (std::vector<std::uint32_t>{3}));
  // Ten minutes are 600 s, but only 5 s are left before the largest value. A plain sum would wrap
  // to a small number and make the reminder due at once.
  apply_all(book, Settings{}, clock_at("2026-03-10", std::numeric_limits<std::uint64_t>::max() - 5),
            {SnoozeReminder{3, 10}});
  EXPECT_EQ(book.reminders[0].due_at, std::numeric_limits<std::uint64_t>::max()) << "sums stop at the end of time";
}

TEST(BuddyActions, NewIdsSkipZeroInEveryCounter) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book;
  // Each counter stands at its highest value, so the next step wraps to 0 and must move on to 1.
  // The second drink shows that counting then goes on normally with 2.
  book.next_id = book.next_drink = book.next_todo = book.next_timer = 4294967295u;
  apply_all(book, Settings{}, c, {AddReminder{"r", 5}, DrinkAction{100}, TodoAdd{"t"}, TimerStart{5, ""}, DrinkAction{1}});
  EXPECT_EQ(book.reminders[0].id, 1u);
  EXPECT_EQ(ids_of(book.drinks), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(book.todos[0].id, 1u);
  EXPECT_EQ(book.timers[0].id, 1u);
}

TEST(BuddyActions, TimersPauseResumeGrowAndRestart) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book;
  apply_all(book, Settings{}, c, {TimerStart{60, "   "}, TimerStart{300, "Tea"}});
  EXPECT_EQ(book.timers[0].label, "") << "a label of blanks";
  // The timer ends at 1060, so exactly nothing is left at this moment. It is kept at 1 s, which
  // leaves something to resume.
  apply_all(book, Settings{}, clock_at("2026-03-10", 1060), {TimerPause{1}});
  EXPECT_EQ(book.timers[0].ends_at, std::nullopt);
  EXPECT_EQ(book.timers[0].left, 1u) << "paused in its last second, 1 s stays";
  // The paused timer has 1 s left and gains 1, so resuming at 1000 ends it at 1002.
  apply_all(book, Settings{}, c, {TimerAdd{1, 0}, TimerResume{1}});
  EXPECT_EQ(book.timers[0].ends_at, 1002u) << "0 s added is 1, to a paused timer's left";
  // Set by hand, as no action applied here lets a timer run out.
  book.timers[1].done = true;
  // 100000 s are cut to 86400 and counted from now, since the old end at 1300 no longer matters
  // for a finished timer.
  apply_all(book, Settings{}, c, {TimerAdd{2, 100000}});
  EXPECT_FALSE(book.timers[1].done) << "a finished timer runs again for the time added";
  EXPECT_EQ(book.timers[1].ends_at, 1000u + 86400);
  // A running timer gets the time on top of its end, so 60 s more take it past 24 hours from now:
  // the limit holds for each addition, not for the sum. Restarting goes back to the timer's own
  // length of 60 s, untouched by the second added earlier.
  apply_all(book, Settings{}, c, {TimerAdd{2, 60}, TimerRestart{1}});
  EXPECT_EQ(book.timers[1].ends_at, 1000u + 86400 + 60);
  EXPECT_EQ(book.timers[0].ends_at, 1060u);
  EXPECT_EQ(book.timers[0].left, 60u);
  // Removing a timer twice and pausing an unknown one both succeed and do nothing, so a late click
  // from a page is no error.
  apply_all(book, Settings{}, c, {TimerRemove{1}, TimerRemove{1}, TimerPause{42}});
  EXPECT_EQ(ids_of(book.timers), (std::vector<std::uint32_t>{2}));

  // Only timer 2 is left, and nine more fill the ten places again.
  for (int i = 0; i < 9; ++i) apply_all(book, Settings{}, c, {TimerStart{1, ""}});
  for (Timer& t : book.timers) t.done = true;
  EXPECT_EQ(apply_buddy_action(book, TimerStart{60, ""}, Settings{}, c).error(),
            "That's a lot of timers. Clear a few first.")
      << "finished timers count";
  EXPECT_EQ(apply_buddy_action(book, TimerStart{0, ""}, Settings{}, c).error(),
            "A timer can run from a second to 24 hours.")
      << "the length is checked first";
  // Taking a break starts a timer and needs a free place. That has to be settled before the
  // break's own times change, or a refused break would count as taken.
  const BreakBook before = book.breaks;
  EXPECT_EQ(apply_buddy_action(book, BreakTake{}, Settings{}, c).error(), "That's a lot of timers. Clear a few first.");
  EXPECT_EQ(book.breaks, before) << "a break not taken restarts nothing";
}

TEST(BuddyActions, TheStopwatchCountsMillisecondsAndKeeps99Laps) {
  // Takes milliseconds, because clock_at can only give whole seconds and the laps here fall on
  // half ones.
  auto at_ms = [](std::uint64_t ms) { return ClockSnapshot{"2026-03-10", ms / 1000, ms, 600}; };
  BuddyBook book;
  // A lap on a standing stopwatch is ignored, not refused; apply_all would report a refusal.
  apply_all(book, Settings{}, at_ms(5000), {StopwatchLap{}, StopwatchStart{}, StopwatchStart{}});
  EXPECT_TRUE(book.stopwatch.laps.empty()) << "no lap while it stands";
  EXPECT_EQ(book.stopwatch.since, 5000u);
  // The lap is 6500 - 5000 = 1500 ms. Pausing moves the same 1500 into elapsed_ms, and starting
  // again counts from 6500 on top of it.
  apply_all(book, Settings{}, at_ms(6500), {StopwatchLap{}, StopwatchPause{}, StopwatchStart{}});
  EXPECT_EQ(book.stopwatch.laps, std::vector<std::uint64_t>{1500});
  EXPECT_EQ(book.stopwatch.elapsed_ms, 1500u);
  // The clock now stands before the start at 6500. Subtracting unsigned values would wrap to a
  // huge lap, so the running part counts as 0 and the total stays at 1500.
  apply_all(book, Settings{}, at_ms(4000), {StopwatchLap{}});
  EXPECT_EQ(book.stopwatch.laps.back(), 1500u) << "a clock set back adds nothing, never less";
  // Two laps are taken already, so 97 of these 120 are kept and the other 23 succeed without
  // adding one.
  for (int i = 0; i < 120; ++i) apply_all(book, Settings{}, at_ms(7000), {StopwatchLap{}});
  EXPECT_EQ(book.stopwatch.laps.size(), 99u) << "a 100th lap is not taken";
  apply_all(book, Settings{}, at_ms(7000), {StopwatchReset{}});
  EXPECT_EQ(book.stopwatch, Stopwatch{});
}

TEST(BuddyActions, TheFocusTimerStartsPausesExtendsAndTakesABreakBack) {
  Settings settings;
  settings.focus.work_min = 0;
  BuddyBook book;
  // Task 1 begins with 2 focus rounds so that one can be given back later; task 2 is done and
  // serves as a task that cannot be linked.
  book.todos = {{1, "open", false, 0, 2, 0}, {2, "done", true, 0, 0, 5}};
  apply_all(book, settings, clock_at("2026-03-10", 1000), {FocusStart{}});
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Focus, 1060})) << "0 minutes counts as 1";
  settings.focus.work_min = 25;
  // Starting again replaces the running phase with a fresh one of 25 minutes. The 90 minutes are
  // cut to 60, so the end is 1000 + 1500 + 3600 = 6100.
  apply_all(book, settings, clock_at("2026-03-10", 1000), {FocusStart{}, FocusExtend{90}});
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Focus, 1000 + 25 * 60 + 3600})) << "at most 60";
  // At 1100 the phase has 6100 - 1100 = 5000 s left. The second pause finds it paused already and
  // changes neither the rest nor the focused time.
  apply_all(book, settings, clock_at("2026-03-10", 1100), {FocusPause{}, FocusPause{}});
  EXPECT_EQ(book.focus.state, FocusState(FocusPaused{FocusPhase::Focus, 25 * 60 + 3600 - 100}));
  EXPECT_EQ(book.focus.focused_secs, 100u) << "paused: counted up to then";
  // The 900 s between pausing and resuming must not be counted as focus. Stopping in the same
  // second adds nothing, so the total stays at 100.
  apply_all(book, settings, clock_at("2026-03-10", 2000), {FocusResume{}, FocusStop{}});
  EXPECT_EQ(book.focus.state, FocusState(FocusIdle{}));
  EXPECT_EQ(book.focus.focused_secs, 100u) << "resumed at 2000, stopped at once";

  // A done task and an unknown one get the same sentence: only open tasks can be linked.
  EXPECT_EQ(apply_buddy_action(book, FocusLink{2}, settings, clock_at("2026-03-10", 2000)).error(),
            "That task isn't on today's list.");
  EXPECT_EQ(apply_buddy_action(book, FocusOn{9}, settings, clock_at("2026-03-10", 2000)).error(),
            "That task isn't on today's list.");
  apply_all(book, settings, clock_at("2026-03-10", 2000), {FocusLink{1}});
  EXPECT_EQ(book.focus.todo, 1u);
  apply_all(book, settings, clock_at("2026-03-10", 2000), {FocusLink{std::nullopt}});
  EXPECT_EQ(book.focus.todo, std::nullopt);

  // "5 more minutes" to "Break time!" after the 4th round: the round goes back and focus runs on.
  book.focus.rounds = 4;
  // The state right after a finished fourth round is built by hand, with the long break running
  // and its prompt still showing. That prompt is what lets the extension undo the break.
  book.focus.todo = 1;
  book.focus.state = FocusRunning{FocusPhase::LongBreak, 3000};
  book.focus.prompt = PromptAt{BreakStarted{true}, 2000};
  // Focus ends 5 minutes from now, 2100 + 300 = 2400, and the break's end at 3000 is dropped. The
  // round was counted for both the timer and the linked task, so both have to go down by one.
  apply_all(book, settings, clock_at("2026-03-10", 2100), {FocusExtend{5}});
  EXPECT_EQ(book.focus.rounds, 3u);
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Focus, 2400}));
  EXPECT_EQ(book.focus.prompt, std::nullopt);
  EXPECT_EQ(book.todos[0].focus_rounds, 1u) << "the linked todo gives its round back";
  // A break whose prompt was dismissed is not undone.
  book.focus.state = FocusRunning{FocusPhase::Break, 3000};
  // The prompt was cleared by the extension before, so this break counts as accepted: it is
  // neither turned back into focus nor made longer.
  apply_all(book, settings, clock_at("2026-03-10", 2500), {FocusExtend{5}});
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Break, 3000}));

  // focusOn during a break starts a phase; during a focus phase it only moves the link.
  book.todos.push_back({3, "other", false, 0, 0, 0});
  // The break's remaining time is given up, and a full phase of 25 minutes starts at 2500.
  apply_all(book, settings, clock_at("2026-03-10", 2500), {FocusOn{1}});
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Focus, 2500 + 25 * 60}));
  // The 100 s since 2500 have to be credited before the link moves, or task 3 would receive time
  // spent on task 1. The phase keeps its end.
  apply_all(book, settings, clock_at("2026-03-10", 2600), {FocusOn{3}});
  EXPECT_EQ(book.focus.state, FocusState(FocusRunning{FocusPhase::Focus, 2500 + 25 * 60}));
  EXPECT_EQ(book.focus.todo, 3u);
  EXPECT_EQ(book.todos[0].focus_secs, 100u) << "the first link's 100 s went to it";
}

TEST(BuddyActions, CheckingTasksMovesCountsCreditsAndCuesThePets) {
  const Settings settings;
  BuddyBook book;
  book.day = "2026-03-10";
  book.todos = {{1, "a", false, 0, 0, 0}, {2, "b", false, 0, 0, 0}, {3, "c", false, 0, 0, 0}, {9, "x", true, 0, 0, 1}};
  // The phase, the moment up to which focus is counted and the link are set by hand, so that
  // checking task 2 at 1090 has 90 s to credit.
  book.focus.state = FocusRunning{FocusPhase::Focus, 5000};
  book.focus.counted_to = 1000;
  book.focus.todo = 2;
  // The order inside the check matters: the focus time is credited, the finished copy is made with
  // it, then the link is cleared. The second check finds the task done and gives no cue, record or
  // count.
  std::vector<PetCue> cues = apply_all(book, settings, clock_at("2026-03-10", 1090), {TodoCheck{2, true}, TodoCheck{2, true}});
  EXPECT_EQ(cues, std::vector<PetCue>{PetCue::Jump}) << "once";
  EXPECT_EQ(ids_of(book.todos), (std::vector<std::uint32_t>{1, 3, 9, 2}));
  EXPECT_EQ(book.tasks_done, 1u);
  ASSERT_EQ(book.finished.size(), 1u);
  EXPECT_EQ(book.finished[0].focus_secs, 90u) << "credited before its copy was made";
  EXPECT_EQ(book.finished[0].done_at, 1090u);
  EXPECT_EQ(book.focus.todo, std::nullopt) << "unlinked";

  // Unticking reverses the check: the task rejoins the open ones, its finished record goes and the
  // count drops. The edit before it shows that new texts are trimmed as well.
  apply_all(book, settings, clock_at("2026-03-10", 1100), {TodoEdit{2, "  b2 "}, TodoCheck{2, false}});
  EXPECT_EQ(ids_of(book.todos), (std::vector<std::uint32_t>{1, 3, 2, 9})) << "before the first checked task";
  EXPECT_EQ(book.todos[2].text, "b2");
  EXPECT_EQ(book.todos[2].done_at, 0u);
  EXPECT_EQ(book.tasks_done, 0u);
  EXPECT_TRUE(book.finished.empty());
  EXPECT_EQ(apply_buddy_action(book, TodoEdit{2, "\x01 \u202e"}, settings, clock_at("2026-03-10", 1100)).error(),
            "Write what to do.");
  // Editing an unknown task succeeds without effect, while an empty text for a known one is
  // refused above.
  apply_all(book, settings, clock_at("2026-03-10", 1100), {TodoEdit{77, "nobody"}});

  // The finished copy is edited with the task; unticking a task whose record was forgotten.
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoCheck{1, true}, TodoEdit{1, "a2"}});
  EXPECT_EQ(book.finished[0].text, "a2");
  // Forgetting has already dropped the record and the count to 0, so unticking afterwards must not
  // subtract again and wrap below zero.
  apply_all(book, settings, clock_at("2026-03-10", 1200), {ForgetTask{"2026-03-10", 1u}, TodoCheck{1, false}});
  EXPECT_EQ(book.tasks_done, 0u);
  // Stands for two finished tasks without records. Checking task 1 makes it 3 with one record, and
  // unticking takes both back.
  book.tasks_done = 2;
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoCheck{1, true}, TodoCheck{1, false}});
  EXPECT_EQ(book.tasks_done, 2u) << "unticked: its record goes, and the count with it";
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoCheck{3, true}, ForgetTask{"2026-03-10", 3u}});
  // Task 3 was counted and then forgotten, which left a count of 2 and no records. Unticking finds
  // no record for it, but 2 is more than 0, so one of the uncounted details goes and 1 remains.
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoCheck{3, false}});
  EXPECT_EQ(book.tasks_done, 1u) << "no record: the count drops while it counts more than it keeps";

  // Moving stays among the open tasks.
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoMove{1, 4294967295u}, TodoMove{9, 0}});
  EXPECT_EQ(ids_of(book.todos), (std::vector<std::uint32_t>{2, 3, 1, 9})) << "last of the open ones; done ones stay";
  apply_all(book, settings, clock_at("2026-03-10", 1200), {TodoMove{3, 0}});
  EXPECT_EQ(ids_of(book.todos), (std::vector<std::uint32_t>{3, 2, 1, 9}));

  // focusDone completes the linked task with its focus, and clears the prompt in any case.
  book.focus.todo = 1;
  // The phase set at the start still runs, so finishing at 1260 credits 60 s to the linked task.
  book.focus.counted_to = 1200;
  book.focus.prompt = PromptAt{BreakOver{}, 1};
  cues = apply_all(book, settings, clock_at("2026-03-10", 1260), {FocusDone{1}});
  EXPECT_EQ(cues, std::vector<PetCue>{PetCue::Jump});
  EXPECT_EQ(book.finished.back().focus_secs, 60u);
  EXPECT_EQ(book.focus.prompt, std::nullopt);
  // The second removal finds no task and is no error. The record stays so that the day's
  // statistics keep the work.
  apply_all(book, settings, clock_at("2026-03-10", 1260), {TodoRemove{1}, TodoRemove{1}});
  EXPECT_EQ(book.finished.back().id, 1u) << "removing a task keeps its finished record";
}

TEST(BuddyActions, ForgettingATaskOnADayWithOrWithoutItsRecord) {
  BuddyBook book;
  book.day = "2026-03-10";
  book.tasks_done = 2;
  // Today counts two tasks and keeps a record of both, so none is without details.
  book.finished = {{5, "f", true, 0, 0, 9}, {6, "g", true, 0, 0, 9}};
  // This past day counts 3 tasks but keeps one record, so two of them have no details to show.
  book.history = {{"2026-03-09", 0, 0, 0, 0, std::nullopt, std::nullopt, 0, 3, {{7, "h", true, 0, 0, 1}}}};
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  // Without an id, the action means a task that has no record. With 2 counted and 2 kept there is
  // none, so nothing may change.
  apply_all(book, Settings{}, c, {ForgetTask{"2026-03-10", std::nullopt}, ForgetTask{"2026-03-10", 9u}});
  EXPECT_EQ(book.tasks_done, 2u) << "as many counted as kept, and no record 9";
  apply_all(book, Settings{}, c, {ForgetTask{"2026-03-10", 5u}});
  EXPECT_EQ(book.tasks_done, 1u);
  // The count goes from 3 to 2 for a task without details, then to 1 with record 7. Days are
  // compared as written, so "2026-3-9" matches nothing, and a day missing from the history is not
  // created.
  apply_all(book, Settings{}, c,
            {ForgetTask{"2026-03-09", std::nullopt}, ForgetTask{"2026-03-09", 7u}, ForgetTask{"2026-3-9", 7u},
             ForgetTask{"2026-03-08", std::nullopt}});
  EXPECT_EQ(book.history[0].tasks_done, 1u) << "one without details, then its one record";
  EXPECT_TRUE(book.history[0].tasks.empty());
  EXPECT_EQ(book.history.size(), 1u);
}

TEST(BuddyActions, RoutinesBreaksAndHabitsHoldBackOrFinish) {
  Settings settings;
  settings.morning.steps = {"Water", "Stretch"};
  settings.evening.steps = {};
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book;
  // Step 2 is out of range for two steps and is ignored. Step 0 completes the routine and gives
  // the cue; unticking and ticking it again must not give a second one, which is why finished
  // stays set.
  std::vector<PetCue> cues = apply_all(
      book, settings, c, {CheckStep{Routine::Morning, 1, true}, CheckStep{Routine::Morning, 2, true},
                          CheckStep{Routine::Morning, 0, true}, CheckStep{Routine::Morning, 0, false},
                          CheckStep{Routine::Morning, 0, true}});
  EXPECT_EQ(cues, std::vector<PetCue>{PetCue::Jump}) << "the last step finishes it once";
  EXPECT_TRUE(book.morning.finished) << "unticking leaves it finished";
  // The steps are kept by their text, in the order they were ticked, not by their index.
  EXPECT_EQ(book.morning.done, (std::vector<std::string>{"Stretch", "Water"}));
  // An evening without steps cannot be finished by ticking, so it takes RoutineDone. Only the
  // first call cues the pets.
  cues = apply_all(book, settings, c, {RoutineDone{Routine::Evening}, RoutineDone{Routine::Evening}});
  EXPECT_EQ(cues, std::vector<PetCue>{PetCue::Bedtime});
  apply_all(book, settings, c, {RoutineLater{Routine::Evening}, WaterLater{}, BreakLater{}, HabitLater{4}, HabitSkip{5}});
  // A routine waits 1800 s and so does a habit put off; water and breaks wait 900 s. A skipped
  // habit gets the largest value, a time that is not reached.
  EXPECT_EQ(book.evening.snooze_until, 2800u);
  EXPECT_EQ(book.water_snooze, 1900u);
  EXPECT_EQ(book.breaks.snooze_until, 1900u);
  EXPECT_EQ(book.habit_snooze, (std::map<std::uint32_t, std::uint64_t>{{4, 2800}, {5, UINT64_MAX}}));
  // Taking a break starts a 300 s timer and begins the break count anew at 1000. The snooze until
  // 1900 set just before must be gone.
  apply_all(book, settings, c, {BreakTake{}});
  ASSERT_EQ(book.timers.size(), 1u);
  EXPECT_EQ(book.timers[0].label, "Break");
  EXPECT_EQ(book.timers[0].secs, 300u);
  EXPECT_EQ(book.breaks, (BreakBook{1000, 0}));
  book.drinks.push_back({1, 1, 250});
  book.water_base = 77;
  // Only the drink leaves the list; water_base is kept as it was. Removing it a second time
  // changes nothing.
  apply_all(book, settings, c, {RemoveDrink{1}, RemoveDrink{1}});
  EXPECT_TRUE(book.drinks.empty());
  EXPECT_EQ(book.water_base, 77u);
}

TEST(BuddyActions, RunSavesTheBookWithTodaysDrinksInToday) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  *state->buddy.lock() = book_of(R"({"day": "2000-01-01", "drinks": [{"id": 9, "at": 1, "ml": 100}],
      "nextDrink": 9, "keep": [1, 2]})");
  // No fake clock is set in this test, so the book's day lies far in the past. The action closes
  // that day first, moves its 100 ml to the history and then logs the new drink with an id that
  // starts again at 1, despite nextDrink 9.
  auto answer = run_buddy_action(app, DrinkAction{330});
  ASSERT_TRUE(answer.ok());
  const Json view = Json::parse(answer->compact);
  EXPECT_EQ(view["water"]["ml"], 330) << "the answer is the Today view";
  EXPECT_EQ(view["water"]["drinks"][0]["ml"], 330);
  ASSERT_EQ(app.events_named("buddy-changed").size(), 1u);
  // The event carries the same text as the answer, so other windows get the view the caller got.
  EXPECT_EQ(app.events_named("buddy-changed")[0].payload, answer->compact);
  // The book is written in the background, so the file must not be read before the saver is done.
  ASSERT_TRUE(persist::wait_for_saver());
  Json file = Json::parse(persist::read_whole_file(state->paths.buddy).bytes);
  EXPECT_EQ(file["drinks"].size(), 1u) << "yesterday's drink went to the history";
  EXPECT_EQ(file["drinks"][0]["ml"], 330);
  EXPECT_EQ(file["drinks"][0]["id"], 1);
  EXPECT_EQ(file["history"][0]["waterMl"], 100);
  EXPECT_FALSE(file.contains("keep")) << "an unknown member is not kept";

  auto refused = run_buddy_action(app, DrinkAction{0});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(state->buddy.lock()->drinks.size(), 1u);
  EXPECT_EQ(app.events_named("buddy-changed").size(), 1u) << "a refusal sends nothing";
  // The changed mark comes from the drink accepted above. dismissed stays unset until a nudge is
  // closed.
  EXPECT_EQ(take_buddy_wake(state->buddy_wake), WakeFor{.changed = true}) << "nor wakes the companion";

  // Closing the shown nudge changes no book but is told like any action, and the thread hears it.
  ASSERT_TRUE(run_buddy_action(app, Close{}).ok());
  EXPECT_EQ(app.events_named("buddy-changed").size(), 2u);
  EXPECT_EQ(take_buddy_wake(state->buddy_wake), (WakeFor{.changed = true, .dismissed = true}));
}

// The pages' side, in UTC on a clock the test moves: what buddy_action answers, saves and tells.
class BuddyCommands : public testing::TimeZoneTest {
 protected:
  // The zone must be UTC before an action runs, or the unix times in the tests would fall on other
  // days. The cues are shared by all tests of the class and have to be emptied for each.
  void SetUp() override {
    TimeZoneTest::SetUp();
    ASSERT_TRUE(use_zone("UTC"));
    app.manage(state);
    cues.clear();
    // The lambda captures nothing and can still record the cues because they are static.
    set_pet_cue_hook([](shell::App&, PetCue cue) { cues.push_back(cue); });
  }
  void TearDown() override {
    // The hook is set outside the fixture, so it is taken away here and later tests do not add to
    // the list.
    set_pet_cue_hook(nullptr);
    TimeZoneTest::TearDown();
  }
  // Puts the action's JSON into the argument object as it is, so it must be valid JSON itself. The
  // answer is "ok " or "err " followed by JSON.
  std::string act(std::string_view action, const std::string& window = "manager") {
    return testing::call_command(app, state, "buddy_action", R"({"action":)" + std::string(action) + "}", window);
  }
  // Cuts off the "ok " and parses the rest. A command that answers with nothing more gives a null
  // value.
  Json view_of(const std::string& answer) {
    EXPECT_EQ(answer.substr(0, 3), "ok ") << answer;
    return answer.size() > 3 ? Json::parse(answer.substr(3)) : Json();
  }
  Json stats() { return view_of(testing::call_command(app, state, "buddy_stats", "{}", "manager")); }
  // Waiting comes first: otherwise the bytes could be those of an earlier save.
  std::string file_bytes() {
    EXPECT_TRUE(persist::wait_for_saver());
    return persist::read_whole_file(state->paths.buddy).bytes;
  }

  static inline std::vector<PetCue> cues;
  FakeClock clock;
  // Declared after the clock it refers to. Members are destroyed in reverse order, so the clock
  // outlives its use here.
  ScopedClock scoped{clock};
  testing::TempHome home;
  testing::FakeApp app;
  // Has to follow home, whose directories give the paths of the state.
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

TEST_F(BuddyCommands, AFocusedTaskFromTheManagerEndsInTodaysStats) {
  clock.set_unix(1767268800);  // 2026-01-01 12:00
  Json view = view_of(act(R"({"type":"focusStart"})"));
  EXPECT_EQ(view["focus"]["phase"], "focus");
  EXPECT_EQ(view["focus"]["endsAt"], 1767268800 + 25 * 60);
  view = view_of(act(R"({"type":"todoAdd","text":"  \t write the letter  "})"));
  EXPECT_EQ(view["todos"][0]["text"], "write the letter");
  view_of(act(R"({"type":"focusLink","id":1})"));
  // The link was made in the second the phase began, so the whole 610 s belong to the task.
  clock.set_unix(1767268800 + 610);
  view = view_of(act(R"({"type":"todoCheck","id":1,"done":true})"));
  EXPECT_EQ(view["todos"][0]["done"], true);
  EXPECT_EQ(view["todos"][0]["focusSecs"], 600) << "its 610 s of focus, in whole minutes";
  EXPECT_EQ(view["focus"]["todo"], nullptr);
  EXPECT_EQ(cues, std::vector<PetCue>{PetCue::Jump}) << "the pets jump for a finished task";
  view_of(act(R"({"type":"stopwatchStart"})"));
  // A step of half a second more than two shows that the stopwatch reads milliseconds from the
  // moved clock.
  clock.advance(std::chrono::milliseconds(2500));
  view = view_of(act(R"({"type":"stopwatchLap"})"));
  EXPECT_EQ(view["stopwatch"]["laps"], Json::parse("[2500]"));

  // file_bytes waits for the earlier actions to be saved, so a later difference could only come
  // from the refused timer.
  const std::string bytes = file_bytes();
  const std::size_t events = app.events_named("buddy-changed").size();
  EXPECT_EQ(act(R"({"type":"timerStart","secs":0,"label":""})"), R"(err "A timer can run from a second to 24 hours.")");
  EXPECT_EQ(file_bytes(), bytes) << "a refusal writes nothing";
  EXPECT_EQ(app.events_named("buddy-changed").size(), events) << "and sends nothing";

  // Today appears in the statistics while it is still open. The 610 s of focus give 10 full
  // minutes.
  const Json days = stats();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0]["day"], "2026-01-01");
  EXPECT_EQ(days[0]["tasksDone"], 1);
  EXPECT_EQ(days[0]["tasks"][0]["text"], "write the letter");
  EXPECT_EQ(days[0]["focusMinutes"], 10);
  // Compared as a list, so an added, missing or reordered key fails.
  const std::vector<std::string> keys = {"day",     "focusRounds",   "focusMinutes", "waterMl", "waterGoalMl",
                                         "morning", "evening",       "remindersDone", "tasksDone", "tasks"};
  std::vector<std::string> got;
  for (const auto& [key, value] : days[0].items()) got.push_back(key);
  EXPECT_EQ(got, keys);
}

TEST_F(BuddyCommands, TheFirstActionAfterFourOClockClosesTheDay) {
  EXPECT_EQ(stats(), Json::array()) << "a book that never had a day";
  // The day changes at 04:00 local time, so this drink one second earlier belongs to the date
  // before.
  clock.set_unix(1749614399);  // 2025-06-11 03:59:59: still the 10th
  view_of(act(R"({"type":"drink","ml":100})"));
  clock.set_unix(1749614400);
  // Nothing else runs between the two drinks, so this action itself must close the 10th before it
  // logs. The new day starts with an empty list and id 1.
  const Json view = view_of(act(R"({"type":"drink","ml":200})"));
  EXPECT_EQ(view["water"]["drinks"], Json::parse(R"([{"id":1,"at":1749614400,"ml":200}])"));
  // The closed day comes from the history and stands before today, oldest first.
  const Json days = stats();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0]["day"], "2025-06-10");
  EXPECT_EQ(days[0]["waterMl"], 100);
  EXPECT_EQ(days[1]["day"], "2025-06-11");
  EXPECT_EQ(days[1]["waterMl"], 200);
}

}  // namespace
}  // namespace tumbleden::buddy
