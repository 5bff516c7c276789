// The game action message as the Quest tab sends it, mine orders inside: any JSON either reads as one
// of the 26 kinds, whose written form reads back equal and names the same tag, or is refused in one
// of the reader's forms. An array is a list of messages. Each message that reads then runs on a small
// game: nothing crashes, and a refusal leaves the saved form as it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "commands/game.hpp"
#include "quest/action.hpp"
#include "quest/game.hpp"

using namespace tumbleden;
using json::Json;

namespace {

bool in_readers_words(const std::string& error) {
  for (std::string_view form : {"missing field `", "unknown variant `", "invalid type: ", "invalid value: "})
    if (error.starts_with(form)) return true;
  return false;
}

// A game with something of everything the arms look at: features open, gold and ore, a bag with a
// locked item, a library hero and a stranded one with gear and stones, a pouch.
game::GameState fixture() {
  game::GameState g = game::default_game_state();
  g.salt = 3;
  g.xp = 20000;
  g.record = 12;
  g.cleared = 5;
  g.ore = 40;
  for (std::uint32_t id = 1; id <= 6; ++id) {
    game::Item item;
    item.id = id;
    item.slot = static_cast<game::Slot>(id % 8);
    item.rarity = static_cast<game::Rarity>(id % 5);
    item.plus = static_cast<std::uint8_t>(id * 2);
    item.locked = id == 2;
    g.bag.push_back(item);
  }
  g.heroes["a"].gear[game::Slot::ring] = g.bag.back();
  g.heroes["a"].gear[game::Slot::ring]->id = 7;
  g.heroes["gone"].stones = {1, 0, 2, 0, 4, 0, 0};
  g.heroes["gone"].gear[game::Slot::weapon] = g.bag.front();
  g.heroes["gone"].gear[game::Slot::weapon]->id = 8;
  g.stones[0][0] = 5;
  g.next_item = 9;
  return g;
}

void run_on_fixture(const game::GameAction& action) {
  const commands::GameArm& arm = commands::game_rules().arms[action.index()];
  if (!arm) return;
  static const game::GameState start = fixture();
  static const Result<std::string> saved = game::serialize_game(start);
  game::GameState g = start;
  commands::ArmFacts facts;
  facts.library_keys = {"a", "b"};
  game::ActionResult result;
  // A refused mine order keeps the catch-up it made first; every other kind leaves the game as it was.
  const bool mine = std::holds_alternative<game::action::Mine>(action);
  if (arm(g, action, facts, result) || mine) return;
  const Result<std::string> now = game::serialize_game(g);
  if (!saved || !now || *now != *saved) __builtin_trap();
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
    run_on_fixture(*action);
  }
  return 0;
}
