// habits.json as found on disk: any bytes either read as a book or are refused; a book that reads is
// tidied, written, and reads back equal; then it is judged and listed for a fixed today.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/day_key.hpp"
#include "base/log.hpp"
#include "habits/judge.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<habits::HabitBook> book = habits::parse_habits_file(bytes);
  if (!book) return 0;
  const auto clock_day = "2025-06-20";
  const std::chrono::year_month_day today = habits::habits_today(book->seen, clock_day);
  habits::tidy_habit_book(*book, today);
  Result<std::string> text = habits::write_habit_book_pretty(*book);
  if (!text) __builtin_trap();
  Result<habits::HabitBook> back = habits::parse_habits_file(*text);
  if (!back || !(*back == *book)) __builtin_trap();
  const habits::HabitsView view = habits::judge_habits(*back, habits::Date{today}, Weekday::Sunday);
  if (view.habits.size() != back->habits.size()) __builtin_trap();
  for (const habits::HabitRow& row : view.habits)
    if (row.cells.size() != row.counts.size() || row.weeks.size() != 53 || row.rate > 100 || row.target == 0)
      __builtin_trap();
  if (!json::parse_strict(habits::serialize_habits_view(view)).ok()) __builtin_trap();
  (void)habits::list_habits_due_today(*back, Weekday::Monday, clock_day);
  return 0;
}
