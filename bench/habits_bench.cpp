// The habits: judging a full book, writing its view, the rows due today that the buddy thread asks for
// every second, and reading a habits.json far larger than any the program writes.
#include <cstdio>
#include <string>

#include "base/day_key.hpp"
#include "figures.hpp"
#include "habits/actions.hpp"
#include "habits/judge.hpp"

using namespace tumbleden;
using namespace tumbleden::habits;
using namespace std::chrono;

namespace {

const Date kToday = Date{year{2025} / June / day{20}};

// `count` habits, each logged on most of the `days` days up to today, with a few rests and plan changes.
HabitBook book_of(int count, int days_logged, bool weekly_some) {
  HabitBook b;
  for (int i = 0; i < count; ++i) {
    Habit h;
    h.id = static_cast<std::uint32_t>(i);
    h.name = "Habit number " + std::to_string(i);
    h.icon = "book";
    h.colour = "#aabbcc";
    h.created = format_day_key(year_month_day{kToday - days{days_logged}});
    h.plans.push_back({h.created, Schedule{}, 1});
    h.plans.push_back({format_day_key(year_month_day{kToday - days{400}}), Schedule{ScheduleKind::Days, 31, 0}, 2});
    if (weekly_some && i % 3 == 0)
      h.plans.push_back({format_day_key(year_month_day{kToday - days{90}}), Schedule{ScheduleKind::Weekly, 0, 3}, 1});
    for (int d = days_logged - 1; d >= 0; --d) {  // oldest first, as the log keeps them
      const Date on = kToday - days{d};
      if (d % 11 == 5)
        h.rests.push_back(on);
      else if (d % 7 != 3)
        h.log.push_back({on, static_cast<std::uint16_t>(1 + d % 3)});
    }
    b.habits.push_back(std::move(h));
  }
  b.seen = "2025-06-20";
  return b;
}

}  // namespace

int main() {
  const HabitBook full = book_of(48, 1830, true);
  HabitsView view;
  const bench::Figures judge = bench::time_calls(200, [&] { view = judge_habits(full, kToday, Weekday::Monday); });
  std::printf("judge_habits, 48 habits with 1830 days of log: median %.0f us, p99 %.0f us\n", judge.median, judge.p99);

  std::string text;
  const bench::Figures write = bench::time_calls(200, [&] { text = serialize_habits_view(view); });
  std::printf("serialize_habits_view of it (%zu bytes): median %.0f us, p99 %.0f us\n", text.size(), write.median,
              write.p99);

  // A check-in from the page on 12 habits of five years: the action, the text handed to the saver
  // and the judging, all under the habits lock on the main thread.
  HabitBook kept = book_of(12, 1830, true);
  std::uint16_t count = 0;
  std::size_t written = 0;
  const bench::Figures action = bench::time_calls(200, [&] {
    count = count == 0 ? 1 : 0;
    (void)run_habit_action(kept, SetDay{5, "2025-06-20", count}, kToday, Weekday::Monday, true);
    written += write_habit_book_pretty(kept)->size();
    view = judge_habits(kept, kToday, Weekday::Monday);
  });
  std::printf("habit_action set on 12 habits with 1830 days (action, habits.json text, judging): median %.0f us, p99 %.0f us\n",
              action.median, action.p99);
  const bench::Figures set_only = bench::time_calls(200, [&] {
    count = count == 0 ? 1 : 0;
    (void)run_habit_action(kept, SetDay{5, "2025-06-20", count}, kToday, Weekday::Monday, true);
  });
  const bench::Figures text_only = bench::time_calls(200, [&] { written += write_habit_book_pretty(kept)->size(); });
  std::printf("  of it: the action %.0f us, habits.json's text %.0f us (median)\n", set_only.median, text_only.median);

  const HabitBook twelve = book_of(12, 400, true);
  std::size_t rows = 0;
  const bench::Figures due =
      bench::time_calls(5000, [&] { rows += list_habits_due_today(twelve, Weekday::Monday, "2025-06-20").size(); });
  std::printf("list_habits_due_today, 12 habits: median %.1f us, p99 %.1f us\n", due.median, due.p99);

  const std::string file = *write_habit_book_pretty(full);
  std::size_t read_habits = 0;
  const bench::Figures read = bench::time_calls(10, [&] { read_habits += parse_habits_file(file)->habits.size(); });
  std::printf("read habits.json of 48 habits with 1830 days (%zu bytes): median %.0f us, p99 %.0f us\n", file.size(),
              read.median, read.p99);

  // 48 habits with 100 000 log days each, as only a hand-made file could hold: read and tidied.
  HabitBook huge = book_of(48, 100000, false);
  for (Habit& h : huge.habits) h.rests.clear();
  const std::string huge_file = *write_habit_book_pretty(huge);
  huge = {};
  const bench::Figures load = bench::time_calls(1, [&] {
    Result<HabitBook> b = parse_habits_file(huge_file);
    tidy_habit_book(*b, year_month_day{kToday});
    read_habits += b->habits.size();
  });
  std::printf("read and tidy 48 habits with 100000 log days (%zu MB): %.0f ms\n", huge_file.size() >> 20,
              load.median / 1000);
  return read_habits == 0 ? 1 : 0;
}
