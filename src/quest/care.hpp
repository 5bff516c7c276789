#pragma once
// Pet care needs, kept in care.json.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kept_record.hpp"

namespace tumbleden {

namespace shell {
class App;
}
struct AppState;

// Pet key → needs, and "savedAt" (Unix seconds of the last save).
struct CareBook : KeptRecord {};

Result<CareBook> parse_care_file(std::string_view bytes);

// The needs of every pet: {petKey: {food, energy, fun, bond, asleep}}.
json::Json write_needs_map(const CareBook& book);

// Stamps the save time, hands care.json to the saver and clears the changed mark.
void save_care_file(shell::App& app);

struct Needs {
  double food = 80, energy = 85, fun = 70, bond = 0;
  bool asleep = false;
};

// How fast needs run down; its factor scales the losses, never the energy gains.
enum class CarePace { Relaxed = 0, Normal = 1, Demanding = 2 };

// present: out and watched; home: not out, or the program was closed; absent: out, user away.
enum class DecayMode { Present = 0, Home = 1, Absent = 2 };

void decay_needs(Needs& needs, DecayMode mode, CarePace pace, double hours);
void clamp_needs(Needs& needs);

// {food, energy, fun, bond, asleep}
json::Json write_needs(const Needs& needs);
// The pet's needs while care is on, none while it is off. A pet without an entry gets the default
// one, stored but not saved.
std::optional<Needs> needs_of_pet(AppState& state, const std::string& pet_key);
// The needs stored for the pet, none when it has no entry; nothing is created.
std::optional<Needs> stored_needs(AppState& state, const std::string& pet_key);
// Changes the pet's needs in the care book (the default entry first when it has none) and clamps
// them; the caller saves and tells.
void change_needs(AppState& state, const std::string& pet_key, const std::function<void(Needs&)>& change);

// A care action from the card, a pet's menu or the manager: feeding with a food, or play.
enum class CareAct { Snack, Meal, Treat, Play };
// Applies the act to needs that allow it and answers none, or leaves them and answers why not.
std::optional<std::string> apply_care_rules(Needs& needs, CareAct act);
// Applies it while care is on and the rules allow, then tells the pages and saves; tells the pet window
// "pet-<instance_id>" what happened. Answers the refusal text, or none when it was applied.
std::optional<std::string> apply_care_action(shell::App& app, const std::string& instance_id,
                                             const std::string& pet_key, CareAct act);

// Applies the time the program was closed (at most 48 hours) to every pet of the loaded book.
void catch_up_care(CareBook& book, CarePace pace, std::uint64_t now);

// The body of the thread "care"; never returns.
[[noreturn]] void care_tick_thread(shell::App& app);
// Sends the pets with these keys their needs, refreshes the card, and sends "care-changed".
void emit_care_changed(shell::App& app, const std::vector<std::string>& pet_keys);

// Whether care changed since its last save.
void mark_care_changed();
bool care_has_unsaved_changes();

}  // namespace tumbleden
