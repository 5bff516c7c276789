/*
 * Creates, parses and writes the game state, and delays saves through one shared mark: a change
 * sets it, and a later flush writes the file.
 */
#include "game/mod.hpp"

#include <chrono>
#include <mutex>

#include "clock.hpp"
#include "persist.hpp"
#include "state.hpp"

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

void mark_game_save_pending() {
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  m.pending = true;
}

// Locks the game before the mark; code that takes both must keep this order. The mark is cleared
// last, so an exception from the write leaves the save pending.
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
