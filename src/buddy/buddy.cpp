#include "buddy/buddy.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "buddy/nudge.hpp"
#include "buddy/today.hpp"
#include "desktop/tray.hpp"
#include "shell/app.hpp"

namespace tumbleden::buddy {
namespace {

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

void wake_buddy_thread(BuddyWake& wake, WakeFor what) {
  {
    std::lock_guard lock(wake.mu);
    wake.woken = true;
    if (what.show_on) wake.show_on = std::move(what.show_on);
    wake.changed = wake.changed || what.changed;
    wake.dismissed = wake.dismissed || what.dismissed;
    wake.show = wake.show || what.show;
  }
  wake.cv.notify_all();
}

WakeFor take_buddy_wake(BuddyWake& wake) {
  std::lock_guard lock(wake.mu);
  WakeFor taken{std::move(wake.show_on), wake.changed, wake.dismissed, wake.show};
  wake.show_on.reset();
  wake.woken = wake.changed = wake.dismissed = wake.show = false;
  return taken;
}

BuddyTraySummary summarize_buddy_for_tray(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                                          const LocaleFacts& locale, bool away, std::uint64_t dnd_until,
                                          std::vector<habits::HabitDue> habits) {
  BuddyTraySummary s;
  const FocusFigures focus = summarize_focus(book.focus, clock.now_secs);
  s.focus_paused = focus.paused;
  s.focus_phase = focus.phase;
  s.water_ml = drunk_today(book);
  s.waiting = collect_nudges(book, settings, clock, locale, away, habits).size();
  if (dnd_until > clock.now_secs)
    s.dnd = dnd_until == next_day_start(clock.now_secs) ? TrayDnd::UntilTomorrow : TrayDnd::UntilTime;
  s.habits = std::move(habits);
  return s;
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
    {
      std::unique_lock lock(wake.mu);
      wake.cv.wait_for(lock, until_next_pass(now_ms, state->dnd_until.load()), [&] { return wake.woken; });
    }
    take_buddy_wake(wake);
  }
}

}  // namespace tumbleden::buddy
