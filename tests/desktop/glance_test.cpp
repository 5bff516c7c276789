// The Today glance as the notch and the flyout receive it.
#include "desktop/glance.hpp"

#include <gtest/gtest.h>

#include "buddy/message.hpp"
#include "buddy/nudge.hpp"
#include "app/state.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

// Reads the glance back as JSON twice over: once with a fixed locale to pin the key order and the
// plain figures, then once per table row to see how the week start and the glance switch decide
// "time".
TEST(Glance, CarriesTheWaterFocusLocaleAndTheWeekStartOfItsRings) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  // The lock is a temporary that goes at the semicolon, so no settings lock is held when the view
  // is built below.
  state->settings.lock()->focus.work_min = 50;
  state->settings.lock()->water.glass_ml = 330;

  Glance g = finish_today_view(app, build_today_view(app));
  // Replaces the locale the machine reports, so the expected JSON is the same on every computer.
  // Sunday comes out as 6 because weekdays count from Monday as 0.
  g.locale = LocaleFacts{"en-US", '.', false, true, Weekday::Sunday};
  const Json j = write_glance(g);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // Compares a list rather than a set, so the order in which the writer adds its keys is part of
  // the check.
  EXPECT_EQ(keys, (std::vector<std::string>{"buddy", "water", "focusMin", "locale", "time", "habits"}));
  EXPECT_EQ(j["focusMin"], 50);
  EXPECT_EQ(j["water"]["glassMl"], 330);
  EXPECT_EQ(j["locale"], Json::parse(R"({"tag":"en-US","metric":false,"fahrenheit":true,"firstWeekday":6})"));
  EXPECT_EQ(j["habits"], Json::array());
  // With no focus phase running the key is still there and holds null.
  EXPECT_EQ(j["buddy"]["focus"]["phase"], nullptr);

  struct Case {
    WeekStart start;
    bool glance;
    Json time;
  };
  // The last field is the number expected under "time": Monday 0, Saturday 5, Sunday 6. The System
  // row asks locale_facts() for its expectation, since the answer depends on the machine. With the
  // glance off, the result is null whatever the week start is.
  const Case cases[] = {
      {WeekStart::Monday, true, 0},        {WeekStart::Sunday, true, 6},
      {WeekStart::Saturday, true, 5},      {WeekStart::System, true, static_cast<int>(locale_facts().first_weekday)},
      {WeekStart::Sunday, false, nullptr},
  };
  for (const Case& c : cases) {
    state->settings.lock()->time.week_start = c.start;
    state->settings.lock()->time.glance = c.glance;
    EXPECT_EQ(write_glance(finish_today_view(app, build_today_view(app)))["time"], c.time)
        << static_cast<int>(c.start) << " " << c.glance;
  }
}

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  return keys;
}

// Parses one book, builds its view with a clock on the same day and compares the dumped text, so
// that field order counts as well as values. The later parts move the clock on a day and then fill
// a view and a glance by hand.
TEST(Glance, TheTodayViewHoldsWhatTheBookKeepsForTodayInTheWritersOrder) {
  Settings settings;
  settings.morning.steps = {"Water", "Stretch"};
  // The two drinks use both forms the parser takes, an object and an array of id, time and
  // millilitres. Both come out as objects below, and 250 + 330 gives the 580 under "ml".
  Result<buddy::BuddyBook> read = buddy::parse_buddy_file(R"({"day": "2026-03-10",
      "drinks": [{"id": 1, "at": 100, "ml": 250}, [2, 200, 330]],
      "reminders": [{"id": 3, "text": "<b>call</b>", "dueAt": 900}],
      "todos": [{"id": 4, "text": "milk", "done": true, "focusSecs": 60, "focusRounds": 1, "doneAt": 50}],
      "morning": {"done": ["Stretch", "Yawn"], "finished": false},
      "timers": [{"id": 5, "label": "", "secs": 300, "endsAt": 1300, "left": 300, "done": false}],
      "focus": {"rounds": 2, "focusedSecs": 3000}})");
  // Stops here when the text does not parse, because the next line dereferences the result.
  ASSERT_TRUE(read.ok()) << read.error();
  const buddy::BuddyBook& book = *read;
  buddy::ClockSnapshot clock;
  clock.day = "2026-03-10";
  // Reminder 3 was due at 900, so it is already past at 1000 and must still be listed.
  clock.now_secs = 1000;
  const Json j = write_buddy_glance(buddy::build_buddy_today(book, settings, clock, LocaleFacts{}, false, {}));
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"water", "reminders", "todos", "morning", "evening", "focus",
                                                  "timers", "stopwatch", "atComputer", "waiting", "missed"}));
  EXPECT_EQ(j["water"].dump(),
            R"({"ml":580,"drinks":[{"id":1,"at":100,"ml":250},{"id":2,"at":200,"ml":330}],"next":null,"paceMl":null})");
  // The markup in the text comes through unchanged: the writer neither strips nor escapes it.
  EXPECT_EQ(j["reminders"].dump(), R"([{"id":3,"text":"<b>call</b>","dueAt":900}])");
  EXPECT_EQ(j["todos"].dump(), R"([{"id":4,"text":"milk","done":true,"focusSecs":60,"focusRounds":1,"doneAt":50}])");
  // The steps and their order come from the settings, and the book only says which labels are
  // done. "Yawn" is done in the book but is no step in the settings, so it disappears.
  EXPECT_EQ(
      j["morning"].dump(),
      R"({"steps":[{"label":"Water","done":false},{"label":"Stretch","done":true}],"finished":false,"due":false})");
  // The minutes are the book's focused seconds divided by 60: 3000 / 60 = 50.
  EXPECT_EQ(j["focus"].dump(),
            R"({"phase":null,"paused":false,"endsAt":null,"left":0,"rounds":2,"minutes":50,"todo":null})");
  EXPECT_EQ(j["timers"].dump(), R"([{"id":5,"label":"","secs":300,"endsAt":1300,"left":300,"done":false}])");
  EXPECT_EQ(j["stopwatch"].dump(), R"({"elapsedMs":0,"since":null,"laps":[]})");

  // Yesterday's book: its drinks are not today's.
  clock.day = "2026-03-11";
  // An empty slot that book_on_day is given to work with. As a local of the test it is still alive
  // while build_buddy_today reads the result.
  std::optional<buddy::BuddyBook> moved;
  EXPECT_EQ(write_buddy_glance(buddy::build_buddy_today(buddy::book_on_day(book, settings, clock, moved), settings,
                                                        clock, LocaleFacts{}, false, {}))["water"]["ml"],
            0);

  TodayView v;
  // Both entries carry the id 7, but only the habit's is written; a water nudge is identified by
  // its kind alone.
  v.missed = {{buddy::NudgeKind::Water, 7}, {buddy::NudgeKind::Habit, 7}};
  EXPECT_EQ(write_buddy_glance(v)["missed"].dump(), R"([{"kind":"water"},{"kind":"habit","id":7}])");

  Glance g;
  // The struct holds the reminder before the count, while the JSON puts it last. A missing
  // reminder is written as null, not left out.
  g.habits = {{1, "Read", "book", "#c2452f", "pages", std::nullopt, 3, 3, true, true},
              {2, "Walk", "shoe", "#000", "", 480, 0, 1, false, false}};
  EXPECT_EQ(write_glance(g)["habits"].dump(),
            R"([{"id":1,"name":"Read","icon":"book","colour":"#c2452f","unit":"pages","count":3,"target":3,)"
            R"("done":true,"due":true,"reminder":null},{"id":2,"name":"Walk","icon":"shoe","colour":"#000","unit":"",)"
            R"("count":0,"target":1,"done":false,"due":false,"reminder":480}])");
}

TEST(Glance, ANudgeIsWrittenWithItsKeyStepsAndButtonsInOrder) {
  buddy::Nudge n;
  // The 9 does not reach the JSON, because an evening key is written without its id.
  n.key = {buddy::NudgeKind::Evening, 9};
  n.icon = buddy::NudgeIcon::Moon;
  n.title = "Evening";
  n.text = "Wind down";
  n.steps = {{"Tidy", true}};
  // The action is written as an object whose "type" names the alternative, followed by that
  // action's own fields.
  n.buttons = {{"Done", buddy::RoutineDone{buddy::Routine::Evening}, true}};
  EXPECT_EQ(buddy::write_nudge(n).dump(),
            R"({"key":{"kind":"evening"},"icon":"moon","title":"Evening","text":"Wind down","since":null,)"
            R"("steps":[{"label":"Tidy","done":true}],)"
            R"("buttons":[{"label":"Done","action":{"type":"routineDone","routine":"evening"},"primary":true}]})");
}

// The manager's Today view asks buddy_view for the same object "buddy-changed" carries.
class BuddyView : public testing::TimeZoneTest {};

TEST_F(BuddyView, AnswersTheDayAsTheBookAndTheClockHaveIt) {
  // The water window is given in minutes of the local day, so the zone has to be fixed for noon to
  // fall 60 minutes after its start.
  ASSERT_TRUE(use_zone("UTC"));
  // Declared before the scope object that refers to it, so it is destroyed after it.
  FakeClock clock;
  ScopedClock scoped(clock);
  clock.set_unix(1767268800);  // 2026-01-01 12:00
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  {
    auto settings = state->settings.lock();
    settings->water.enabled = true;
    settings->water.every_min = 45;
    // 660 minutes is 11:00 and 1260 is 21:00, a window of 600 minutes.
    settings->water.from = 660;  // opened an hour ago
    settings->water.to = 1260;
    settings->breaks.enabled = false;
  }
  // Seen from 1767268800, the water base lies 600 seconds back, reminder 1 was due 800 seconds
  // ago, reminder 2 is due in three hours and the timer is done.
  Result<buddy::BuddyBook> read = buddy::parse_buddy_file(R"({"day": "2026-01-01", "waterBase": 1767268200,
      "reminders": [{"id": 1, "text": "call", "dueAt": 1767268000}, {"id": 2, "text": "later", "dueAt": 1767279600}],
      "timers": [{"id": 3, "label": "", "secs": 60, "endsAt": 1767268100, "left": 0, "done": true}],
      "breaks": {"since": 1767260000, "snoozeUntil": 0}})");
  ASSERT_TRUE(read.ok()) << read.error();
  *state->buddy.lock() = *read;

  const std::string answer = testing::call_command(app, state, "buddy_view", "{}", "manager");
  // The helper answers with "ok " and then the JSON, so the first three characters are checked and
  // cut off before parsing.
  ASSERT_EQ(answer.substr(0, 3), "ok ");
  const Json view = Json::parse(answer.substr(3));
  // The next glass counts from the book's base, not from now: 1767268200 + 2700 = 1767270900, 35
  // minutes ahead.
  EXPECT_EQ(view["water"]["next"], 1767268200 + 45 * 60);
  // 60 of the window's 600 minutes have passed, so the pace is a tenth of 2000, which is 200. The
  // test never sets the 2000, so it rests on the default settings.
  EXPECT_EQ(view["water"]["paceMl"], 2000 * 60 / 600);
  EXPECT_EQ(view["waiting"], 2) << "the finished timer and the due reminder";
  EXPECT_EQ(view["atComputer"], nullptr) << "breaks are off";
  EXPECT_EQ(view["focus"], Json::parse(R"({"phase":null,"paused":false,"endsAt":null,"left":0,"rounds":0,)"
                                       R"("minutes":0,"todo":null})"));
  EXPECT_EQ(view["missed"], Json::array());
  // Builds the view a second time and compares it whole; the two can match because the fake clock
  // stands still.
  EXPECT_EQ(view, write_buddy_glance(build_today_view(app)));
}

}  // namespace
}  // namespace tumbleden::desktop
