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

void resolve_nudge_target(shell::App& app, std::string_view target, const PetMsg& message) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  if (target != kNotch) {
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find(std::string(target)); it != windows->end())
      send_pet_message(it->second.channel, message);
    return;
  }
  if (!message.is_object() || message.value("type", "") != "nudge") return;
  std::optional<buddy::NudgeIcon> icon;
  if (auto it = message.find("icon"); it != message.end() && it->is_string())
    icon = buddy::nudge_icon_from_name(it->get_ref<const std::string&>());
  desktop::set_notch_badge(app, icon);
}

}  // namespace tumbleden
