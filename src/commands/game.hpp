#pragma once
// The Quest tab's commands on the heroes and the roster: each changes the game under its lock, then
// saves at once, tells the manager and answers the fresh game view; a refusal changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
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

}  // namespace tumbleden::commands
