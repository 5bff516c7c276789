#pragma once
// The speech-bubble card shown beside a hovered pet.
namespace tumbleden {
namespace shell {
class App;
}
struct AppState;

// Whether the card is open for a pet and shows a nudge.
bool card_shows_nudge(AppState& state);

// Tells the card's pet that the card closed and hides the window "card".
void close_card(shell::App& app);

}  // namespace tumbleden
