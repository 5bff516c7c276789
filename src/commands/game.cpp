#include "commands/game.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "quest/app.hpp"
#include "desktop/card.hpp"
#include "quest/bounty.hpp"
#include "quest/care.hpp"
#include "quest/game.hpp"
#include "quest/heroes.hpp"

namespace tumbleden::commands {
namespace {

// The view as the command's answer; an empty one is one the writer refused.
Result<json::Json> answer_view(const game::GameView& view) {
  if (view.json.empty()) return make_error("text that is not UTF-8");
  json::Json answer = json::Json::parse(view.json, nullptr, false);
  if (answer.is_discarded()) return make_error("the game view did not read back");
  return answer;
}

// Changes the game under its lock; then (the lock released) a forced save, "game-changed" and the view.
template <class Change>
Result<json::Json> change_then_tell(shell::App& app, AppState& state, Change&& change) {
  {
    auto game = game::game_of(state).lock();
    if (Result<void> r = change(*game); !r) return make_error(r.error());
  }
  return answer_view(game::save_and_emit_game_changed(app));
}

}  // namespace

Result<json::Json> game_view(shell::App& app, AppState& state) {
  bool changed = false;
  {
    auto game = game::game_of(state).lock();
    changed = game::refresh_board_and_shop(*game, now_unix_seconds());
  }
  if (changed) {
    game::save_game_state(state, true);
    game::emit_game_changed(app);
  }
  return answer_view(game::build_game_view(state));
}

Result<json::Json> game_level_up(shell::App& app, AppState& state, const std::string& key, std::uint32_t count) {
  Result<json::Json> view = change_then_tell(app, state, [&](game::GameState& g) -> Result<void> {
    if (Result<std::uint32_t> n = game::level_up_hero(g, key, count); !n) return make_error(n.error());
    return {};
  });
  if (!view) return view;
  cheer_pet(app, key, "LV UP!");
  refresh_card_care(app);
  return view;
}

Result<json::Json> game_train(shell::App& app, AppState& state, const std::string& key, std::uint32_t stat) {
  return change_then_tell(app, state, [&](game::GameState& g) { return game::train_hero(g, key, stat); });
}

Result<json::Json> game_evolve(shell::App& app, AppState& state, const std::string& key) {
  Result<json::Json> view =
      change_then_tell(app, state, [&](game::GameState& g) { return game::evolve_hero(g, key); });
  if (!view) return view;
  cheer_pet(app, key, "EVOLVED!");
  refresh_card_care(app);
  return view;
}

Result<json::Json> game_equip(shell::App& app, AppState& state, const std::string& key,
                                   const std::optional<std::string>& hat) {
  Result<json::Json> view =
      change_then_tell(app, state, [&](game::GameState& g) { return game::put_on_hat(g, key, hat); });
  if (!view) return view;
  send_pet_hat(app, key);
  return view;
}

Result<json::Json> game_set_party(shell::App& app, AppState& state, const std::vector<std::string>& keys) {
  // Only the first three distinct library pets count, so a long list is not looked up to its end.
  std::vector<std::string> kept;
  for (const std::string& key : keys) {
    if (kept.size() == 3) break;
    if (std::find(kept.begin(), kept.end(), key) == kept.end() && game::pet_in_library(state, key))
      kept.push_back(key);
  }
  return change_then_tell(app, state, [&](game::GameState& g) -> Result<void> {
    game::set_party(g, std::move(kept));
    return {};
  });
}

Result<json::Json> game_seen(shell::App& app, AppState& state, bool looking) {
  game::quest_looking(state) = looking;
  {
    auto game = game::game_of(state).lock();
    game::mark_quest_seen(*game, looking);
  }
  refresh_coin_steps(app);
  return answer_view(game::save_and_emit_game_changed(app));
}

}  // namespace tumbleden::commands
