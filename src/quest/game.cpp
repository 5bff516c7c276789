#include "quest/game.hpp"

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"

namespace tumbleden::game {
namespace {

persist::SaveMark& game_save_mark() {
  static persist::SaveMark m;
  return m;
}

}  // namespace

GameState default_game_state() {
  GameState g;
  g.fields["version"] = kCurrentVersion;
  return g;
}

Result<GameState> parse_game_file(std::string_view bytes) { return parse_kept_record<GameState>(bytes, "GameState"); }

void write_game_file(const std::filesystem::path& path, const GameState& game) {
  persist::save_state_file(path, game.fields, persist::reads_back_with(parse_game_file));
}

Hero hero_of_pet(const GameState& game, std::string_view pet_key) {
  Hero hero;
  auto heroes = game.fields.find("heroes");
  if (heroes == game.fields.end() || !heroes->is_object()) return hero;
  auto it = heroes->find(std::string(pet_key));
  if (it == heroes->end() || !it->is_object()) return hero;
  if (auto hat = it->find("hat"); hat != it->end() && hat->is_string()) hero.hat = hat->get<std::string>();
  // A counter that does not read as a whole 32-bit number keeps the fresh hero's value.
  for (auto [key, slot] : {std::pair{"level", &hero.level}, std::pair{"tier", &hero.tier}})
    if (auto v = it->find(key); v != it->end())
      if (Result<std::uint32_t> n = json::read_u32(*v)) *slot = *n;
  return hero;
}

CoinFacts coin_facts(const GameState& game, std::string_view pet_key) {
  CoinFacts facts;
  auto counter = [&](const char* key) -> std::uint32_t {
    auto it = game.fields.find(key);
    if (it == game.fields.end()) return 0;
    Result<std::uint32_t> n = json::read_u32(*it);
    return n ? *n : 0;
  };
  facts.cleared = counter("cleared");
  facts.stars = counter("stars");
  auto stash = game.fields.find("stash");
  if (stash != game.fields.end() && stash->is_object())
    if (auto it = stash->find(std::string(pet_key)); it != stash->end()) facts.coins = json::as_double(*it).value_or(0);
  return facts;
}

void mark_game_save_pending() {
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  m.pending = true;
}

void flush_if_pending(AppState& state) {
  auto game = state.game.lock();
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  if (!m.pending) return;
  write_game_file(state.paths.game, *game);
  m.last_save = clock().mono();
  m.pending = false;
}

}  // namespace tumbleden::game
