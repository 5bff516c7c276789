// care.json's reader: never a crash, and whatever it accepts is written so that it reads back the
// same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quest/care.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<CareBook> book = parse_care_file(text);
  if (!book) return 0;
  Result<std::string> pretty = json::to_pretty(write_care_file(*book));
  if (!pretty) __builtin_trap();
  Result<CareBook> again = parse_care_file(*pretty);
  if (!again || !(*again == *book)) __builtin_trap();
  return 0;
}
