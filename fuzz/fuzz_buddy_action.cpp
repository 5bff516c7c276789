// The buddy action message as pages send it: any JSON either reads as one of the 40 kinds, whose
// written form reads back equal and names the same tag, or is refused; applying what reads never
// breaks the book.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buddy/action.hpp"
#include "base/log.hpp"

using namespace tumbleden;
using json::Json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<Json> value = json::parse_strict(bytes);
  if (!value) return 0;
  Result<buddy::BuddyAction> action = buddy::read_buddy_action(*value);
  if (!action) {
    if (action.error().empty()) __builtin_trap();
    return 0;
  }
  if (!value->is_object() || !value->contains("type")) __builtin_trap();
  const Json written = buddy::write_buddy_action(*action);
  if (written["type"] != (*value)["type"]) __builtin_trap();
  Result<buddy::BuddyAction> again = buddy::read_buddy_action(written);
  if (!again || !(*again == *action)) __builtin_trap();
  buddy::BuddyBook book;
  const buddy::ClockSnapshot clock{"2026-03-10", 1000, 1000000, 600};
  Result<void> done = buddy::apply_buddy_action(book, *action, clock);
  if (!done && !(book == buddy::BuddyBook{})) __builtin_trap();  // a refusal changes nothing
  // What is stored can be written and reads back as it stands.
  if (done) {
    Result<std::string> text = buddy::serialize_buddy_book(book);
    if (!text) __builtin_trap();
    Result<buddy::BuddyBook> back = buddy::parse_buddy_file(*text);
    if (!back || !(*back == book)) __builtin_trap();
  }
  if (done) {
    // A second, equal action lands beside the first with a new id.
    if (!buddy::apply_buddy_action(book, *action, clock)) __builtin_trap();
  }
  return 0;
}
