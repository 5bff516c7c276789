#include "buddy/action.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "pages/command.hpp"
#include "pages/events.hpp"
#include "app/state.hpp"
#include "desktop/glance.hpp"
#include "desktop/tray.hpp"
#include "base/text.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

constexpr std::size_t kTextLimit = 120;
constexpr std::size_t kLabelLimit = 40;
constexpr std::size_t kMaxReminders = 50;
constexpr std::size_t kMaxTodos = 50;
constexpr std::size_t kMaxTimers = 10;
constexpr std::size_t kMaxDrinks = 200;

// The counter plus one, skipping 0; the counter becomes the new id.
std::uint32_t next_id(std::uint32_t& counter) {
  std::uint32_t id = counter + 1;
  if (id == 0) id = 1;
  counter = id;
  return id;
}

const std::string kNotYet = "This version of Tumbleden can't do that yet.";

}  // namespace

Result<BuddyAction> read_arg(const Json& value, ArgTag<BuddyAction>) { return read_buddy_action(value); }

Result<void> apply_buddy_action(BuddyBook& b, const BuddyAction& action, const ClockSnapshot& clock) {
  return std::visit(
      [&](const auto& a) -> Result<void> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, AddReminder>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to remind you of.");
          if (b.reminders.size() >= kMaxReminders) return make_error("That's a lot of reminders. Clear a few first.");
          b.reminders.push_back(Reminder{next_id(b.next_id), std::move(text), a.due_at});
          std::stable_sort(b.reminders.begin(), b.reminders.end(), [](const Reminder& x, const Reminder& y) {
            return std::pair{x.due_at, x.id} < std::pair{y.due_at, y.id};
          });
        } else if constexpr (std::is_same_v<A, DrinkAction>) {
          if (a.ml == 0) return make_error("Enter how much you drank.");
          if (a.ml > 5000) return make_error("That's more than 5 liters at once. Log it in parts.");
          if (b.drinks.size() >= kMaxDrinks) return make_error("That's a lot of drinks for one day.");
          b.drinks.push_back(Drink{next_id(b.next_drink), clock.now_secs, a.ml});
          b.water_base = clock.now_secs;
          b.water_snooze = 0;
        } else if constexpr (std::is_same_v<A, TimerStart>) {
          if (a.secs < 1 || a.secs > 86400) return make_error("A timer can run from a second to 24 hours.");
          if (b.timers.size() >= kMaxTimers) return make_error("That's a lot of timers. Clear a few first.");
          b.timers.push_back(Timer{next_id(b.next_timer), clean_name(a.label, kLabelLimit), a.secs,
                                   clock.now_secs + a.secs, a.secs, false});
        } else if constexpr (std::is_same_v<A, TodoAdd>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to do.");
          if (b.todos.size() >= kMaxTodos) return make_error("That's a lot of tasks. Finish a few first.");
          Todo todo;
          todo.id = next_id(b.next_todo);
          todo.text = std::move(text);
          // A new todo goes before the done ones.
          auto first_done = std::find_if(b.todos.begin(), b.todos.end(), [](const Todo& t) { return t.done; });
          b.todos.insert(first_done, std::move(todo));
        } else {
          return make_error(kNotYet);
        }
        return {};
      },
      action);
}

Result<json::Json> run_buddy_action(shell::App& app, const BuddyAction& action) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting.");
  const Settings settings = *state->settings.lock();
  const ClockSnapshot clock = read_buddy_clock();
  {
    auto book = state->buddy.lock();
    roll_buddy_day(*book, settings, clock, clock.now_secs);
    // A failed action leaves the book as it was after the day change; nothing is saved.
    BuddyBook changed = *book;
    Result<void> done = apply_buddy_action(changed, action, clock);
    if (!done) return make_error(done.error());
    *book = std::move(changed);
    accrue_focus(book->focus, clock.now_secs);
    credit_focus_to_todo(*book);
    save_buddy_file(state->paths.buddy, *book);
  }
  const Json view = desktop::write_buddy_glance(desktop::build_today_view(app));
  emit_json(app, "manager", "buddy-changed", view);
  rebuild_tray_menu(app);
  return view;
}

Result<json::Json> buddy_action(const CommandContext& ctx, BuddyAction action) {
  return run_buddy_action(ctx.app, action);
}

}  // namespace tumbleden::buddy
