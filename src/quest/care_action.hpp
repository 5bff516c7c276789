#pragma once
// Feeding a pet and playing with it, from its menu: the rules that allow or refuse it.
#include <optional>
#include <string>

#include "pets/pet.hpp"
#include "quest/care.hpp"

namespace tumbleden {

// A food, or none for play.
using CareChoice = std::optional<pets::FoodKind>;

// Applies the choice to needs that allow it and answers none, or leaves them and answers why not.
std::optional<std::string> apply_care_choice(Needs& needs, CareChoice choice);

// With care on, applies the choice to the pet's needs, then tells the pages and saves care.json.
// The pet window "pet-<id>" hears the eat, play or refuse event. Answers none when applied, else
// the refusal text; with care off nothing changes and the pet is told it refused.
std::optional<std::string> apply_care_action(shell::App& app, const std::string& instance_id,
                                             const std::string& pet_key, CareChoice choice);

}  // namespace tumbleden
