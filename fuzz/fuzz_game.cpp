// game.json's reader: never a crash, only strict JSON read, and whatever it accepts is written as the
// shared writer writes its tree, so that it reads back as the same record, written again byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "quest/game.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<game::GameState> g = game::parse_game_file(text);
  // A refusal names its fault; "invalid JSON" alone would mean the two readers disagree on the text.
  if (!g) {
    if (g.error() == "invalid JSON") __builtin_trap();
    return 0;
  }
  if (!json::parse_strict(text)) __builtin_trap();
  Result<std::string> bytes = game::serialize_game(*g);
  if (!bytes) return 0;  // text that is not UTF-8 cannot be written; the saver refuses it
  Result<json::Json> tree = json::parse_strict(*bytes);
  Result<std::string> shared = tree ? json::to_pretty(*tree) : Result<std::string>(make_error(""));
  if (!shared || *shared != *bytes) __builtin_trap();
  Result<game::GameState> again = game::parse_game_file(*bytes);
  if (!again || !again->same_record(*g)) __builtin_trap();
  Result<std::string> twice = game::serialize_game(*again);
  if (!twice || *twice != *bytes) __builtin_trap();
  return 0;
}
