// game.json's reader: never a crash, and whatever it accepts is written so that it reads back as the
// same record, written again byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quest/game.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<game::GameState> g = game::parse_game_file(text);
  if (!g) return 0;
  Result<std::string> bytes = game::serialize_game(*g);
  if (!bytes) return 0;  // text that is not UTF-8 cannot be written; the saver refuses it
  Result<game::GameState> again = game::parse_game_file(*bytes);
  if (!again || !again->same_record(*g)) __builtin_trap();
  Result<std::string> twice = game::serialize_game(*again);
  if (!twice || *twice != *bytes) __builtin_trap();
  return 0;
}
