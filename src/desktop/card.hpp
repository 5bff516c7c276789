#pragma once
// The speech-bubble card shown beside a hovered pet, and where the day companion's nudges go.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "buddy/nudge.hpp"
#include "model/instance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/library.hpp"
#include "pets/pet.hpp"
#include "quest/care.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct AppState;

inline constexpr std::string_view kCardLabel = "card";
inline constexpr std::string_view kCardTitle = "Tumbleden Card";
inline constexpr double kCardWidth = 236;
inline constexpr double kCardHeightCare = 272;
inline constexpr double kCardHeightPlain = 132;
inline constexpr double kCardMinFit = 60;
inline constexpr double kCardMaxFit = 520;

// Which pet the card belongs to and what it shows. Where both are held, this lock comes before the
// pet-window map's.
struct CardState {
  std::optional<std::string> pet;        // the pet window's label; none: the card is closed
  std::optional<buddy::NudgeKey> nudge;  // none: the card shows the pet itself, or nothing
  std::chrono::steady_clock::time_point shown_at{};
  std::optional<std::chrono::steady_clock::time_point> left_at;  // kept by the cursor watcher
  pets::Frame card_frame;                                        // where the card was last placed
  pets::Frame pet_frame;                                         // the pet's frame that placement used
};

struct CardPlacement {
  double x = 0, y = 0, w = 0, h = 0;
  bool below = false;  // under the pet: the tail points up
  bool operator==(const CardPlacement&) const = default;
};

// ---- messages to the card page -----------------------------------------------------------------------

namespace card_msg {
struct Show {
  library::LibraryEntry pet;
  Instance instance;
  std::optional<Needs> needs;
  bool care = true;
  Theme theme = Theme::System;
  Motion motion = Motion::System;
  std::optional<std::uint32_t> level, tier;
};
struct Update {
  Instance instance;
  std::optional<Needs> needs;
};
struct Notice {
  std::string text;
};
struct Nudge {
  buddy::Nudge nudge;
  Theme theme = Theme::System;
  double tail_x = 0;
  bool below = false;
};
}  // namespace card_msg
using CardMessage = std::variant<card_msg::Show, card_msg::Update, card_msg::Notice, card_msg::Nudge>;

// {"type", then the fields in order}.
json::Json write_card_message(const CardMessage& message);

// ---- placement -----------------------------------------------------------------------------------------

// 272 while care is on, else 132.
double card_start_height(AppState& state);
// Beside the pet on the display that holds its centre (the first display when none does; a 1440 × 900
// area without displays): above a pet on the bottom lane when there is room, else under it.
CardPlacement place_card(const std::vector<pets::DisplayInfo>& displays, const pets::Frame& pet, Lane lane, double cw,
                         double ch);
// The pet centre's distance from the card's left edge, kept 20 px inside the card.
double card_tail_x(double pet_x, double pet_w, double card_x, double card_w);
// A first guess at a nudge bubble's height; the page measures the real one.
double estimate_nudge_height(const buddy::Nudge& nudge);
// A measured height as the card takes it: 60 to 520, rounded up; none for a number that is not finite.
std::optional<double> fitted_card_height(double height);

// ---- the window ----------------------------------------------------------------------------------------

// Makes the hidden window "card" the first time; afterwards it is kept for the life of the process.
Result<void> ensure_card_window(shell::App& app);
// To the page's channel without waiting; dropped while the page has none.
void send_to_card(AppState& state, const CardMessage& message);
// Sizes, moves, shows and raises the window "card"; nothing when it does not exist.
void set_card_bounds(shell::App& app, const CardPlacement& placement);
// Shows the card if it is open: it waits for its page, which calls this when it connects.
void show_waiting_card(shell::App& app);
// Keeps a visible card above a pet window that was just shown; main thread.
void raise_card_window(shell::App& app);

// Whether the card is open for a pet and shows a nudge.
bool card_shows_nudge(AppState& state);
// Tells the card's pet that the card closed and hides the window "card".
void close_card(shell::App& app);
// A pet window is going: closes the card when it belongs to that pet.
void close_card_of_pet(shell::App& app, std::string_view pet_label);
// Sends the card fresh instance and needs of its pet while it shows the pet; closes it when the pet went.
void refresh_card_care(shell::App& app);

// The card's attention moves from its previous pet to this one (posts only, under the map's lock).
void move_card_attention(AppState& state, const std::optional<std::string>& previous, const std::string& label);
// Puts the nudge on the card beside that pet; false when the pet is not out or the card cannot be made.
bool show_nudge_card(shell::App& app, std::string_view pet_label, const buddy::Nudge& nudge, Theme theme, bool fresh);
// Places the nudge card again: for a new height, or for where its pet is now when none is given.
void refit_card(shell::App& app, std::optional<double> height);

// Nudge targets are a pet window's label or "notch".

// True when nudges go to the notch island: the setting is on and the island is up with its page.
bool nudges_go_to_notch(shell::App& app);
// Takes a delivered nudge back from its target.
void withdraw_nudge(shell::App& app, std::string_view target);
// Hands a pet message to a nudge target; the island takes only "nudge", as its waiting badge.
void resolve_nudge_target(shell::App& app, std::string_view target, const pets::PetMsg& message);

}  // namespace tumbleden
