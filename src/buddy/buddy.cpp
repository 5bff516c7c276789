/*
 * Saves the book, merges wake requests into one shared record under its mutex, and sums up the day
 * for the tray. Several wakes before a take come out as one.
 */
#include "buddy/buddy.hpp"

#include "base/persist.hpp"
#include "buddy/nudge.hpp"
#include "buddy/today.hpp"

namespace tumbleden::buddy {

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
  // Moving from an optional leaves it engaged, so without this reset the next take would report a
  // stale show_on.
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
  // An end equal to now is already Off. The day turns at 04:00 local time: at 23:00, an end at the
  // coming 04:00 gives UntilTomorrow, one at 06:00 UntilTime.
  if (dnd_until > clock.now_secs)
    s.dnd = dnd_until == next_day_start(clock.now_secs) ? TrayDnd::UntilTomorrow : TrayDnd::UntilTime;
  // Moved only now, since collect_nudges above still needs the list.
  s.habits = std::move(habits);
  return s;
}

}  // namespace tumbleden::buddy
