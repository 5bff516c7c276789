#include "desktop/menu_action.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "buddy/action.hpp"
#include "buddy/clock.hpp"
#include "core/dispatch.hpp"
#include "core/events.hpp"
#include "core/run_state.hpp"
#include "core/state.hpp"
#include "core/threads.hpp"
#include "desktop/capture.hpp"
#include "desktop/manager.hpp"
#include "desktop/tray.hpp"
#include "pets/pets.hpp"
#include "shell/app.hpp"
#include "shell/log.hpp"

namespace tumbleden::desktop {
namespace {

void run_dnd(shell::App& app, std::string_view item) {
  const std::uint64_t now = buddy::read_buddy_clock().now_secs;
  if (item == "1h") {
    set_dnd_until(app, now + 3600);
  } else if (item == "tomorrow") {
    set_dnd_until(app, buddy::next_day_start(now));
  } else if (item == "off") {
    set_dnd_until(app, 0);
  }
}

// "buddy:glass", "buddy:bottle" and "buddy:timer-<n>"; other items wait for their parts of the companion.
void run_buddy_item(shell::App& app, std::string_view item) {
  std::optional<buddy::BuddyAction> action;
  if (item == "glass" || item == "bottle") {
    auto state = app.try_state<AppState>();
    if (!state) return;
    const WaterConfig water = state->settings.lock()->water;
    action = buddy::Drink{item == "glass" ? water.glass_ml : water.bottle_ml};
  } else if (item.starts_with("timer-")) {
    std::string_view digits = item.substr(6);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t secs = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return;
    action = buddy::TimerStart{secs, ""};
  }
  if (!action) return;
  Result<json::Json> r = buddy::run_buddy_action(app, *action);
  if (!r) shell::log::warn("tumbleden_lib::buddy", "buddy {}: {}", item, r.error());
}

void open_tab(shell::App& app, std::string tab) {
  show_manager_window(app);
  emit_open_tab(app, std::move(tab));
}

}  // namespace

void send_all_home(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::vector<Instance> out = snapshot_instances(*state);  // sorted by id
  if (out.empty()) return;
  for (const Instance& pet : out) pets::close_pet_window(app, pet.id);
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

void run_menu_action(shell::App& app, std::string_view id) {
  if (id.starts_with("summon:")) {
    // Opening a window waits for the main thread, which is where menu clicks arrive.
    spawn_detached("", "failed to spawn thread", [&app, key = std::string(id.substr(7))] {
      if (Result<std::string> r = pets::summon_pet(app, key); !r)
        shell::log::error("tumbleden_lib::menu", "summon failed: {}", r.error());
    });
    return;
  }
  if (id.starts_with("buddy:")) return run_buddy_item(app, id.substr(6));
  if (id.starts_with("dnd:")) return run_dnd(app, id.substr(4));
  if (id == "app:open") return show_manager_window(app);
  if (id == "app:time" || id == "app:today" || id == "app:habits" || id == "app:system")
    return open_tab(app, std::string(id.substr(4)));
  if (id == "app:new-note") return open_tab(app, "notes:new");
  if (id == "app:hide") return toggle_hidden(app);
  if (id == "app:pause") return toggle_paused(app);
  if (id == "app:dismiss-all") return send_all_home(app);
  if (id == "app:quit") return app.exit(0);
  if (id == "app:capture") return open_capture(app);
  // "habit:", "pet:" and "app:update" act on parts of the
  // program that are not built yet.
}

Result<void> app_action(shell::App& app, std::string_view action) {
  if (action == "hide" || action == "quit" || action == "pause" || action == "dismiss-all") {
    run_menu_action(app, "app:" + std::string(action));
  } else if (action == "dnd-1h" || action == "dnd-tomorrow" || action == "dnd-off") {
    run_menu_action(app, "dnd:" + std::string(action.substr(4)));
  } else {
    return make_error("unknown action");
  }
  return {};
}

Result<void> app_action_command(const CommandContext& ctx, std::string action) { return app_action(ctx.app, action); }

}  // namespace tumbleden::desktop
