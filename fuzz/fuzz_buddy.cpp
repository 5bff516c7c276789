// buddy.json as found on disk: any bytes either read as a book or are refused with a reason; only
// strict JSON reads; a book that reads is written as the shared writer writes its tree, reads back
// equal, and is written again to the same bytes; what waits and the Today figures of any book, under
// settings at their limits and clocks at the ends of the day, are worked out and written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buddy/book.hpp"
#include "buddy/day.hpp"
#include "buddy/nudge.hpp"
#include "buddy/today.hpp"
#include "settings/settings.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

using namespace tumbleden;

namespace {

std::vector<Settings> hostile_settings() {
  Settings wide;
  wide.water = {true, 0, 4294967295u, 0, 4294967295u, WaterUnit::Glasses, 1320, 360};
  wide.morning = {true, 65535, std::vector<std::string>(8, std::string(60, 'x'))};
  wide.evening = {true, 1439, {"<b>a</b>", "\u202e"}};
  wide.breaks = {true, 0};
  wide.focus = {0, 0, 65535, 255};
  Settings every = wide;
  every.water = {true, 65535, 1, 1, 0, WaterUnit::System, 600, 600};
  every.breaks = {true, 65535};
  return {Settings{}, wide, every};
}

std::vector<habits::HabitDue> hostile_habits() {
  habits::HabitDue h;
  h.id = 7;
  h.name = "<i>Read</i>\u200f";
  h.reminder = 65535;
  h.count = 65535;
  h.target = 65535;
  h.due = true;
  habits::HabitDue one = h;
  one.id = 8;
  one.target = 1;
  one.count = 0;
  one.reminder = 0;
  return {h, one};
}

// The list holds 2 to 4 buttons a nudge and reads as JSON; the Today view counts the same list.
void check_what_waits(const buddy::BuddyBook& book) {
  static const std::vector<Settings> settings = hostile_settings();
  static const std::vector<habits::HabitDue> habits = hostile_habits();
  const buddy::ClockSnapshot clocks[] = {{"2026-03-10", 0, 0, 0},
                                         {"2026-03-10", 1773136800, 1773136800000, 239},
                                         {"2026-03-10", 18446744073709551615ull, 18446744073709551615ull, 1439}};
  for (const Settings& s : settings)
    for (const buddy::ClockSnapshot& clock : clocks)
      for (bool away : {false, true}) {
        const std::vector<buddy::Nudge> nudges = buddy::collect_nudges(book, s, clock, LocaleFacts{}, away, habits);
        for (const buddy::Nudge& n : nudges) {
          if (n.buttons.size() < 2 || n.buttons.size() > 4) __builtin_trap();
          if (!json::to_compact(buddy::write_nudge(n))) __builtin_trap();
        }
        const buddy::BuddyToday today = buddy::build_buddy_today(book, s, clock, LocaleFacts{}, away, habits);
        if (today.waiting != nudges.size()) __builtin_trap();
      }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<buddy::BuddyBook> book = buddy::parse_buddy_file(bytes);
  if (!book) {
    if (book.error().find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }
  json::ParseOptions options;
  options.repeats_replace_in = {{"habitSnooze"}};
  if (!json::parse_strict(bytes, options)) __builtin_trap();
  Result<std::string> once = buddy::serialize_buddy_book(*book);
  if (!once) __builtin_trap();
  Result<json::Json> tree = json::parse_strict(*once);
  Result<std::string> shared = tree ? json::to_pretty(*tree) : Result<std::string>(make_error(""));
  if (!shared || *shared != *once) __builtin_trap();
  Result<buddy::BuddyBook> back = buddy::parse_buddy_file(*once);
  if (!back || !(*back == *book)) __builtin_trap();
  Result<std::string> twice = buddy::serialize_buddy_book(*back);
  if (!twice || *twice != *once) __builtin_trap();
  check_what_waits(*back);
  // Moving the book with the clock never breaks it: what it becomes is still written and read.
  const Settings settings;
  buddy::roll_buddy_day(*back, settings, {"2026-03-10", 1773136800, 1773136800000, 600}, 1773136800);
  buddy::advance_buddy_book(*back, settings, 1773136800, 200);
  Result<std::string> moved = buddy::serialize_buddy_book(*back);
  if (!moved || !buddy::is_valid_buddy_json(*moved)) __builtin_trap();
  return 0;
}
