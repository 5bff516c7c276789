// Sensor labels as chips name them: any bytes fall into one group or are dropped, the same way each
// time, and the label the page gets is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/encoding.hpp"
#include "sysmon/parse.hpp"

using namespace tumbleden;
using namespace tumbleden::sysmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view label(reinterpret_cast<const char*>(data), size);
  std::optional<SensorGroup> group = classify_sensor(label);
  if (group && static_cast<int>(*group) > static_cast<int>(SensorGroup::Other)) __builtin_trap();
  const std::string text = lossy_utf8(label);
  if (lossy_utf8(text) != text) __builtin_trap();
  if (classify_sensor(label) != group) __builtin_trap();
  return 0;
}
