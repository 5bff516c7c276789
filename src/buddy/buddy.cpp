#include "buddy/buddy.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "desktop/tray.hpp"
#include "shell/app.hpp"

namespace tumbleden::buddy {
namespace {

std::uint32_t drunk_today(const BuddyBook& book, const ClockSnapshot& clock) {
  if (book.day != clock.day) return 0;
  std::uint64_t sum = 0;
  for (const Drink& d : book.drinks) sum += d.ml;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t waiting_without_rules(const BuddyBook& book, std::uint64_t now) {
  std::uint64_t waiting = 0;
  for (const Timer& t : book.timers) waiting += t.done;
  for (const Reminder& r : book.reminders) waiting += r.due_at <= now;
  waiting += book.focus.prompt.has_value();
  return waiting;
}

// Milliseconds until the next whole minute, or until a Do-Not-Disturb end that comes first.
std::chrono::milliseconds until_next_pass(std::uint64_t now_ms, std::uint64_t dnd_until) {
  std::uint64_t wait = 60000 - now_ms % 60000;
  const std::uint64_t end_ms = dnd_until > std::numeric_limits<std::uint64_t>::max() / 1000 ? 0 : dnd_until * 1000;
  if (end_ms > now_ms) wait = std::min(wait, end_ms - now_ms);
  return std::chrono::milliseconds(wait + 20);  // a little after, so the minute has turned
}

}  // namespace

void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book) {
  persist::save_state_bytes(path, serialize_buddy_book(book), is_valid_buddy_json);
}

void wake_buddy_for(BuddyWake& wake, std::string target) {
  {
    std::lock_guard lock(wake.mu);
    wake.target = std::move(target);
    wake.woken = true;
  }
  wake.cv.notify_all();
}

void wake_buddy(BuddyWake& wake, bool show_waiting) {
  {
    std::lock_guard lock(wake.mu);
    wake.woken = true;
    wake.show_waiting = wake.show_waiting || show_waiting;
  }
  wake.cv.notify_all();
}

TrayToday summarize_buddy_for_tray(const BuddyBook& book, const Settings&, const ClockSnapshot& clock,
                                   std::vector<habits::HabitDue> habits, std::uint64_t dnd_until) {
  TrayToday today;
  today.habits = std::move(habits);
  today.water_ml = drunk_today(book, clock);
  today.waiting = waiting_without_rules(book, clock.now_secs);
  const FocusState& state = book.focus.state;
  if (const auto* running = std::get_if<FocusRunning>(&state)) today.focus_phase = static_cast<std::uint8_t>(running->phase);
  if (const auto* paused = std::get_if<FocusPaused>(&state)) {
    today.focus_phase = static_cast<std::uint8_t>(paused->phase);
    today.focus_paused = true;
  }
  if (dnd_until > clock.now_secs) today.dnd = dnd_until == next_day_start(clock.now_secs) ? 2 : 1;
  return today;
}

void buddy_tray_pass(shell::App& app) {
  refresh_tray_time_rows(app);
  rebuild_tray_menu(app);
}

// Nudges, water and the focus timer are not kept yet; the thread keeps the tray's time rows and its
// Do-Not-Disturb entry current: each minute, when its end passes, and when woken.
void run_buddy_loop(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) park_forever();
  BuddyWake& wake = state->buddy_wake;
  for (;;) {
    buddy_tray_pass(app);
    const std::uint64_t now_ms = read_buddy_clock().now_ms;
    std::unique_lock lock(wake.mu);
    wake.cv.wait_for(lock, until_next_pass(now_ms, state->dnd_until.load()), [&] { return wake.woken; });
    wake.woken = false;
    wake.show_waiting = false;
  }
}

}  // namespace tumbleden::buddy
