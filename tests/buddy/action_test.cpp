// The buddy actions the capture box and the tray send: reading the message, limits, ids, the day change.
#include "buddy/action.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/persist.hpp"
#include "app/state.hpp"
#include "settings/settings.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

Result<BuddyAction> read(std::string_view text) { return read_buddy_action(Json::parse(text)); }

BuddyBook book_of(std::string_view text) {
  Result<BuddyBook> b = parse_buddy_file(text);
  EXPECT_TRUE(b.ok()) << b.error();
  return b.ok() ? *b : BuddyBook{};
}

ClockSnapshot clock_at(std::string day, std::uint64_t now) { return {std::move(day), now, now * 1000, 600}; }

TEST(BuddyActionReader, ReadsTheTagsAndRefusesWhatIsNotExactlyTheirForm) {
  auto drink = read(R"({"ml": 250, "type": "drink"})");
  ASSERT_TRUE(drink.ok());
  EXPECT_EQ(std::get<DrinkAction>(*drink).ml, 250u);
  auto todo = read(R"({"type": "todoAdd", "text": "milk", "id": [1, {"x": 2}]})");
  ASSERT_TRUE(todo.ok()) << "unknown keys are skipped whatever they hold";
  EXPECT_EQ(std::get<TodoAdd>(*todo).text, "milk");
  ASSERT_TRUE(read(R"({"type": "timerStart", "secs": 0, "label": ""})").ok());
  auto reminder = read(R"({"type": "addReminder", "text": "x", "dueAt": 18446744073709551615})");
  ASSERT_TRUE(reminder.ok());
  EXPECT_EQ(std::get<AddReminder>(*reminder).due_at, 18446744073709551615u);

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
  EXPECT_NE(read(R"({"type": "nope"})").error().find("`addReminder`, `doneReminder`"), std::string::npos);
  EXPECT_NE(read(R"({"type": "nope"})").error().find("`habitSkip`, `close`"), std::string::npos);

  EXPECT_EQ(std::get<HabitSet>(*read(R"({"type": "habitSet", "id": 1, "count": 65535})")).count, 65535);
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink"})")).id, std::nullopt);
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink", "id": null})")).id, std::nullopt);
  EXPECT_EQ(std::get<FocusLink>(*read(R"({"type": "focusLink", "id": 4})")).id, 4u);
  EXPECT_EQ(std::get<ForgetTask>(*read(R"({"type": "forgetTask", "day": "2026-03-10"})")).id, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Close>(*read(R"({"type": "close", "id": 3})")));
  EXPECT_TRUE(std::holds_alternative<StopwatchLap>(*read(R"({"type": "stopwatchLap", "x": [1, 2]})")));
  EXPECT_EQ(std::get<CheckStep>(*read(R"({"done": false, "step": 2, "routine": "evening", "type": "checkStep"})")),
            (CheckStep{Routine::Evening, 2, false}));
}

// Every kind written as a nudge button writes its fields in order and reads back equal.
TEST(BuddyActionWriter, WritesEachKindInItsFormAndReadsItBackEqual) {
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
  static_assert(std::size(all) == 40);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    ASSERT_EQ(all[i].index(), i) << "in the order of the kinds";
    const Json written = write_buddy_action(all[i]);
    EXPECT_EQ(written.begin().key(), "type");
    Result<BuddyAction> back = read_buddy_action(Json::parse(written.dump()));
    ASSERT_TRUE(back.ok()) << written.dump() << " → " << back.error();
    EXPECT_EQ(*back, all[i]) << written.dump();
  }
  EXPECT_EQ(write_buddy_action(CheckStep{Routine::Evening, 1, true}).dump(),
            R"({"type":"checkStep","routine":"evening","step":1,"done":true})");
  EXPECT_EQ(write_buddy_action(ForgetTask{"2026-03-10", std::nullopt}).dump(),
            R"({"type":"forgetTask","day":"2026-03-10","id":null})");
  EXPECT_EQ(write_buddy_action(AddReminder{"x", 5}).dump(), R"({"type":"addReminder","text":"x","dueAt":5})");
  EXPECT_EQ(write_buddy_action(Close{}).dump(), R"({"type":"close"})");
}

TEST(BuddyActions, LimitsAndSentencesLeaveTheBookUntouched) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book;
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
    Result<void> r = apply_buddy_action(book, f.action, c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), f.says);
  }
  EXPECT_EQ(book, BuddyBook{});

  ASSERT_TRUE(apply_buddy_action(book, DrinkAction{5000}, c).ok());
  ASSERT_TRUE(
      apply_buddy_action(book, TimerStart{86400, "  Tea time with a label far longer than forty characters"}, c).ok());
  EXPECT_EQ(book.timers[0].label, "Tea time with a label far longer than fo");
  EXPECT_EQ(book.timers[0].ends_at, 1000u + 86400u);
  ASSERT_TRUE(apply_buddy_action(book, TodoAdd{std::string(150, 'a')}, c).ok());
  EXPECT_EQ(book.todos[0].text.size(), 120u);

  for (int i = 1; i < 10; ++i) ASSERT_TRUE(apply_buddy_action(book, TimerStart{60, ""}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, TimerStart{60, ""}, c).error(), "That's a lot of timers. Clear a few first.");
  for (int i = 1; i < 200; ++i) ASSERT_TRUE(apply_buddy_action(book, DrinkAction{1}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, DrinkAction{1}, c).error(), "That's a lot of drinks for one day.");
  EXPECT_EQ(apply_buddy_action(book, DrinkAction{0}, c).error(), "Enter how much you drank.");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(apply_buddy_action(book, AddReminder{"r", 5}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, AddReminder{"r", 5}, c).error(), "That's a lot of reminders. Clear a few first.");
  for (int i = 1; i < 50; ++i) ASSERT_TRUE(apply_buddy_action(book, TodoAdd{"t"}, c).ok());
  EXPECT_EQ(apply_buddy_action(book, TodoAdd{"t"}, c).error(), "That's a lot of tasks. Finish a few first.");
}

TEST(BuddyActions, IdsSkipZeroAndListsKeepTheirOrder) {
  const ClockSnapshot c = clock_at("2026-03-10", 1000);
  BuddyBook book = book_of(R"({"mine": {"kept": true}, "nextTimer": 4294967295,
      "reminders": [{"id": 1, "text": "late", "dueAt": 900}, {"id": 2, "text": "early", "dueAt": 100}],
      "nextId": 7, "todos": [{"id": 3, "text": "open"}, {"id": 4, "text": "done", "done": true}]})");
  ASSERT_TRUE(apply_buddy_action(book, TimerStart{30, "x"}, c).ok());
  EXPECT_EQ(book.timers[0].id, 1u);
  EXPECT_EQ(book.next_timer, 1u);

  ASSERT_TRUE(apply_buddy_action(book, AddReminder{"same", 900}, c).ok());
  std::vector<std::uint64_t> ids;
  for (const Reminder& r : book.reminders) ids.push_back(r.id);
  // Sorted by time, then id; reminders already out of order are sorted with them.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 1, 8}));

  ASSERT_TRUE(apply_buddy_action(book, TodoAdd{"new"}, c).ok());
  EXPECT_EQ(book.todos[1].text, "new") << "before the first done todo";
  EXPECT_EQ(book.todos[1].id, 1u);
  EXPECT_FALSE(Json::parse(*serialize_buddy_book(book)).contains("mine")) << "unknown members are dropped";
}

TEST(BuddyActions, RunSavesTheBookWithTodaysDrinksInToday) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  *state->buddy.lock() = book_of(R"({"day": "2000-01-01", "drinks": [{"id": 9, "at": 1, "ml": 100}],
      "nextDrink": 9, "keep": [1, 2]})");
  auto answer = run_buddy_action(app, DrinkAction{330});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["water"]["ml"], 330) << "the answer is the Today view";
  EXPECT_EQ((*answer)["water"]["drinks"][0]["ml"], 330);
  ASSERT_EQ(app.events_named("buddy-changed").size(), 1u);
  EXPECT_EQ(Json::parse(app.events_named("buddy-changed")[0].payload), *answer);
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
  EXPECT_EQ(take_buddy_wake(state->buddy_wake), WakeFor{.changed = true}) << "nor wakes the companion";

  // Closing the shown nudge changes no book but is told like any action, and the thread hears it.
  ASSERT_TRUE(run_buddy_action(app, Close{}).ok());
  EXPECT_EQ(app.events_named("buddy-changed").size(), 2u);
  EXPECT_EQ(take_buddy_wake(state->buddy_wake), (WakeFor{.changed = true, .dismissed = true}));
}

}  // namespace
}  // namespace tumbleden::buddy
