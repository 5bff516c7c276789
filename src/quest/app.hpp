#pragma once
// Idle income and the coins the pets hold up on the desktop, and the game view: the manager's whole
// picture of the Quest, written straight from the locked state.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "base/persist.hpp"
#include "quest/care.hpp"
#include "quest/game.hpp"
#include "quest/hero_class.hpp"

namespace tumbleden {

// The needs of every pet while care is on (a copy), none while it is off.
using CareSnapshot = std::map<std::string, Needs, std::less<>>;
CareSnapshot snapshot_care_needs(AppState& state);
// One entry per pet window, by pet key (a pet in two windows twice), with its needs in the snapshot.
std::vector<PetOut> needs_of_pets_out(AppState& state, const CareSnapshot& snapshot);
// The settings quest and questCoins are both on.
bool quest_coins_on(AppState& state);
// Tells the pet windows whose coin pile changed size their new size.
void refresh_coin_steps(shell::App& app);
// Sends every window of the pet its hero's hat, none while the Quest is off.
void send_pet_hat(shell::App& app, const std::string& pet_key);
// Floats the text above every window of the pet.
void cheer_pet(shell::App& app, const std::string& pet_key, const std::string& text);

}  // namespace tumbleden

namespace tumbleden::game {

// Gold a minute for one unit of earner weight: 36, rising by 1.07^5 every five stages cleared, and by
// a tenth for every star.
double idle_base_rate(std::uint32_t cleared, std::uint32_t stars);
// The base rate once cleared reaches the next multiple of 5.
double idle_next_rate(std::uint32_t cleared, std::uint32_t stars);

// The size of a pet's coin pile, 0 to 3: the thresholds 2.5, 10 and 30 × the base rate reached.
std::uint8_t coin_step(double stash, std::uint32_t cleared, std::uint32_t stars);

// Wall-clock seconds since 1970 with the fraction; 0 before 1970.
double now_unix_seconds_precise();

// The gold of one idle step: every earner's rate × minutes, of which a coin-eligible earner (its key
// in coin_pets, sorted) holds a quarter up as coins until its stash reaches 30 × the base rate. What
// goes straight to gold counts in the away report unless the Quest tab is looked at.
void add_idle_step(GameState& game, const std::vector<Earner>& earners, const std::vector<std::string>& coin_pets,
                   double minutes, bool looking);

// Brings coin_steps up to date with the stashes (all 0 while coins are off) and answers the pets
// whose step changed, with their new step, in key order.
using CoinStepChanges = std::vector<std::pair<std::string, std::uint8_t>>;
CoinStepChanges update_coin_steps(GameState& game, bool coins_on);

// A tap on a pet's coins: its stash into gold, maybe ore at the larger piles (one draw), the away
// report and the treasure bounties.
struct CollectResult {
  double gold = 0;
  std::uint32_t ore = 0;
};
CollectResult take_stash(GameState& game, std::string_view pet_key, bool looking);

// Everything the stashes hold.
double stashed_gold(const GameState& game);

// What a pet's care adds to its hero in battle: whole hearts of 30 bond (at most 5), happy, and the
// buff 0.01 a heart plus 0.03 when happy. No needs: nothing.
struct CareBonus {
  std::uint32_t hearts = 0;
  bool happy = false;
  double buff = 0;
};
CareBonus care_bonus(const std::optional<Needs>& needs);

// 0.0007 × the sum of the 52 best book ranks (a kind's rank: how many of 10, 100, 1000 its count reached).
double book_bonus(const KeyMap<std::uint32_t>& book);

// Worn items and socketed stones of the stored heroes whose pet is not in the library.
struct Stranded {
  std::uint32_t items = 0;
  std::uint32_t stones = 0;
};
Stranded count_stranded(const GameState& game, const std::vector<std::string>& library_keys);

// What the view needs from outside the game, taken before the game lock.
struct ViewFacts {
  std::vector<std::string> library_keys;  // sorted
  CareSnapshot care;                      // empty while care is off
  std::vector<PetOut> pets_out;
  std::uint64_t now = 0;  // Unix seconds
};

// The game view as compact JSON, keys in their fixed order, or the writer's failure (a text that is
// not UTF-8). Changes nothing and draws no dice.
Result<std::string> write_game_view(const GameState& game, const ViewFacts& facts);

// When game.json was last handed to the saver and whether a save request has not reached the disk.
// `generation` counts requests, so the saver's report of a write clears `pending` only when no
// request came after it. A leaf lock: taken inside the game lock, or alone on the saver thread.
struct GameSaveState {
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> last_save;
  bool pending = false;
  std::uint64_t generation = 0;
};
GameSaveState& game_save_mark();
// write_game_file, told by the saver whether the bytes reached the disk.
void write_game_file_then(const std::filesystem::path& path, const GameState& game, persist::Done done);
// save_game_locked taking the game lock itself.
void save_game_state(AppState& state, bool force);

// The stored forms of these records, as game.json has them.
void write_away_record(io::PrettyWriter& w, const Away& away);
void write_bounty_record(io::PrettyWriter& w, const Bounty& bounty);
void write_potion_record(io::PrettyWriter& w, const ActivePotion& potion);

// The application's game, its "Quest tab looked at" flag, and whether a pet is in the library, for
// the commands that see the application state only by name.
Guarded<GameState>& game_of(AppState& state);
const std::filesystem::path& game_path(AppState& state);
std::atomic<bool>& quest_looking(AppState& state);
bool pet_in_library(AppState& state, std::string_view pet_key);

// What a game action learns from the library, under one library lock: the first of its keys that is
// not a pet there (none when all are), and on request every pet's key (sorted) and class facts.
struct LibraryFacts {
  std::optional<std::string> missing;
  std::vector<std::string> keys;
  std::vector<PetFacts> pets;
};
LibraryFacts library_facts(AppState& state, const std::vector<std::string_view>& keys, bool want_keys,
                           bool want_pets);

// The game view as the manager gets it: compact JSON (empty when the writer refused it), and the
// change count it shows.
struct GameView {
  std::string json;
  std::uint32_t rev = 0;
};
// Takes the library's keys, the care snapshot and the pets out, then builds the view under the game
// lock. The caller holds no game lock.
GameView build_game_view(AppState& state);
// Sends "game-changed" with a fresh view while the manager window exists; no save.
void emit_game_changed(shell::App& app);
// A forced save, then "game-changed" with a fresh view to the manager; answers that view.
GameView save_and_emit_game_changed(shell::App& app);

}  // namespace tumbleden::game
