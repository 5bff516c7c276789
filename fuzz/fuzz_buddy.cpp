// buddy.json as found on disk: any bytes either read as a book or are refused with a reason; only
// strict JSON reads; a book that reads is written as the shared writer writes its tree, reads back
// equal, and is written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buddy/book.hpp"
#include "buddy/day.hpp"
#include "settings/settings.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

using namespace tumbleden;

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
  // Moving the book with the clock never breaks it: what it becomes is still written and read.
  const Settings settings;
  buddy::roll_buddy_day(*back, settings, {"2026-03-10", 1773136800, 1773136800000, 600}, 1773136800);
  buddy::advance_buddy_book(*back, settings, 1773136800, 200);
  Result<std::string> moved = buddy::serialize_buddy_book(*back);
  if (!moved || !buddy::is_valid_buddy_json(*moved)) __builtin_trap();
  return 0;
}
