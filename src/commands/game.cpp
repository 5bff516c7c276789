#include "commands/game.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "desktop/card.hpp"
#include "quest/app.hpp"
#include "quest/bounty.hpp"
#include "quest/care.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/hero_class.hpp"
#include "quest/heroes.hpp"
#include "quest/mine.hpp"
#include "quest/mine_orders.hpp"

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

// The result with the view's text spliced in as its first entry: the view, the largest part, is
// never read back into a tree.
Result<JsonText> result_text(const game::ActionResult& result, const game::GameView& view) {
  if (view.json.empty()) return make_error("text that is not UTF-8");
  Result<std::string> rest = json::to_compact(game::write_action_result(result, nullptr));
  if (!rest) return make_error(rest.error());
  constexpr std::string_view kHead = R"({"view":null)";
  if (!rest->starts_with(kHead)) return make_error("the result did not write");
  return JsonText{"{\"view\":" + view.json + rest->substr(kHead.size())};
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
  Result<json::Json> view = change_then_tell(app, state, [&](game::GameState& g) { return game::evolve_hero(g, key); });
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
    if (std::find(kept.begin(), kept.end(), key) == kept.end() && game::pet_in_library(state, key)) kept.push_back(key);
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

namespace {

// The Mine's order: caught up to now first; a refusal keeps what the catch-up did.
Result<void> mine_arm(game::GameState& game, const game::GameAction& action, const ArmFacts& facts,
                      game::ActionResult& result) {
  if (game::unlock_count(game.xp, "mine") < 1) return make_error("The Mine isn't open yet.");
  const double now = game::now_unix_seconds_precise();
  game::MineNews news = game::catch_up_mine(game, facts.classes, facts.looking, now);
  const game::MineContext ctx = game::build_mine_context(game, facts.classes, facts.looking, now);
  // The order goes on filling the catch-up's news; it adds none before its last check passed.
  if (Result<void> r = game::run_mine_order(game, std::get<game::action::Mine>(action).order, ctx, news); !r) return r;
  result.mine = game::mine_news_json(news);
  return {};
}

}  // namespace

const GameRules& game_rules() {
  // The kinds join as their rules do.
  static const GameRules rules = [] {
    GameRules r;
    add_gear_arms(r);
    add_talent_arms(r);
    add_stone_arms(r);
    add_roster_arms(r);
    add_board_arms(r);
    r.arms[game::GameAction(game::action::Mine{}).index()] = mine_arm;
    return r;
  }();
  return rules;
}

Result<JsonText> game_mine(shell::App& app, AppState& state, std::uint32_t taps, std::uint32_t weak,
                           std::uint32_t seq) {
  (void)app;
  // The classes come from the library, read before the game lock.
  const game::KeyMap<game::HeroClass> classes = game::hero_classes(game::library_facts(state, {}, false, true).pets);
  const bool looking = game::quest_looking(state).load();
  auto game = game::game_of(state).lock();
  if (game::unlock_count(game->xp, "mine") < 1) return make_error("The Mine isn't open yet.");
  const double now = game::now_unix_seconds_precise();
  game::MineNews news = game::catch_up_mine(*game, classes, looking, now);
  const game::MineContext ctx = game::build_mine_context(*game, classes, looking, now);
  game::mine_taps(*game, ctx, news, taps, weak, now);
  // A lazy save: taps come often, and no "game-changed" follows them.
  game::save_game_locked(game::game_path(state), *game, false);
  game::io::PrettyWriter w(2048, true);
  w.begin_object();
  game::write_mine_state(w.key("mine"), game->mine);
  w.key("seq").number(seq);
  game::write_mine_news(w.key("news"), news);
  w.key("rev").number(game->rev);
  w.end_object();
  Result<std::string> text = std::move(w).finish();
  if (!text) return make_error(text.error());
  return JsonText{std::move(text).value()};
}

Result<JsonText> run_game_action(shell::App& app, AppState& state, const game::GameAction& action,
                                 const GameRules& rules) {
  const GameArm& arm = rules.arms[action.index()];
  if (!arm) return make_error("This version of Tumbleden can't do that yet.");
  const bool reclaim = std::holds_alternative<game::action::ReclaimGear>(action);
  const bool mine = std::holds_alternative<game::action::Mine>(action);
  game::LibraryFacts library = game::library_facts(state, game::named_keys(action), reclaim, mine);
  if (library.missing) return make_error("That pet isn't in the library.");
  ArmFacts facts;
  facts.library_keys = std::move(library.keys);
  if (mine) {
    facts.classes = game::hero_classes(library.pets);
    facts.looking = game::quest_looking(state).load();
  }

  game::ActionResult result;
  std::uint32_t before = 0;
  std::uint32_t after = 0;
  {
    auto game = game::game_of(state).lock();
    const std::uint64_t now = now_unix_seconds();
    facts.now = now;
    // Also when the action is then refused: what came due stays in memory for the next save.
    rules.upkeep(*game, now);
    before = game::account_level(game->xp).level;
    if (Result<void> r = arm(*game, action, facts, result); !r) return make_error(r.error());
    after = game::account_level(game->xp).level;
    // New levels can open bounty and shop slots.
    if (after > before) rules.upkeep(*game, now);
  }
  const game::GameView view = game::save_and_emit_game_changed(app);
  if (const auto* merge = std::get_if<game::action::Merge>(&action)) {
    cheer_pet(app, merge->into, result.lucky ? "LUCKY MERGE!" : "MERGED!");
    refresh_card_care(app);
  }
  result.unlocks.clear();
  for (std::string_view name : game::unlocks_between(before, after)) result.unlocks.emplace_back(name);
  result.account_up = after > before ? std::optional<std::uint32_t>(after) : std::nullopt;
  return result_text(result, view);
}

Result<JsonText> game_act(shell::App& app, AppState& state, const game::GameAction& action) {
  return run_game_action(app, state, action);
}

}  // namespace tumbleden::commands
