// The strict reader against the well-formedness check and against our own writer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  bool well_formed = json::is_well_formed(text);
  Result<json::Json> strict = json::parse_strict(text);

  if (!strict) {
    // The check builds nothing and allows repeated keys; that is the only thing the two may disagree on.
    if (well_formed && strict.error().find("duplicate field") == std::string::npos) __builtin_trap();
    return 0;
  }
  if (!well_formed) __builtin_trap();

  // Tolerating repeated keys in array elements changes nothing when there are none.
  std::vector<json::DuplicateInElement> dups;
  Result<json::Json> lenient = json::parse_strict(text, {json::kMaxDepth, &dups});
  if (!lenient || !dups.empty() || *lenient != *strict) __builtin_trap();

  // What we write must read back as the same value: state files are saved in this form.
  Result<std::string> pretty = json::to_pretty(*strict);
  if (!pretty) __builtin_trap();
  Result<json::Json> again = json::parse_strict(*pretty);
  if (!again || *again != *strict) __builtin_trap();
  if (!json::is_well_formed(*pretty)) __builtin_trap();
  return 0;
}
