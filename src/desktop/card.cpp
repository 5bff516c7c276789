#include "desktop/card.hpp"

#include "buddy/nudge.hpp"
#include "core/state.hpp"
#include "desktop/notch.hpp"
#include "shell/app.hpp"

namespace tumbleden {

namespace {
constexpr std::string_view kNotch = "notch";
}

// The card comes with the desktop shell; until then it is never open.
bool card_shows_nudge(AppState&) { return false; }
void close_card(shell::App&) {}
void close_card_of_pet(shell::App&, std::string_view) {}
void raise_card_window(shell::App&) {}

bool nudges_go_to_notch(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  const bool nudges = state->settings.lock()->notch.nudges;
  auto s = state->notch.lock();
  return nudges && s->page_ready && s->island.has_value();
}

void withdraw_nudge(shell::App& app, std::string_view target) {
  if (target == kNotch) return desktop::withdraw_nudge_from_notch(app);
  close_card(app);
}

void resolve_nudge_target(shell::App& app, std::string_view target, const pets::PetMsg& message) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  if (target != kNotch) {
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find(std::string(target)); it != windows->end())
      pets::send_pet_message(it->second.channel, message);
    return;
  }
  if (const auto* nudge = std::get_if<pets::msg::Nudge>(&message)) desktop::set_notch_badge(app, nudge->icon);
}

}  // namespace tumbleden
