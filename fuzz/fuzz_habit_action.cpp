// The habit action message and the editor's draft as pages send them: any JSON either reads or is
// refused; what reads runs on a small book, which afterwards still writes, reads back equal and
// judges, and a refused change leaves it as it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "habits/actions.hpp"
#include "habits/judge.hpp"

using namespace tumbleden;
using namespace tumbleden::habits;

namespace {

// Three habits cover different states: a daily one with logs and a rest day, an archived weekly
// one, and one whose id equals nextId at 4294967295, the largest 32-bit value, so adding a habit
// starts with the counter at its end.
HabitBook fixture() {
  Result<HabitBook> b = parse_habits_file(R"({"habits":[
      {"id":1,"name":"Read","created":"2025-06-01","plans":[{"from":"2025-06-01","schedule":{"kind":"daily"},"target":1}],
       "log":{"2025-06-18":1,"2025-06-19":2},"rests":["2025-06-17"]},
      {"id":2,"name":"Run","created":"2025-06-01","archived":"2025-06-10",
       "plans":[{"from":"2025-06-01","schedule":{"kind":"weekly","times":3},"target":2}]},
      {"id":4294967295,"name":"Top","created":"2025-06-01",
       "plans":[{"from":"2025-06-01","schedule":{"kind":"days","mask":31},"target":3}]}],
      "nextId":4294967295,"seen":"2025-06-20",
      "craft":{"portrait":{"id":3,"petKey":"l_cat","petName":"Cat","pattern":{"rows":["aaaa","aaaa","aaaa","aaaa"],
               "palette":["#000000"]},"per":8,"started":"2025-06-18"},"shelf":[],"nextId":4}})");
  // Text the parser refuses must stop the run here, since the next line dereferences the result.
  if (!b) __builtin_trap();
  return *b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<json::Json> value = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  // Parsed once, then copied for each input, so no run sees another's changes.
  static const HabitBook kBook = fixture();
  // Fixed to the fixture's "seen" day, so an input gives the same outcome whatever the real date.
  const Date today{std::chrono::year_month_day{std::chrono::year{2025} / 6 / 20}};
  HabitBook book = kBook;
  bool ran = false;
  // Both readers get the same value; if both accept it, the draft is saved onto the book the
  // action left.
  if (Result<HabitAction> action = read_habit_action(*value)) {
    if (!run_habit_action(book, *action, today, Weekday::Monday, true) && !(book == kBook)) __builtin_trap();
    ran = true;
  }
  if (Result<HabitDraft> draft = read_habit_draft(*value)) {
    // The action may already have changed the book, so a refused draft is compared with this copy,
    // not with kBook.
    const HabitBook before = book;
    if (!save_habit_draft(book, *draft, today) && !(book == before)) __builtin_trap();
    ran = true;
  }
  // With neither read, the book is still the plain fixture and the checks below would test nothing
  // from the input.
  if (!ran) return 0;
  Result<std::string> text = write_habit_book_pretty(book);
  if (!text) __builtin_trap();
  Result<HabitBook> back = parse_habits_file(*text);
  if (!back || !(*back == book)) __builtin_trap();
  (void)serialize_habits_view(judge_habits(book, today, Weekday::Monday));
  return 0;
}
