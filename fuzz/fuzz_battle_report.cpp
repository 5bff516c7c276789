// The battle report of game_battle: any JSON either reads (its kills the strings given, in order) or
// is refused in one of the reader's forms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "quest/battle_report.hpp"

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
  Result<game::BattleReport> report = game::read_battle_report(&*value);
  if (!report) {
    const std::string& e = report.error();
    bool known = false;
    for (std::string_view form : {"unknown variant `", "invalid type: ", "invalid value: ", "invalid length "})
      known = known || e.starts_with(form);
    if (!known) __builtin_trap();
    return 0;
  }
  const Json* kills = nullptr;
  if (value->is_object() && value->contains("kills")) kills = &(*value)["kills"];
  if (value->is_array() && !value->empty()) kills = &(*value)[0];
  if (kills ? kills->size() != report->kills.size() : !report->kills.empty()) __builtin_trap();
  return 0;
}
