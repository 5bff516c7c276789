/*
 * Turns the text id of a clicked entry into the call that carries it out. parse_menu_action splits
 * the id into a form and its parts, and run_menu_action dispatches on the form; the manager page's
 * short names are rewritten into the same ids and take the same path. Summons and update installs
 * go to detached threads, while the other actions are started on the caller's thread. Without an
 * AppState no action runs.
 */
#include "desktop/menu_action.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "buddy/action.hpp"
#include "buddy/buddy.hpp"
#include "buddy/clock.hpp"
#include "pages/command.hpp"
#include "app/events.hpp"
#include "app/run_state.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "desktop/capture.hpp"
#include "desktop/manager.hpp"
#include "desktop/tray.hpp"
#include "habits/habits.hpp"
#include "pets/pet_menu.hpp"
#include "pets/pets.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

constexpr std::string_view kMenuTarget = "tumbleden_lib::menu";
constexpr std::string_view kBuddyTarget = "tumbleden_lib::buddy";

// Work that must not hold up the main thread runs on a thread of its own that nobody waits for.
template <class F>
void run_detached(std::string_view what, F work) {
  // The std::thread constructor throws when the system cannot start a thread; that is logged and
  // the click has no further effect. The work runs outside this try, so it must deal with its own
  // errors.
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    log::error(kMenuTarget, "could not start {}: {}", what, e.what());
  }
}

// The key is an owned string moved into the thread, because the id it was cut from may be gone by
// the time the summon runs.
void summon_from_menu(shell::App& app, std::string key) {
  run_detached("a summon", [&app, key = std::move(key)] {
    if (Result<std::string> r = pets::summon_pet(app, key); !r)
      log::error(kMenuTarget, "summon failed: {}", r.error());
  });
}

void install_from_menu(shell::App& app) {
  run_detached("the update install", [&app] {
    if (std::optional<std::string> failed = install_update_now(app)) notify_user(app, *failed);
  });
}

// Drink sizes are read from the settings at the moment of the click, so the entry's id carries no
// amount. "timer-300" gives a timerStart of 300 seconds; "timer-5m" is no number and gives
// nothing.
std::optional<Json> buddy_action_of(AppState& state, std::string_view item) {
  if (item == "glass") return Json{{"type", "drink"}, {"ml", state.settings.lock()->water.glass_ml}};
  if (item == "bottle") return Json{{"type", "drink"}, {"ml", state.settings.lock()->water.bottle_ml}};
  if (item == "focus-start") return Json{{"type", "focusStart"}};
  if (item == "focus-pause") return Json{{"type", "focusPause"}};
  if (item == "focus-resume") return Json{{"type", "focusResume"}};
  if (item == "focus-stop") return Json{{"type", "focusStop"}};
  if (item.starts_with("timer-"))
    if (auto secs = parse_action_number(item.substr(6)))
      return Json{{"type", "timerStart"}, {"secs", *secs}, {"label", ""}};
  return std::nullopt;
}

void run_buddy_item(shell::App& app, AppState& state, std::string_view item) {
  // Showing the buddy is only a wake-up with a flag, not a message, so it is handled before the
  // lookup.
  if (item == "show") return buddy::wake_buddy_thread(state.buddy_wake, {.show = true});
  std::optional<Json> message = buddy_action_of(state, item);
  if (!message) return;
  // Read as a page's message is, so an action this build does not carry out fails in the same words.
  Result<buddy::BuddyAction> action = buddy::read_buddy_action(*message);
  Result<JsonText> r = action ? buddy::run_buddy_action(app, *action) : make_error(action.error());
  if (!r) log::warn(kBuddyTarget, "buddy {}: {}", item, r.error());
}

void run_dnd(shell::App& app, AppState& state, std::string_view item) {
  const std::uint64_t now = buddy::read_buddy_clock().now_secs;
  // The end of the quiet time is in seconds on the buddy clock, with 0 for none: "1h" clicked at
  // 1000 gives 4600. An unknown item leaves before anything is stored.
  std::uint64_t end;
  if (item == "1h") {
    end = now + 3600;
  } else if (item == "tomorrow") {
    end = buddy::next_day_start(now);
  } else if (item == "off") {
    end = 0;
  } else {
    return;
  }
  set_dnd_until(app, end);
  // Woken after the new end is set, so that the thread does not wake to the old one.
  buddy::wake_buddy_thread(state.buddy_wake);
}

void open_tab(shell::App& app, std::string tab) {
  show_manager_window(app);
  emit_open_tab(app, std::move(tab));
}

}  // namespace

// "+7" and "007" both give 7, while "+", "++7" and "7 " are refused.
std::optional<std::uint32_t> parse_action_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so n is at most 4294967295 before the next multiplication and the
    // 64-bit value cannot overflow. 4294967295 is accepted and 4294967296 refused.
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

void send_all_home(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The loop walks a snapshot, so closing a window may change the live list underneath it. With no
  // pets out there is no event and no tray rebuild.
  std::vector<Instance> out = snapshot_instances(*state);  // sorted by id
  if (out.empty()) return;
  for (const Instance& pet : out) pets::close_pet_window(app, pet.id);
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

MenuActionId parse_menu_action(std::string_view id) {
  using Form = MenuActionId::Form;
  if (id.starts_with("summon:")) return {Form::Summon, id.substr(7)};
  if (id.starts_with("buddy:")) return {Form::Buddy, id.substr(6)};
  if (id.starts_with("dnd:")) return {Form::Dnd, id.substr(4)};
  // "habit:x" fails the number test, falls through the remaining prefixes and ends as None.
  if (id.starts_with("habit:"))
    if (auto n = parse_action_number(id.substr(6))) return {Form::Habit, id.substr(6), {}, *n};
  if (id.starts_with("pet:")) {
    std::string_view rest = id.substr(4);
    // Only the first colon splits: "pet:3:sit:now" gives "3" and "sit:now". "pet:3" has no action
    // and is None.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {};
    return {Form::Pet, rest.substr(0, colon), rest.substr(colon + 1)};
  }
  if (id.starts_with("app:")) return {Form::App, id};
  return {};
}

void run_menu_action(shell::App& app, std::string_view id) {
  // A click changes a check entry's mark by itself: the next refresh must build the menu again.
  forget_tray_model(app);
  auto state = app.try_state<AppState>();
  if (!state) return;
  using Form = MenuActionId::Form;
  // The parts are views into id, so they are good only while the caller's string lives; whatever
  // outlasts this call needs a copy.
  const MenuActionId action = parse_menu_action(id);
  switch (action.form) {
    case Form::None:
      return;
    case Form::Summon:
      return summon_from_menu(app, std::string(action.first));
    case Form::Buddy:
      return run_buddy_item(app, *state, action.first);
    case Form::Dnd:
      return run_dnd(app, *state, action.first);
    case Form::Habit:
      if (Result<void> r = habits::check_in_habit_from_tray(app, action.number); !r)
        log::warn(kMenuTarget, "habit {}: {}", action.number, r.error());
      return;
    case Form::Pet:
      return pets::run_pet_menu_action(app, action.first, action.second);
    case Form::App:
      // The parser leaves "app:" ids whole, so they are compared below with their prefix.
      break;
  }
  if (id == "app:open") return show_manager_window(app);
  // These ids double as tab names once the four characters of "app:" are cut off: "app:today"
  // opens "today".
  if (id == "app:time" || id == "app:today" || id == "app:habits" || id == "app:system")
    return open_tab(app, std::string(id.substr(4)));
  if (id == "app:new-note") return open_tab(app, "notes:new");
  if (id == "app:update") return install_from_menu(app);
  if (id == "app:check-updates") {
    open_tab(app, "about");
    return start_update_check(app);
  }
  if (id == "app:hide") return toggle_hidden(app);
  if (id == "app:pause") return toggle_paused(app);
  if (id == "app:capture") return open_capture(app);
  if (id == "app:dismiss-all") return send_all_home(app);
  if (id == "app:quit") return app.exit(0);
}

void on_menu_event(shell::App& app, const std::string& id) { run_menu_action(app, id); }

// "hide" becomes "app:hide", and "dnd-1h" loses its first four characters and becomes "dnd:1h".
// The fixed lists keep a page from reaching other ids, such as a summon, this way. Success means
// only that the name was known, since run_menu_action reports nothing back.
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
