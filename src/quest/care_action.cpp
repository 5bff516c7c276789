/*
 * Feeds a pet or plays with it and reports the outcome. apply_care_action runs apply_care_choice
 * inside change_needs, so the rules work on the needs in the care book. One optional refusal text
 * carries the result onward: empty leads to telling the pages and saving, filled skips both, and
 * either way the pet's window is sent an event.
 */
#include "quest/care_action.hpp"

#include "core/state.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

const char* refusal_of(const Needs& needs, CareChoice choice) {
  if (needs.asleep) return "Shh\u2026 it's asleep.";
  return choice ? "Not hungry right now." : "Too tired to play.";
}

}  // namespace

std::optional<std::string> apply_care_choice(Needs& n, CareChoice choice) {
  if (n.asleep || (choice ? n.food >= 95 : n.energy < 15)) return refusal_of(n, choice);
  if (choice) {
    // Uses the food level before the meal is added: a pet at 60 gains 3 bond, one at 70 gains 1.
    n.bond += n.food < 70 ? 3 : 1;
    switch (*choice) {
      case pets::FoodKind::Snack:
        n.food += 15;
        n.fun += 3;
        break;
      case pets::FoodKind::Meal:
        n.food += 40;
        n.energy += 5;
        break;
      case pets::FoodKind::Treat:
        n.food += 10;
        n.fun += 15;
        break;
    }
  } else {
    n.fun += 20;
    n.energy -= 8;
    n.food -= 3;
    n.bond += 2;
  }
  // The sums above may leave the range: playing at food 2 gives -1 until this clamps it.
  clamp_needs(n);
  return std::nullopt;
}

std::optional<std::string> apply_care_action(shell::App& app, const std::string& instance_id,
                                             const std::string& pet_key, CareChoice choice) {
  auto state = app.try_state<AppState>();
  if (!state) return refusal_of(Needs{}, choice);
  std::optional<std::string> refusal;
  if (state->settings.lock()->care) {
    change_needs(*state, pet_key, [&](Needs& n) { refusal = apply_care_choice(n, choice); });
    if (!refusal) {
      emit_care_changed(app, {pet_key});
      save_care_file(app);
    }
  } else {
    // Fresh needs are awake, so this text speaks of hunger or tiredness, even for a pet stored as
    // asleep.
    refusal = refusal_of(Needs{}, choice);
  }
  pets::CareEvent event;
  if (refusal) {
    event.kind = pets::CareEvent::Kind::Refuse;
  } else if (choice) {
    event = {pets::CareEvent::Kind::Eat, *choice};
  } else {
    event.kind = pets::CareEvent::Kind::Play;
  }
  {
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find("pet-" + instance_id); it != windows->end())
      pets::send_pet_message(it->second.channel, pets::msg::Care{event});
  }
  return refusal;
}

}  // namespace tumbleden
