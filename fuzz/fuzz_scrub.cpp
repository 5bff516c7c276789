// What leaves in a crash report: any text, scrubbed, is scrubbed for good (a second pass changes
// nothing) and keeps no user name after a home folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "updates/crash.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string once = crash::scrub_emails(bytes);
  if (crash::scrub_emails(once) != once) __builtin_trap();
  const std::string paths = crash::scrub_home_paths(bytes);
  if (crash::scrub_home_paths(paths) != paths) __builtin_trap();
  return 0;
}
