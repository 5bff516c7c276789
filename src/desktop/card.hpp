#pragma once
// The speech-bubble card shown beside a hovered pet, and where the day companion's nudges go.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "buddy/nudge.hpp"
#include "pets/pet.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct AppState;

// Which pet the card stands beside, what it shows and where; `pet` none while the card is closed.
// Where both are held, this lock is taken before the pet-window map.
struct CardState {
  std::optional<std::string> pet;  // the pet window's label
  std::optional<buddy::NudgeKey> nudge;
  std::chrono::steady_clock::time_point shown_at{};
  std::optional<std::chrono::steady_clock::time_point> left_at;  // kept by the cursor watcher
  pets::Frame card_frame;
  pets::Frame pet_frame;
};

// Whether the card is open for a pet and shows a nudge.
bool card_shows_nudge(AppState& state);

// Tells the card's pet that the card closed and hides the window "card".
void close_card(shell::App& app);
// A pet window is going: closes the card when it is beside that pet and shows no nudge.
void close_card_of_pet(shell::App& app, std::string_view pet_label);
// Keeps a visible card above a pet window that was just shown; main thread.
void raise_card_window(shell::App& app);

// Nudge targets are a pet window's label or "notch".

// True when nudges go to the notch island: the setting is on and the island is up with its page.
bool nudges_go_to_notch(shell::App& app);
// Takes a delivered nudge back from its target.
void withdraw_nudge(shell::App& app, std::string_view target);
// Hands a pet message to a nudge target; the island takes only "nudge", as its waiting badge.
void resolve_nudge_target(shell::App& app, std::string_view target, const pets::PetMsg& message);

}  // namespace tumbleden
