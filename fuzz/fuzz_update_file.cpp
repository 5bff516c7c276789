// update.json as found on disk: any bytes read as a book or are refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "updates/update.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<Book> book = parse_update_file(bytes);
  if (book) (void)settle_update_news(*book, "1.0.0", false);
  return 0;
}
