// The argument of sysmon_sample: any JSON reads as one of the five kinds or fails with a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "sysmon/sample.hpp"

using namespace tumbleden;
using namespace tumbleden::sysmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<json::Json> value = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  Result<ProcessKind> kind = read_arg(*value, ArgTag<ProcessKind>{});
  if (kind) {
    if (static_cast<int>(*kind) >= kProcessKinds) __builtin_trap();
    if (!value->is_string() && !value->is_object()) __builtin_trap();
  } else if (kind.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
