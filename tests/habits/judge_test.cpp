// Judging: day and week marks, streaks, the rate, the week's progress, and the small judgments the
// habit actions and the portrait use. 2025-06-20 is a Friday; weeks start on Monday unless said.
#include "habits/judge.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "base/day_key.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;

// As with day above, the key must be a real day, since the parse result is used unchecked.
Date on(const char* key) { return Date{*parse_day_key(key)}; }

// The habit comes straight from the reader and is not tidied, so the judging tests can use stored
// zeros, very old days and unreadable keys. Unlike habit_with, no id is added, which lets empty
// fields stand for a habit with nothing but defaults.
Habit habit(const std::string& fields) {
  Result<HabitBook> b = parse_habits_file(R"({"habits":[{)" + fields + "}]}");
  EXPECT_TRUE(b.ok()) << fields << ": " << (b ? "" : b.error());
  return b && !b->habits.empty() ? b->habits[0] : Habit{};
}

// The schedule is pasted in as JSON, while from is put in quotes here. Callers add the commas
// between several plans themselves.
std::string plan(const char* from, const char* schedule, int target = 1) {
  return std::string(R"({"from":")") + from + R"(","schedule":)" + schedule + R"(,"target":)" +
         std::to_string(target) + "}";
}
const char* kDaily = R"({"kind":"daily"})";
const char* kWeekly3 = R"({"kind":"weekly","times":3})";

HabitRow judge(const std::string& fields, const char* today = "2025-06-20", Weekday ws = Weekday::Monday) {
  return judge_habit(habit(fields), on(today), ws);
}

// The cells end with today, so the last n of them are the most recent n days. The min keeps a
// string shorter than n whole, where substr would otherwise get a start past its end.
std::string tail(const std::string& s, std::size_t n) { return s.substr(s.size() - std::min(n, s.size())); }

TEST(HabitJudging, TheWorkedDailyExample) {
  const HabitRow r = judge(R"("id":1,"created":"2025-06-10","plans":[)" + plan("2025-06-10", kDaily) +
                           R"(],"log":{"2025-06-15":1,"2025-06-16":1,"2025-06-18":1,"2025-06-19":1,"2025-06-20":1},
                              "rests":["2025-06-17"])");
  // This week began on Monday 2025-06-16, and 52 weeks, or 364 days, before that is 2024-06-17.
  // With the 16th to the 20th added, the grid has 364 + 5 = 369 cells.
  EXPECT_EQ(r.from, "2024-06-17");
  EXPECT_EQ(r.cells.size(), 369u);
  EXPECT_EQ(r.counts.size(), r.cells.size());
  // The twelve cells run from the 9th to the 20th: blank before the habit began, missed from the
  // 10th to the 14th, done on the 15th and 16th, a rest on the 17th, then three days done.
  EXPECT_EQ(tail(r.cells, 12), ".MMMMMDDRDDD");
  // Week marks belong to weekly plans, so a daily habit has blanks in all 53 places.
  EXPECT_EQ(r.weeks, std::string(53, '.'));
  // The streak is the 15th, 16th, 18th, 19th and 20th. The rest on the 17th neither breaks it nor
  // adds to it.
  EXPECT_EQ(r.streak, 5u);
  EXPECT_EQ(r.best, 5u);
  // The 10th to the 20th are eleven days, less one rest makes ten, and five of them are done.
  EXPECT_EQ(r.rate, 50);
  EXPECT_EQ(r.total, 5u);
  EXPECT_EQ(r.week_done, 4);
  // The whole week is asked for, with the days still to come, less the rest on Tuesday: 7 - 1 = 6.
  EXPECT_EQ(r.week_need, 6);
  EXPECT_TRUE(r.today_done);
}

TEST(HabitJudging, TheWorkedWeeklyExample) {
  const std::string base = R"("id":2,"created":"2025-06-01","plans":[)" + plan("2025-06-01", kWeekly3) + "],";
  const HabitRow open = judge(base + R"("log":{"2025-06-16":1,"2025-06-18":1})");
  // Monday and Wednesday are done. The days between are N and not M, because a weekly plan can
  // still be met later in the week, and today is open.
  EXPECT_EQ(tail(open.cells, 5), "DNDNO");
  EXPECT_EQ(open.week_done, 2);
  EXPECT_EQ(open.week_need, 3);
  EXPECT_EQ(open.streak, 0u);
  EXPECT_EQ(open.schedule, (Schedule{ScheduleKind::Weekly, 0, 3}));

  const HabitRow met = judge(base + R"("log":{"2025-06-16":1,"2025-06-18":1,"2025-06-20":1})");
  EXPECT_EQ(met.week_done, 3);
  EXPECT_EQ(met.week_need, 3);
  // The streak of a weekly habit counts weeks. The third done day completes this week, so it
  // counts at once, without waiting for Sunday.
  EXPECT_EQ(met.streak, 1u);
  EXPECT_EQ(met.weeks.back(), 'F');

  HabitBook book;
  book.habits = {habit(base + R"("log":{"2025-06-16":1,"2025-06-18":1})")};
  // The list of due rows is worked out by another function, so the same habit is put to both. Two
  // earlier days of three leave it due on the 20th; with the 20th done it is no longer asked for
  // on the 21st.
  EXPECT_TRUE(list_habits_due_today(book, Weekday::Monday, "2025-06-20")[0].due);
  book.habits = {habit(base + R"("log":{"2025-06-16":1,"2025-06-18":1,"2025-06-20":1})")};
  EXPECT_FALSE(list_habits_due_today(book, Weekday::Monday, "2025-06-21")[0].due);
}

TEST(HabitJudging, ANewHabitAndItsFirstDoneDay) {
  const std::string fresh = R"("created":"2025-06-20")";
  const HabitRow r = judge(fresh);
  // All cells before the created day are blank, and today is open and not missed.
  EXPECT_EQ(r.cells, std::string(r.cells.size() - 1, '.') + "O");
  EXPECT_EQ(r.weeks, std::string(53, '.'));
  EXPECT_EQ(std::tie(r.streak, r.best, r.rate, r.total, r.today_count), std::make_tuple(0u, 0u, 0, 0u, 0));
  EXPECT_FALSE(r.today_done);
  // A habit is not asked for days before it was created, so a start on Friday needs Friday,
  // Saturday and Sunday only.
  EXPECT_EQ(std::tie(r.week_done, r.week_need), std::make_tuple(0, 3)) << "today through Sunday";
  EXPECT_EQ(r.target, 1) << "no plan: daily, target 1";

  const HabitRow done = judge(fresh + R"(,"log":{"2025-06-20":1})");
  EXPECT_EQ(done.cells.back(), 'D');
  // With one day of life and that day done, the rate is already 100.
  EXPECT_EQ(std::tie(done.streak, done.best, done.rate, done.total), std::make_tuple(1u, 1u, 100, 1u));
  EXPECT_EQ(done.week_done, 1);
}

TEST(HabitJudging, TheGridRunsFromFiftyTwoWeeksBeforeThisWeek) {
  // The grid always covers 364 days before this week and then the week up to today, so its length
  // depends on the weekday: 364 + 1 on the first day of a week and 364 + 7 on the last.
  EXPECT_EQ(judge(R"("created":"2025-06-01")", "2025-06-16").cells.size(), 365u) << "a Monday";
  EXPECT_EQ(judge(R"("created":"2025-06-01")", "2025-06-22").cells.size(), 371u) << "a Sunday";
  const HabitRow sunday = judge(R"("created":"2025-06-01")", "2025-06-20", Weekday::Sunday);
  EXPECT_EQ(sunday.from, "2024-06-16") << "a Sunday";
  // In a week that starts on Sunday the 15th, Friday is the sixth day: 364 + 6 = 370.
  EXPECT_EQ(sunday.cells.size(), 370u);
  // These are the 52 earlier weeks and the current one, whichever day weeks start on.
  EXPECT_EQ(sunday.weeks.size(), 53u);
  // Weekdays are numbered from Monday as 0, so Sunday comes out as 6.
  EXPECT_EQ(judge_habits(HabitBook{}, on("2025-06-20"), Weekday::Sunday).week_start, 6);
}

TEST(HabitJudging, DayMarksAndWhatBreaksAStreak) {
  const struct {
    const char* what;
    std::string fields;
    const char* cells;  // the last days through the 20th
    // A streak is the run that reaches today, best the longest one. In the weekday row, Thursday,
    // Friday and Monday make a best of 3 across the weekend, and three missed days then bring the
    // streak to 0. In the last row a count from before the created day still gives a D and a best
    // of 1.
    std::uint32_t streak, best;
  } rows[] = {
      {"a missed day breaks it",
       R"("created":"2025-06-16","log":{"2025-06-16":1,"2025-06-17":1,"2025-06-19":1,"2025-06-20":1})", "DDMDD", 2, 2},
      {"a part-done day breaks it",
       R"("created":"2025-06-16","plans":[)" + plan("2025-06-16", kDaily, 2) +
           R"(],"log":{"2025-06-16":2,"2025-06-17":2,"2025-06-18":1,"2025-06-19":2,"2025-06-20":2})",
       "DDPDD", 2, 2},
      {"a rest keeps it, today open keeps it",
       R"("created":"2025-06-16","log":{"2025-06-16":1,"2025-06-17":1,"2025-06-19":1},"rests":["2025-06-18"])",
       "DDRDO", 3, 3},
      {"today part-done is P and keeps it",
       R"("created":"2025-06-18","plans":[)" + plan("2025-06-18", kDaily, 2) +
           R"(],"log":{"2025-06-18":2,"2025-06-19":2,"2025-06-20":1})",
       "DDP", 2, 2},
      {"weekdays: the weekend is N and keeps it",
       R"("created":"2025-06-12","plans":[)" + plan("2025-06-12", R"({"kind":"days","mask":31})") +
           R"(],"log":{"2025-06-12":1,"2025-06-13":1,"2025-06-16":1})",
       "DDNNDMMMO", 0, 3},
      {"a mask of 0 asks for no day, bit 7 changes nothing",
       R"("created":"2025-06-18","plans":[)" + plan("2025-06-18", R"({"kind":"days","mask":128})") + "]", "NNN", 0,
       0},
      {"days before the life of the habit are blank", R"("created":"2025-06-19","log":{"2025-06-17":1})", ".D.MO", 0,
       1},
  };
  for (const auto& row : rows) {
    const HabitRow r = judge(row.fields);
    // The length of the expected text decides how many days are compared, so a row can be as short
    // as its case allows.
    EXPECT_EQ(tail(r.cells, std::strlen(row.cells)), row.cells) << row.what;
    EXPECT_EQ(r.streak, row.streak) << row.what;
    EXPECT_EQ(r.best, row.best) << row.what;
  }
}

TEST(HabitJudging, WeeklyWeeksFullAndOpen) {
  // Weekly 3 from 2025-06-02: the week of the 2nd done twice, of the 9th three times, this week open.
  const HabitRow r = judge(R"("created":"2025-06-02","plans":[)" + plan("2025-06-02", kWeekly3) +
                           R"(],"log":{"2025-06-02":1,"2025-06-04":1,"2025-06-09":1,"2025-06-10":1,"2025-06-11":1,
                              "2025-06-16":1})");
  // The 19 cells run from the 2nd to the 20th. In a past week that fell short, the undone days are
  // M; in a full week they are N, since nothing more was asked. The current week shows N for its
  // past days and O for today.
  EXPECT_EQ(tail(r.cells, 19), "DMDMMMMDDDNNNNDNNNO");
  // Two of three days leave the first week blank, the next is full, and the current one has no
  // mark yet because it can still be met.
  EXPECT_EQ(tail(r.weeks, 3), ".F.");
  EXPECT_EQ(r.streak, 1u) << "the open week does not break it";
  EXPECT_EQ(r.best, 1u);

  // Seven rests take every day out of the week. Its need drops to nothing, and without the rule
  // tested here zero done of zero needed could pass for a full week.
  const HabitRow rested = judge(R"("created":"2025-06-09","plans":[)" + plan("2025-06-09", kWeekly3) +
                                R"(],"rests":["2025-06-09","2025-06-10","2025-06-11","2025-06-12","2025-06-13",
                                   "2025-06-14","2025-06-15"])");
  EXPECT_EQ(tail(rested.weeks, 2), "..") << "a week of rests needs nothing and is never full";
  EXPECT_EQ(rested.streak, 0u);
}

// A streak is counted in the unit of the plan in force today, and days or weeks judged under the
// other unit do not carry over.
TEST(HabitJudging, APlanChangeSwitchesTheUnitAndEqualDaysTakeTheLaterPlan) {
  // Daily until the 15th, then weekly 1: the day streak before counts nothing in weeks.
  const HabitRow to_weekly =
      judge(R"("created":"2025-06-01","plans":[)" + plan("2025-06-01", kDaily) + "," +
            plan("2025-06-16", R"({"kind":"weekly","times":1})") +
            R"(],"log":{"2025-06-10":1,"2025-06-11":1,"2025-06-12":1,"2025-06-13":1,"2025-06-14":1,"2025-06-15":1,
               "2025-06-17":1})");
  EXPECT_EQ(to_weekly.schedule.kind, ScheduleKind::Weekly);
  // The 1 is the current week, met by the 17th. The six done days from the 10th to the 15th are
  // not turned into a week, nor do they show up in best.
  EXPECT_EQ(to_weekly.streak, 1u);
  EXPECT_EQ(to_weekly.best, 1u);
  // Even today is N and not O, because the one day this week asks for is already done.
  EXPECT_EQ(tail(to_weekly.cells, 11), "DDDDDDNDNNN") << "days before the change keep the daily rules";

  // Weekly until the 15th, then daily: the day streak starts after the weekly days.
  const HabitRow to_daily = judge(R"("created":"2025-06-09","plans":[)" + plan("2025-06-09", kWeekly3) + "," +
                                  plan("2025-06-16", kDaily) +
                                  R"(],"log":{"2025-06-09":1,"2025-06-10":1,"2025-06-11":1,"2025-06-19":1,
                                     "2025-06-20":1})");
  // The 9th to the 11th met a weekly plan and give no days to the streak. Under the daily plan the
  // 16th to the 18th are missed, which leaves the 19th and 20th.
  EXPECT_EQ(to_daily.streak, 2u);
  EXPECT_EQ(to_daily.best, 2u);

  // Both plans start on the same day, so the one stored later decides. This depends on tidying
  // keeping the stored order of equal days.
  const HabitRow equal = judge(R"("created":"2025-06-01","plans":[)" + plan("2025-06-01", kDaily, 2) + "," +
                               plan("2025-06-01", kDaily, 5) + "]");
  EXPECT_EQ(equal.target, 5);
}

TEST(HabitJudging, TheRateWeighsDaysBySeven) {
  // Weekly 3 over 30 active days, 12 done with today among them: 84 of 90.
  std::string log;
  // The first of these days, 2025-05-22, is also the first of the 30 days that end today, so the
  // window would give another rate if it were a day shorter.
  for (const char* d : {"2025-05-22", "2025-05-24", "2025-05-26", "2025-05-28", "2025-05-30", "2025-06-01",
                        "2025-06-03", "2025-06-05", "2025-06-08", "2025-06-11", "2025-06-15", "2025-06-20"})
    log += std::string(log.empty() ? "" : ",") + "\"" + d + "\":1";
  const HabitRow r = judge(R"("created":"2025-01-01","plans":[)" + plan("2025-01-01", kWeekly3) + R"(],"log":{)" +
                           log + "}");
  // Each done day weighs 7 and each active day asks for 3, the times per week, which keeps the sum
  // in whole numbers: 12 x 7 = 84 and 30 x 3 = 90. That is 93.3 percent, given as 93.
  EXPECT_EQ(r.rate, 93);
  EXPECT_EQ(r.total, 12u);
}

TEST(HabitJudging, DaysOutsideTheGridStillCount) {
  const HabitRow r = judge(R"("created":"2020-01-01","log":{"2019-01-01":1,"2021-01-01":1,"2021-01-02":1,
                              "2030-01-01":1,"2025-02-30":1,"2025-06-19":0})");
  // The count of 0 on the 19th is not a done day either, so four of the six entries remain.
  EXPECT_EQ(r.total, 4u) << "before the grid, before first and after today; not the unreadable key";
  // The two days are the 1st and 2nd of January 2021. They lie years before the first cell of the
  // grid, so best cannot be worked out from the cells alone.
  EXPECT_EQ(r.best, 2u) << "within 1830 days of today";
  EXPECT_EQ(r.created, "2020-01-01");
}

// The names and order of the keys are fixed here, so a renamed or moved field fails even when its
// value is right.
TEST(HabitJudging, TheViewAndItsKeys) {
  HabitBook book;
  book.habits = {habit(R"("id":9,"name":"Read <b>","colour":"#aabbcc","reminder":480,"created":"2025-06-20",
                          "archived":"2025-06-20","plans":[{"from":"2025-06-20","schedule":{"kind":"days","mask":96},"target":0}])")};
  book.craft.shelf = {FinishedPortrait{3, "Cat", {{"a"}, {"#000000"}}, "2025-01-01", "2025-02-01"}};
  const HabitsView view = judge_habits(book, on("2025-06-20"), Weekday::Monday);
  const Json j = Json::parse(serialize_habits_view(view));
  // The text and the JSON value are two ways out of the same view, and they must not drift apart.
  EXPECT_EQ(j, habits_view_to_json(view));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"today", "weekStart", "habits", "portrait", "shelf"}));
  keys.clear();
  // The habit is archived and still has its place in the view, unlike in the rows due today.
  for (const auto& [k, v] : j["habits"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "icon", "colour", "unit", "reminder", "created", "archived",
                                            "schedule", "target", "from", "cells", "counts", "weeks", "streak", "best",
                                            "todayCount", "todayDone", "weekDone", "weekNeed", "rate", "total"}));
  EXPECT_EQ(j["habits"][0]["name"], "Read <b>");
  // Mask 96 is 32 + 64, the bits for Saturday and Sunday. As in the file, the schedule carries
  // only the field its kind uses.
  EXPECT_EQ(j["habits"][0]["schedule"], Json::parse(R"({"kind":"days","mask":96})"));
  EXPECT_EQ(j["habits"][0]["target"], 1) << "a stored 0 shows as 1";
  EXPECT_TRUE(j["portrait"].is_null());
  EXPECT_EQ(j["shelf"], Json::parse(R"([{"id":3,"petName":"Cat","pattern":{"rows":["a"],"palette":["#000000"]},
                                        "started":"2025-01-01","finished":"2025-02-01"}])"));
  // An empty book is compared as text, which fixes the compact form: no spaces, and null for a
  // missing portrait where the lists are empty.
  EXPECT_EQ(serialize_habits_view(judge_habits(HabitBook{}, on("2025-06-20"), Weekday::Monday)),
            R"({"today":"2025-06-20","weekStart":0,"habits":[],"portrait":null,"shelf":[]})");
}

TEST(HabitBeads, PlacedBeadsAreCappedAtThePattern) {
  // A dot is an empty place. The rows hold 2, 0 and 2 beads; é takes two bytes in UTF-8, so
  // counting bytes would give 5.
  EXPECT_EQ(count_beads({"a.b", "..", "é.z"}), 4u) << "characters, not bytes";
  Portrait p;
  p.pattern.rows = {"aaaa", "a..a"};
  p.started = "2025-06-18";
  std::vector<Habit> habits = {habit(R"("created":"2025-06-01","log":{"2025-06-17":1,"2025-06-18":1,"2025-06-20":1,
                                        "2025-06-21":1})"),
                               habit(R"("archived":"2025-06-19","created":"2025-06-01","log":{"2025-06-19":1})")};
  p.per = 1;
  // The first habit adds the 18th and 20th, since the 17th is before the start and the 21st after
  // today. The archived one adds the 19th, so beads earned before archiving are not taken back.
  EXPECT_EQ(count_placed_beads(habits, p, on("2025-06-20")), 3u) << "three days done since it began";
  p.per = 65535;
  habits = std::vector<Habit>(48, habits[0]);
  // Now 48 habits with two days each would place 48 x 2 x 65535 beads, about 6.3 million, in a
  // pattern that has room for six.
  EXPECT_EQ(count_placed_beads(habits, p, on("2025-06-20")), 6u) << "never more than the pattern holds";
  p.started = "no day";
  p.per = 1;
  EXPECT_EQ(count_placed_beads(habits, p, on("2025-06-20")), 6u) << "an unreadable start counts from today";
  // The cap hides the start day in the check above, so a single habit is used here: only the 20th
  // counts, giving 1 where a start on the 18th would give 2.
  EXPECT_EQ(count_placed_beads({habits[0]}, p, on("2025-06-20")), 1u);

  HabitBook book;
  book.habits = {habits[0]};
  book.craft.portrait = p;
  // The view must show the same numbers that the two counting functions give for this pattern.
  const HabitsView view = judge_habits(book, on("2025-06-20"), Weekday::Monday);
  ASSERT_TRUE(view.portrait);
  EXPECT_EQ(view.portrait->total, 6u);
  EXPECT_EQ(view.portrait->placed, 1u);
}

TEST(HabitCheckIn, TheOutcomeOfOneAndOfAll) {
  // The id has to belong to a habit in the list, otherwise there is no outcome to report.
  EXPECT_EQ(check_in_outcome({}, 1, on("2025-06-20"), Weekday::Monday), std::nullopt);
  const Habit done = habit(R"("id":1,"created":"2025-06-19","log":{"2025-06-19":1,"2025-06-20":1})");
  const Habit open = habit(R"("id":2,"created":"2025-06-19")");
  const Habit rested = habit(R"("id":3,"created":"2025-06-19","rests":["2025-06-20"])");
  const Habit weekly_met = habit(R"("id":4,"created":"2025-06-16","plans":[)" + plan("2025-06-16", kWeekly3) +
                                 R"(],"log":{"2025-06-16":1,"2025-06-17":1,"2025-06-18":1})");
  // This is a copy of the open habit, so it would hold back all_done below if archived habits were
  // not passed over.
  Habit archived = open;
  archived.id = 5;
  archived.archived = "2025-06-20";

  const auto one = check_in_outcome({done, open}, 1, on("2025-06-20"), Weekday::Monday);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (CheckInOutcome{2, true, false, false})) << "habit 2 is still open";
  // Only the first habit is done today. The second rests, the third already has its three days
  // this week, and the fourth is archived, so none of them still asks for anything.
  EXPECT_TRUE(check_in_outcome({done, rested, weekly_met, archived}, 1, on("2025-06-20"), Weekday::Monday)->all_done);
  EXPECT_TRUE(check_in_outcome({weekly_met}, 4, on("2025-06-20"), Weekday::Monday)->weekly);
  // Having nothing left open is not enough: at least one habit must have reached its target today.
  EXPECT_FALSE(check_in_outcome({weekly_met}, 4, on("2025-06-20"), Weekday::Monday)->all_done)
      << "none reached today's target";
  EXPECT_FALSE(check_in_outcome({archived}, 5, on("2025-06-20"), Weekday::Monday)->all_done);
}

// Stored position decides here and not the start day: the first habit ends with a daily plan from
// January, although its weekly plan from June is newer, and so adds 7.
TEST(HabitCheckIn, WeeklyCheckInsByTheLastStoredPlan) {
  std::vector<Habit> habits = {
      habit(R"("plans":[)" + plan("2025-06-01", kWeekly3) + "," + plan("2025-01-01", kDaily) + "]"),
      habit(R"("plans":[)" + plan("2025-06-01", R"({"kind":"days","mask":224})") + "]"),
      habit(R"("plans":[)" + plan("2025-06-01", kWeekly3) + R"(],"archived":"2025-06-01")"),
      habit(""),
  };
  // Mask 224 is 128 + 64 + 32, and the highest bit stands for no weekday, so 2 days are left. The
  // archived habit and the one without a plan add nothing.
  EXPECT_EQ(weekly_check_ins(habits), 9u) << "7 for daily, 2 for Saturday and Sunday";
}

// Blanks around a colour are dropped, letters become small and three digits are doubled, so #ABC
// turns into #aabbcc. The hash sign is required, and lengths other than three or six digits are
// refused.
TEST(HabitColours, NormalizedOrRefused) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } rows[] = {
      {" #ABC\t", "#aabbcc"}, {"#A1B2C3", "#a1b2c3"}, {"ABC", std::nullopt},
      {"#ABCD", std::nullopt}, {"#12345G", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(normalize_colour(row.in), row.out) << row.in;
  EXPECT_EQ(normalize_palette({"#fff", " #000000 "}), (std::vector<std::string>{"#ffffff", "#000000"}));
  // A palette is taken whole or not at all. Dropping only the bad colour would shift the ones
  // after it.
  EXPECT_EQ(normalize_palette({"#fff", "red"}), std::nullopt);
}

}  // namespace
}  // namespace tumbleden::habits
