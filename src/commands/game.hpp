#pragma once
// The Quest tab's commands on the heroes and the roster: each changes the game under its lock, then
// saves at once, tells the manager and answers the fresh game view; a refusal changes nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "pages/command.hpp"
#include "quest/action.hpp"
#include "quest/app.hpp"
#include "quest/bounty.hpp"
#include "quest/results.hpp"
#include "shell/app.hpp"

namespace tumbleden {
struct AppState;
}

namespace tumbleden::commands {

// The board's and shop's upkeep for now (saved and told when it changed anything), then the view.
Result<json::Json> game_view(shell::App& app, AppState& state);
// count 4294967295: every level the gold covers. The pet cheers "LV UP!".
Result<json::Json> game_level_up(shell::App& app, AppState& state, const std::string& key, std::uint32_t count);
Result<json::Json> game_train(shell::App& app, AppState& state, const std::string& key, std::uint32_t stat);
// The pet cheers "EVOLVED!".
Result<json::Json> game_evolve(shell::App& app, AppState& state, const std::string& key);
// The pet's windows get the hat.
Result<json::Json> game_equip(shell::App& app, AppState& state, const std::string& key,
                              const std::optional<std::string>& hat);
// The first three library pets among the keys, each once.
Result<json::Json> game_set_party(shell::App& app, AppState& state, const std::vector<std::string>& keys);
// Whether the Quest tab is looked at; clears the away report, and banks the coins while looking.
Result<json::Json> game_seen(shell::App& app, AppState& state, bool looking);

// What an arm is told besides the game, taken before the game lock.
struct ArmFacts {
  std::vector<std::string> library_keys;  // reclaimGear only: the library's keys, sorted
  game::KeyMap<game::HeroClass> classes;  // mine only: every pet's class
  bool looking = false;                   // mine only: the Quest tab is looked at
  std::uint64_t now = 0;                  // the Unix seconds the action started at, under the game lock
};
// One kind's work on the locked game: it checks before it changes anything and refuses with a
// sentence, or changes the game and fills its keys of the result.
using GameArm =
    std::function<Result<void>(game::GameState&, const game::GameAction&, const ArmFacts&, game::ActionResult&)>;
struct GameRules {
  // The arm of each kind, by the kind's place; an empty one is a kind this version does not carry out.
  std::array<GameArm, std::variant_size_v<game::GameAction>> arms;
  // The board's and shop's upkeep.
  std::function<bool(game::GameState&, std::uint64_t)> upkeep = game::refresh_board_and_shop;
};
const GameRules& game_rules();
// The arms of the bag and gear kinds, the talent kinds, the stone kinds, and of merge, setReserve
// and setFx.
void add_gear_arms(GameRules& rules);
void add_talent_arms(GameRules& rules);
void add_stone_arms(GameRules& rules);
void add_roster_arms(GameRules& rules);
// The arms of the bounty board, its chests, the shop and the potions.
void add_board_arms(GameRules& rules);

// One game action in the frame every kind shares: the pets it names must be in the library, the
// board's and shop's upkeep runs first (and again when the account level rose), then the arm; on
// success a forced save and "game-changed", the merge's cheer, and the result with its view. A
// refusal saves and tells nothing. The answer is written text, the view's own text inside it.
Result<JsonText> run_game_action(shell::App& app, AppState& state, const game::GameAction& action,
                                 const GameRules& rules = game_rules());
Result<JsonText> game_act(shell::App& app, AppState& state, const game::GameAction& action);
// A batch of taps on the Mine: {mine, seq, news, rev}, saved lazily and told to no one.
Result<JsonText> game_mine(shell::App& app, AppState& state, std::uint32_t taps, std::uint32_t weak, std::uint32_t seq);

}  // namespace tumbleden::commands
