#pragma once
// Pet care: the needs of every pet, kept in care.json, the rules that change them, the care tick and
// the care actions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "quest/mood.hpp"

namespace tumbleden {

namespace shell {
class App;
}
struct AppState;

struct Needs {
  double food = 80, energy = 85, fun = 70, bond = 0;
  bool asleep = false;
  bool operator==(const Needs&) const = default;
};

// What a pet gets the first time it needs an entry.
constexpr Needs starting_needs() { return Needs{}; }

// Every pet that ever needed an entry keeps it; saved_at: Unix seconds of the last save, 0 never.
struct CareBook {
  std::map<std::string, Needs, std::less<>> pets;
  std::uint64_t saved_at = 0;
  bool operator==(const CareBook&) const = default;
};

// care.json, strictly: both top keys optional, an entry's five keys required, a key given twice
// anywhere refused, other keys skipped.
Result<CareBook> parse_care_file(std::string_view bytes);
// {"pets": {...}, "savedAt": n}; the needs as floating numbers (80.0).
json::Json write_care_file(const CareBook& book);
// The "pets" object alone: the manager's copy of the needs.
json::Json write_needs_map(const CareBook& book);
// The same two as text, written straight from the book (a JSON tree of many pets costs more to
// build than to write): care.json's pretty form, and the pets object's compact form.
Result<std::string> care_file_text(const CareBook& book);
Result<std::string> needs_map_text(const CareBook& book);
// {food, energy, fun, bond, asleep}
json::Json write_needs(const Needs& needs);

// How fast needs run down; its factor scales the losses, never the energy gains.
enum class CarePace { Relaxed = 0, Normal = 1, Demanding = 2 };

// present: out and watched; home: not out, or the program was closed; absent: out, user away.
enum class DecayMode { Present = 0, Home = 1, Absent = 2 };

void decay_needs(Needs& needs, DecayMode mode, CarePace pace, double hours);
void clamp_needs(Needs& needs);

// Applies the time the program was closed (at most 48 hours) to every pet of the loaded book.
void catch_up_care(CareBook& book, CarePace pace, std::uint64_t now);

// The mood's share of a pet's idle income: sleeping 0.25, sad or tired 0.5, hungry or bored 0.75,
// happy 1.5, content (and no needs) 1.0.
double care_income_factor(const std::optional<Needs>& needs);

// One pet that earns idle gold, in gold a minute.
struct Earner {
  std::string pet_key;
  double rate = 0;
  bool operator==(const Earner&) const = default;
};
using PetOut = std::pair<std::string, std::optional<Needs>>;
// The (at most three) earners among the pets out: each key once, by income factor and then key.
std::vector<Earner> pick_earners(std::uint32_t cleared, std::uint32_t stars, const std::vector<PetOut>& pets_out);

// When care.json was last handed to the saver and whether a change has not reached the disk yet.
// `generation` counts changes, so a save's outcome clears `dirty` only for what it held.
// Locked on its own, or inside the care lock; never the other way round.
struct CareSaveState {
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> last_save;
  bool dirty = false;
  std::uint64_t generation = 0;
};
CareSaveState& care_save_mark();
// Counts a change of the needs that a save still owes the disk.
void mark_care_changed();
bool care_has_unsaved_changes();

// Stamps the save time and hands care.json to the saver; the changes count as saved once the file
// is written.
void save_care_file(shell::App& app);
// Sends the pets with these keys their needs, refreshes the card, and sends "care-changed".
void emit_care_changed(shell::App& app, const std::vector<std::string>& pet_keys);

// The pet's needs while care is on, none while it is off. A pet without an entry gets the starting
// one, stored but not saved.
std::optional<Needs> needs_of_pet(AppState& state, const std::string& pet_key);
// The needs stored for the pet, none when it has no entry; nothing is created.
std::optional<Needs> stored_needs(AppState& state, const std::string& pet_key);
// Changes the pet's needs in the care book (the starting entry first when it has none), clamps them
// and marks care changed; the caller saves and tells.
void change_needs(AppState& state, const std::string& pet_key, const std::function<void(Needs&)>& change);

// A care action from the card, a pet's menu or the manager: feeding with a food, or play.
enum class CareAct { Snack, Meal, Treat, Play };
// Applies the act to needs that allow it and answers none, or leaves them and answers why not.
std::optional<std::string> apply_care_rules(Needs& needs, CareAct act);
// Applies it while care is on and the rules allow, then tells the pages and saves; tells the pet window
// "pet-<instance_id>" what happened. Answers the refusal text, or none when it was applied. With care
// off nothing changes or is saved and the pet refuses.
std::optional<std::string> apply_care_action(shell::App& app, const std::string& instance_id,
                                             const std::string& pet_key, CareAct act);
// Nap (asleep) or wake: waking a pet that is not rested yet (energy below 50) costs it 5 fun.
void apply_sleep_rule(Needs& needs, bool asleep);
// The nap and wake of the card and the manager, while care is on: changes, tells and saves.
void set_asleep(shell::App& app, const std::string& pet_key, bool asleep);

// ---- the care tick -------------------------------------------------------------------------------

// What one tick advances by: the step (at most 75 s) and the time the computer slept or the wall
// clock jumped ahead (at most 48 h).
struct TickSpan {
  std::chrono::nanoseconds step{0};
  std::chrono::nanoseconds away{0};
  bool operator==(const TickSpan&) const = default;
};
// From the monotonic and the wall-clock time since the previous tick (a wall clock gone back: pass
// any negative, it counts 0).
TickSpan measure_tick(std::chrono::nanoseconds mono, std::chrono::nanoseconds wall);

// What the care thread keeps between ticks.
struct CareTicker {
  std::chrono::steady_clock::time_point mono_base;
  std::chrono::system_clock::time_point wall_base;
  std::optional<std::chrono::steady_clock::time_point> last_purge;
};
// The bases read now: the monotonic clock, then the wall clock.
CareTicker start_care_ticker();

// The trash step of a tick (purging what is due and telling the pages); app/ wires it.
void set_trash_purge_hook(std::function<void(shell::App&)> hook);

// One tick: measure, the Quest's idle step, the trash purge when due, the care needs.
void care_tick(shell::App& app, CareTicker& ticker);
// The body of the thread "care": a tick every 15 s; never returns.
[[noreturn]] void care_tick_thread(shell::App& app);

// The game's part of a tick: the earners' gold over the step, and a save when one is due.
void run_idle_step(shell::App& app, double minutes);

}  // namespace tumbleden
