// settings.json's reader: never a crash, and whatever it accepts is written so that it reads back
// the same, before and after update_settings brings it into range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings.hpp"

using namespace tumbleden;

namespace {
void reads_back(const Settings& s) {
  Result<std::string> pretty = json::to_pretty(settings_to_json(s));
  if (!pretty) __builtin_trap();
  Result<Settings> again = deserialize_settings(*pretty);
  if (!again || !(*again == s)) __builtin_trap();
  Result<Settings> compact = deserialize_settings(serialize_settings(s));
  if (!compact || !(*compact == s)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Settings> s = deserialize_settings(text);
  if (is_valid_settings_json(text) != s.ok()) __builtin_trap();
  if (!s) return 0;
  reads_back(*s);
  normalize_settings(*s);
  reads_back(*s);
  return 0;
}
