// habits.json: what the reader refuses and keeps, the writer's form, the load tidy, the habits' today,
// the changeable day and the rows due today.
#include "habits/habits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/day_key.hpp"
#include "base/persist.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::habits {
namespace {

using namespace std::chrono;
using json::Json;

// The key must name a real day, because the parse result is dereferenced without a check. Keys
// that are meant to be unreadable are therefore kept as plain text in the tests below.
year_month_day day(const char* key) { return *parse_day_key(key); }

// A failed parse is reported with the text and its error, but the test goes on with an empty book.
// A test that indexes habits[0] right away therefore relies on its text being accepted.
HabitBook read(const std::string& text) {
  Result<HabitBook> b = parse_habits_file(text);
  EXPECT_TRUE(b.ok()) << text << ": " << (b ? "" : b.error());
  return b ? *b : HabitBook{};
}

// The fields follow a comma after the id, so they must not be empty: that would leave a trailing
// comma, which is not valid JSON.
std::string habit_with(const std::string& fields) { return R"({"habits":[{"id":1,)" + fields + "}]}"; }

// One bad value anywhere refuses the whole text; no partial book is handed back. A repeated key is
// refused in each object whose key the reader names, while the next test shows that unnamed keys
// may repeat.
TEST(HabitsFile, RefusesWhatItCannotTakeWhole) {
  // The brackets balance, 200 opened and 200 closed, so this text is not refused for broken
  // syntax.
  const std::string big_nesting = std::string(200, '[') + std::string(200, ']');
  // The numbers sit just past or well past what their fields hold: a mask of 256 needs a ninth
  // bit, 70000 is over the 16-bit limit of 65535, and 4294967296 is one more than 32 bits can
  // hold. Counts must also be written as plain whole numbers, so 2.0 and 1e2 are refused although
  // their values are whole. Each of the three plan keys is left out once, and a kind needs its own
  // field: mask for days, times for weekly.
  const std::string refused[] = {
      "",
      "  \n",
      "[]",
      "null",
      "\xEF\xBB\xBF{}",
      "{} x",
      R"({"habits":[{"id":1}]}{})",
      R"({"habits":[)" + big_nesting + "]}",
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"daily"}}])"),
      habit_with(R"("plans":[{"schedule":{"kind":"daily"},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"Daily"},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"days"},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"weekly"},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"days","mask":256},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"days","mask":3,"mask":3},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"daily","kind":"daily"},"target":1}])"),
      habit_with(R"("plans":[{"from":"2025-01-01","schedule":{"kind":"daily"},"target":70000}])"),
      habit_with(R"("name":null)"),
      habit_with(R"("name":"a","name":"b")"),
      habit_with(R"("log":{"2025-01-01":70000})"),
      habit_with(R"("log":{"2025-01-01":-1})"),
      habit_with(R"("log":{"2025-01-01":2.0})"),
      habit_with(R"("log":{"2025-01-01":1e2})"),
      habit_with(R"("log":{"2025-01-01":"2"})"),
      habit_with(R"("rests":[null])"),
      habit_with(R"("reminder":-5)"),
      R"({"nextId":4294967296})",
      R"({"habits":[{"id":4294967296}]})",
      R"({"seen":"a","seen":"b"})",
      R"({"craft":{"nextId":1,"nextId":2}})",
      R"({"craft":{"shelf":[{"petName":"a","petName":"b"}]}})",
      R"({"craft":{"portrait":{"pattern":{"rows":[],"rows":[]}}}})",
      R"({"craft":{"portrait":{"per":65536}}})",
  };
  for (const std::string& text : refused) {
    // Both entry points are asked about the same text, so a rule added to one and forgotten in the
    // other shows up here.
    EXPECT_FALSE(parse_habits_file(text).ok()) << text;
    EXPECT_FALSE(is_valid_habits_json(text)) << text;
  }
}

// The counterpart of the refusals above: keys the reader does not know are passed over, even when
// they repeat. The keys of a log are days and not field names, so a repeated day is accepted and
// the later count wins.
TEST(HabitsFile, SkipsWhatItDoesNotNameAndKeepsTheLaterDay) {
  const HabitBook b = read(R"({"extra":1,"extra":2,"habits":[{"id":4,"name":"Walk","x":[1],"x":{"y":1,"y":2},
      "plans":[{"from":"2025-01-01","schedule":{"kind":"daily","mask":9,"times":2},"target":2,"note":1,"note":2}],
      "log":{"2025-01-02":3,"2025-01-02":5},"rests":["2025-01-03","2025-01-03"]}],"craft":{"x":1,"x":2}})");
  ASSERT_EQ(b.habits.size(), 1u);
  const Habit& h = b.habits[0];
  EXPECT_EQ(h.name, "Walk");
  // The text gave mask 9 and times 2 beside daily. Equality with a default Schedule shows that
  // neither was kept and that the default kind is daily.
  EXPECT_EQ(h.plans[0].schedule, Schedule{}) << "a mask beside daily is skipped";
  EXPECT_EQ(logged_count(h, Date{day("2025-01-02")}), 5);
  // The same rest day was given twice and is kept once.
  EXPECT_EQ(h.rests.size(), 1u);
  // The 2nd appears twice with another day between, first with 3 and then with 5. Sorting must not
  // lose which of the two came later in the text, or 3 could win.
  const Habit unsorted = read(habit_with(R"("log":{"2025-01-03":1,"2025-01-02":3,"2025-01-01":2,"2025-01-02":5})")).habits[0];
  EXPECT_EQ(unsorted.log, (std::vector<DayCount>{{Date{day("2025-01-01")}, 2}, {Date{day("2025-01-02")}, 5},
                                                 {Date{day("2025-01-03")}, 1}}))
      << "days in day order, a repeated one with its later count";
  // Skipped keys are not carried along, so they are gone once the book is written again.
  EXPECT_EQ(write_habit_book_pretty(b)->find("extra"), std::string::npos);

  // Only id and name: everything else takes its default.
  const HabitBook bare = read(R"({"habits":[{"id":4,"name":"Walk"}]})");
  Habit expected;
  expected.id = 4;
  expected.name = "Walk";
  EXPECT_EQ(bare.habits[0], expected);
  EXPECT_EQ(read("{}"), HabitBook{});
  // 1500 does not fit in eight bits, so this fails if a count is ever narrowed to a byte.
  EXPECT_EQ(logged_count(read(habit_with(R"("log":{"2025-01-01":1500})")).habits[0], Date{day("2025-01-01")}), 1500);
}

// The input shuffles its keys, days and rests on purpose, so the expected text can only come from
// the writer's fixed key order and the sorted days. It also leaves out name, created, archived and
// the book's nextId, to show how defaults are written.
TEST(HabitsFile, WritesEveryKeyInOrderAndReadsBackEqual) {
  const HabitBook b = read(R"({"seen":"2025-06-20","craft":{"portrait":{"id":2,"petKey":"l_cat","petName":"Cat",
      "pattern":{"rows":["a."],"palette":["#ffffff"]},"per":3,"started":"2025-06-01"},
      "shelf":[{"id":1,"petName":"Dog","pattern":{"rows":[],"palette":[]},"started":"2025-01-01","finished":"2025-02-01"}],
      "nextId":3},"habits":[{"rests":["2025-06-02","2025-06-01"],"log":{"2025-06-05":2,"2025-06-04":1},"id":7,
      "plans":[{"target":2,"schedule":{"mask":31,"kind":"days"},"from":"2025-06-01"},
               {"from":"2025-06-10","schedule":{"times":3,"kind":"weekly"},"target":1}],"reminder":480}]})");
  // Writing does not tidy: the habit has id 7, yet the missing nextId is written as 0. Raising it
  // is the work of tidy_habit_book. A schedule is written with its kind and only the field that
  // kind uses, mask for days or times for weekly.
  const Result<std::string> text = write_habit_book_pretty(b);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({
  "habits": [
    {
      "id": 7,
      "name": "",
      "icon": "",
      "colour": "",
      "unit": "",
      "plans": [
        {
          "from": "2025-06-01",
          "schedule": {
            "kind": "days",
            "mask": 31
          },
          "target": 2
        },
        {
          "from": "2025-06-10",
          "schedule": {
            "kind": "weekly",
            "times": 3
          },
          "target": 1
        }
      ],
      "reminder": 480,
      "created": "",
      "archived": null,
      "log": {
        "2025-06-04": 1,
        "2025-06-05": 2
      },
      "rests": [
        "2025-06-01",
        "2025-06-02"
      ]
    }
  ],
  "nextId": 0,
  "seen": "2025-06-20",
  "craft": {
    "portrait": {
      "id": 2,
      "petKey": "l_cat",
      "petName": "Cat",
      "pattern": {
        "rows": [
          "a."
        ],
        "palette": [
          "#ffffff"
        ]
      },
      "per": 3,
      "started": "2025-06-01"
    },
    "shelf": [
      {
        "id": 1,
        "petName": "Dog",
        "pattern": {
          "rows": [],
          "palette": []
        },
        "started": "2025-01-01",
        "finished": "2025-02-01"
      }
    ],
    "nextId": 3
  }
})");
  // Comparing whole books catches a field that the writer drops or the reader takes differently,
  // which the exact text alone would not show.
  EXPECT_EQ(read(*text), b);
}

// Today is 2026-01-10, so the oldest day kept is 2021-01-06 (1830 days back).
TEST(HabitsTidy, KeepsFiveYearsDatedAndSortsPlans) {
  HabitBook b = read(R"({"nextId":9,"habits":[{"id":1,"created":"2025-01-01",
      "plans":[{"from":"2024-03-01","schedule":{"kind":"daily"},"target":1},
               {"from":"no day","schedule":{"kind":"daily"},"target":5},
               {"from":"2024-01-01","schedule":{"kind":"weekly","times":2},"target":2},
               {"from":"2024-01-01","schedule":{"kind":"daily"},"target":3}],
      "log":{"2021-01-05":3,"2021-01-06":1,"2025-03-01":0,"yesterday":4,"2025-6-1":2,"2026-02-01":5},
      "rests":["2021-01-05","2021-01-06","x","2027-01-01"]},
      {"id":4,"name":"Walk"},
      {"id":2,"created":"2024-02-30","plans":[{"from":"2024-02-30","schedule":{"kind":"daily"},"target":2}]}]})");
  // The book is changed in place, and today is passed in, so the five-year edge does not move with
  // the real clock.
  tidy_habit_book(b, day("2026-01-10"));
  const Habit& h = b.habits[0];
  // Two of the six entries stay. 2021-01-05 is one day too old, the count of 0 records nothing,
  // and "yesterday" and the unpadded "2025-6-1" are not day keys. A day after today is kept.
  EXPECT_EQ(h.log, (std::vector<DayCount>{{Date{day("2021-01-06")}, 1}, {Date{day("2026-02-01")}, 5}}));
  // Rests follow the same lower edge and have no upper one either: 2027-01-01 lies almost a year
  // ahead and stays.
  EXPECT_EQ(h.rests, (std::vector<Date>{Date{day("2021-01-06")}, Date{day("2027-01-01")}}));
  // The plan from "no day" is dropped, which leaves three of four.
  ASSERT_EQ(h.plans.size(), 3u);
  // Targets 2 and 3 both start on 2024-01-01, so the sort has to be stable. The order matters
  // because judging takes the later stored plan when two start on the same day.
  EXPECT_EQ(h.plans[0].target, 2) << "equal days keep their stored order";
  EXPECT_EQ(h.plans[1].target, 3);
  EXPECT_EQ(h.plans[2].from, "2024-03-01");
  // Habit 4 has no plan, and the only plan of habit 2 starts on a day that does not exist. Both
  // end up with this one, so the target of 2 is lost along with the dropped plan.
  const Plan daily_from_today{"2026-01-10", Schedule{}, 1};
  EXPECT_EQ(b.habits[1].created, "2026-01-10");
  EXPECT_EQ(b.habits[1].plans, std::vector<Plan>{daily_from_today});
  EXPECT_EQ(b.habits[2].created, "2026-01-10") << "2024-02-30 is no day";
  EXPECT_EQ(b.habits[2].plans, std::vector<Plan>{daily_from_today});
  // The highest id here is 4, so the stored 9 is already above it and is not lowered.
  EXPECT_EQ(b.next_id, 9u);
}

// Tidying raises next_id to one past the highest id: with ids 0 and 5 and a stored 2 it becomes 6.
// A stored value that is already higher stays. At 4294967295 there is no number left above, so
// next_id stops there and does not wrap to 0.
TEST(HabitsTidy, NextIdStaysAboveEveryId) {
  const struct {
    const char* book;
    std::uint32_t next_id;
  } rows[] = {
      {R"({"nextId":2,"habits":[{"id":0},{"id":5}]})", 6},
      {R"({"nextId":2,"habits":[{"id":4294967295}]})", 4294967295},
      {R"({"nextId":10,"habits":[{"id":3}]})", 10},
      {R"({"habits":[{"id":4}]})", 5},
      {R"({"nextId":7,"habits":[]})", 7},
  };
  for (const auto& row : rows) {
    HabitBook b = read(row.book);
    tidy_habit_book(b, day("2026-01-10"));
    EXPECT_EQ(b.next_id, row.next_id) << row.book;
  }
}

// A seen day up to two days ahead of the clock wins, so 2026-01-12 holds against 2026-01-10. Three
// days ahead is too far and the clock is used, as it is when seen is older, empty or not a padded
// day key.
TEST(HabitsToday, TheLaterOfSeenAndTheClockUnlessSeenRanFarAhead) {
  const struct {
    const char* seen;
    const char* today;
  } rows[] = {
      {"2026-01-11", "2026-01-11"}, {"2026-01-12", "2026-01-12"}, {"2026-01-13", "2026-01-10"},
      {"2027-02-14", "2026-01-10"}, {"2025-12-01", "2026-01-10"}, {"", "2026-01-10"},
      {"someday", "2026-01-10"},    {"2026-1-11", "2026-01-10"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(format_day_key(habits_today(row.seen, "2026-01-10")), row.today) << row.seen;

  // The capture starts after the table has run, so its lines come from the three calls below and
  // not from the far-ahead rows above.
  testing::LogCapture log;
  for (int i = 0; i < 3; ++i) (void)habits_today("2030-01-01", "2026-01-10");
  EXPECT_EQ(log.lines().size(), 1u) << "a seen far ahead is told once, not on every round";
}

// Both ends are included. From 2026-01-10, 365 days back is 2025-01-10 and five more give
// 2025-01-05, so 2025-01-04 is the first day refused.
TEST(HabitsChangeDay, AcceptsTodayBackTo370Days) {
  const year_month_day today = day("2026-01-10");
  EXPECT_TRUE(check_change_day("2026-01-10", today).ok());
  EXPECT_TRUE(check_change_day("2025-01-05", today).ok()) << "370 days back";
  // The sentences are compared word for word, so a change of wording has to be made here too. The
  // key must be exactly a day: a leading space or plus sign is refused, not trimmed.
  const struct {
    const char* key;
    const char* error;
  } refused[] = {
      {"2026-01-11", "That day hasn't come yet."},     {"2025-01-04", "That's too far back to change."},
      {"2024-02-30", "That isn't a day."},             {"", "That isn't a day."},
      {" 2026-01-10", "That isn't a day."},            {"+2026-01-10", "That isn't a day."},
  };
  for (const auto& row : refused) EXPECT_EQ(check_change_day(row.key, today).error(), row.error) << row.key;
}

// Ids are not checked for being unique when a book is read, so a lookup can meet two habits with
// id 3. It settles on the first in stored order.
TEST(HabitsFind, TheFirstWithTheIdOrTheSentence) {
  HabitBook b = read(R"({"habits":[{"id":3,"name":"a"},{"id":3,"name":"b"}]})");
  Result<Habit*> h = find_habit(b.habits, 3);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ((*h)->name, "a");
  EXPECT_EQ(find_habit(b.habits, 4).error(), "That habit isn't there any more.");
}

// The damaged text is valid JSON whose plan lacks a target, so it is the reader's own rule that
// sends loading to the backup.
TEST(HabitsLoad, ADamagedFileIsSetAsideWithItsBytesAndTheBackupUsed) {
  testing::TempHome home;
  const auto path = home.data_dir() / "habits.json";
  const std::string damaged =
      R"({"habits":[{"id":1,"plans":[{"from":"2025-01-01","schedule":{"kind":"daily"}}]}]})";
  testing::write_file(path, damaged);
  // Both files must be in place before the load, since the backup is only of use once the main
  // file has been refused.
  testing::write_file(persist::backup_path_of(path), R"({"habits":[{"id":8,"name":"Backup"}]})");
  const HabitBook b = load_habits_file(path, "2025-06-20");
  ASSERT_EQ(b.habits.size(), 1u);
  EXPECT_EQ(b.habits[0].name, "Backup");
  // The backup gives no created day, so this value shows that a book from the backup goes through
  // the same tidy, with the day passed to the load.
  EXPECT_EQ(b.habits[0].created, "2025-06-20") << "tidied";
  bool set_aside = false;
  // Only the start of the new name is fixed, so the folder is searched for it. The flag is needed
  // because without a match the comparison inside the loop would never run.
  for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
    if (entry.path().filename().string().starts_with("habits.unreadable-")) {
      set_aside = true;
      // The content must match byte for byte, so that what the user had can still be recovered by
      // hand.
      EXPECT_EQ(testing::read_file(entry.path()), damaged);
    }
  EXPECT_TRUE(set_aside);
}

// ---- the rows due today: 2025-06-20 is a Friday ------------------------------------------------

std::vector<HabitDue> due(const std::string& habits, const char* day_key = "2025-06-20",
                          Weekday week_start = Weekday::Monday, const char* seen = "") {
  // The book is read but not tidied, so rows see plans and targets just as they were given. An
  // empty seen leaves day_key as today.
  HabitBook b = read(R"({"habits":)" + habits + "}");
  b.seen = seen;
  return list_habits_due_today(b, week_start, day_key);
}

// The plan in force is the latest one that has started: on the 5th the plan from the 1st gives
// target 2, on the 10th the newer one gives 3. When none has started, the plan is used anyway. In
// mask 31 the five lowest bits stand for Monday to Friday.
TEST(HabitsDue, EachScheduleOnItsDays) {
  const struct {
    const char* what;
    const char* habit;
    const char* day;
    // This matters only to the weekly rows. The 20th is a Friday: a Monday week began on the 16th,
    // so a count on the 15th falls outside and two of three remain. A Sunday week began on the
    // 15th and takes it in, which makes three.
    Weekday week_start;
    // A weekly habit stops being due once enough earlier days of the week met the target. Today's
    // own count is left out, so a habit done today does not drop from the list the moment it is
    // ticked.
    bool due;
    // The target is filled in even when the habit is not due, as on a rest day.
    std::uint16_t target;
  } rows[] = {
      {"daily", R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":2}]})", "2025-06-20",
       Weekday::Monday, true, 2},
      {"no plan: daily, target 1", R"({})", "2025-06-20", Weekday::Monday, true, 1},
      {"target 0 reads 1", R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":0}]})",
       "2025-06-20", Weekday::Monday, true, 1},
      {"only plan starts tomorrow: used anyway",
       R"({"plans":[{"from":"2025-06-21","schedule":{"kind":"daily"},"target":4}]})", "2025-06-20", Weekday::Monday,
       true, 4},
      {"plan from the 1st on the 5th",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":2},{"from":"2025-06-10","schedule":{"kind":"daily"},"target":3}]})",
       "2025-06-05", Weekday::Monday, true, 2},
      {"plan from the 10th on the 10th",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":2},{"from":"2025-06-10","schedule":{"kind":"daily"},"target":3}]})",
       "2025-06-10", Weekday::Monday, true, 3},
      {"a rest day", R"({"rests":["2025-06-20"]})", "2025-06-20", Weekday::Monday, false, 1},
      {"weekdays on Friday", R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"days","mask":31},"target":1}]})",
       "2025-06-20", Weekday::Monday, true, 1},
      {"weekdays on Saturday", R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"days","mask":31},"target":1}]})",
       "2025-06-21", Weekday::Monday, false, 1},
      {"weekly 3, met on three earlier days",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":3},"target":1}],"log":{"2025-06-16":1,"2025-06-17":1,"2025-06-19":1}})",
       "2025-06-20", Weekday::Monday, false, 1},
      {"weekly 3, one of them before the week",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":3},"target":1}],"log":{"2025-06-15":1,"2025-06-17":1,"2025-06-19":1}})",
       "2025-06-20", Weekday::Monday, true, 1},
      {"weekly 3, a Sunday week takes the 15th",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":3},"target":1}],"log":{"2025-06-15":1,"2025-06-17":1,"2025-06-19":1}})",
       "2025-06-20", Weekday::Sunday, false, 1},
      {"weekly 1: today's own count does not count",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":1},"target":1}],"log":{"2025-06-20":1}})",
       "2025-06-20", Weekday::Monday, true, 1},
      {"weekly 1 on a Sunday, Monday weeks: the week began six days back",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":1},"target":1}],"log":{"2025-06-16":1}})",
       "2025-06-22", Weekday::Monday, false, 1},
      {"weekly 1 on a Sunday, Sunday weeks: the week begins today",
       R"({"plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":1},"target":1}],"log":{"2025-06-16":1}})",
       "2025-06-22", Weekday::Sunday, true, 1},
  };
  for (const auto& row : rows) {
    const std::vector<HabitDue> r = due(std::string("[") + row.habit + "]", row.day, row.week_start);
    // A habit that is not due still gets its row, so the size is one throughout; due is a flag and
    // not a filter.
    ASSERT_EQ(r.size(), 1u) << row.what;
    EXPECT_EQ(r[0].due, row.due) << row.what;
    EXPECT_EQ(r[0].target, row.target) << row.what;
  }
}

// The clock says the 20th but seen is one day ahead, so the rows are made for the 21st. The count
// of 3 and the rest of the first habit belong to the 20th and must not show.
TEST(HabitsDue, RowsCopyTheHabitSkipArchivedAndFollowSeen) {
  const std::vector<HabitDue> r =
      due(R"([{"id":3,"name":"Read","icon":"book","colour":"#112233","unit":"pages","reminder":480,
              "plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":3}],"log":{"2025-06-20":3},
              "rests":["2025-06-20"]},
             {"id":4,"archived":"2025-06-01"},
             {"id":5,"log":{"2025-06-21":1}}])",
          "2025-06-20", Weekday::Monday, "2025-06-21");
  // Three habits go in and two rows come out, because the archived one is left out altogether.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (HabitDue{3, "Read", "book", "#112233", "pages", 480, 0, 3, false, true}))
      << "rows are made for seen, the 21st";
  EXPECT_EQ(r[1].id, 5u);
  // This count is logged on the 21st, and with no plan the target is 1, so one is enough for done.
  EXPECT_EQ(r[1].count, 1);
  EXPECT_TRUE(r[1].done);
  // No reminder stays distinct from a reminder of 0.
  EXPECT_EQ(r[1].reminder, std::nullopt);
  EXPECT_TRUE(due("[]").empty());
}

}  // namespace
}  // namespace tumbleden::habits
