// The game action message as the Quest tab sends it, mine orders inside: any JSON either reads as one
// of the 26 kinds, whose written form reads back equal and names the same tag, or is refused in one
// of the reader's forms. An array is a list of messages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "quest/action.hpp"

using namespace tumbleden;
using json::Json;

namespace {

bool in_readers_words(const std::string& error) {
  for (std::string_view form : {"missing field `", "unknown variant `", "invalid type: ", "invalid value: "})
    if (error.starts_with(form)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<Json> value = json::parse_strict(bytes);
  if (!value) return 0;
  std::vector<Json> messages;
  if (value->is_array())
    messages.assign(value->begin(), value->end());
  else
    messages.push_back(*value);
  for (const Json& message : messages) {
    Result<game::GameAction> action = game::read_game_action(message);
    if (!action) {
      if (!in_readers_words(action.error())) __builtin_trap();
      continue;
    }
    if (!message.is_object() || message["type"] != std::string(game::tag_of(*action))) __builtin_trap();
    Result<game::GameAction> again = game::read_game_action(game::write_game_action(*action));
    if (!again || !(*again == *action)) __builtin_trap();
    (void)game::named_keys(*action);
  }
  return 0;
}
