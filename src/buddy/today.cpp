#include "buddy/today.hpp"

#include <algorithm>
#include <limits>

#include "buddy/day.hpp"
#include "buddy/water.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {
namespace {

// The part of a running focus phase not yet counted into the day.
std::uint64_t live_focus_secs(const FocusBook& focus, std::uint64_t now) {
  const auto* running = std::get_if<FocusRunning>(&focus.state);
  if (!running || running->phase != FocusPhase::Focus) return 0;
  // Time past the phase's end does not count: with counted_to 1000, ends_at 1500 and now 1600, the
  // answer is 500.
  const std::uint64_t upto = std::min(running->ends_at, now);
  return upto > focus.counted_to ? upto - focus.counted_to : 0;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left above `a`, so the test itself cannot overflow.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

RoutineToday routine_today(const RoutineConfig& config, const RoutineDay& day, const ClockSnapshot& clock) {
  RoutineToday r;
  r.steps = routine_steps(config, day);
  r.finished = day.finished;
  // Unlike greet_routines, this ignores `greeted` and a running focus phase, so a routine stays
  // due after its greeting until it is finished, snoozed or its window closes.
  r.due = config.enabled && routine_window_open(config.time, clock.minute_of_day) && !day.finished &&
          clock.now_secs >= day.snooze_until;
  return r;
}

}  // namespace

// The answer refers either to `book` or into `moved`, so both must outlive its use.
const BuddyBook& book_on_day(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                             std::optional<BuddyBook>& moved) {
  if (book.day == clock.day) return book;
  moved = book;
  if (!roll_buddy_day(*moved, settings, clock, clock.now_secs)) {
    // The roll reported no change, so the copy is dropped and `moved` holds a value only when the
    // answer points into it.
    moved.reset();
    return book;
  }
  return *moved;
}

FocusFigures summarize_focus(const FocusBook& focus, std::uint64_t now) {
  FocusFigures f;
  if (const auto* running = std::get_if<FocusRunning>(&focus.state)) {
    f.phase = running->phase;
    f.ends_at = running->ends_at;
  } else if (const auto* paused = std::get_if<FocusPaused>(&focus.state)) {
    f.phase = paused->phase;
    f.paused = true;
    f.left = paused->left;
  }
  f.rounds = focus.rounds;
  f.todo = focus.todo;
  // Seconds are added before the division: 50 counted and 20 live make 70, one minute, where
  // dividing each first would give 0.
  const std::uint64_t minutes = add_saturating(focus.focused_secs, live_focus_secs(focus, now)) / 60;
  f.minutes = static_cast<std::uint32_t>(std::min<std::uint64_t>(minutes, std::numeric_limits<std::uint32_t>::max()));
  return f;
}

BuddyToday build_buddy_today(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                             const LocaleFacts& locale, bool away, const std::vector<habits::HabitDue>& habits) {
  const std::uint64_t now = clock.now_secs;
  BuddyToday t;
  t.water.ml = drunk_today(book);
  t.water.drinks = book.drinks;
  t.water.next =
      next_water_due(settings.water, t.water.ml, book.water_base, book.water_snooze, now, clock.minute_of_day);
  t.water.pace_ml = water_pace_ml(settings.water, clock.minute_of_day);
  t.reminders = book.reminders;
  t.todos = book.todos;
  const std::uint64_t pending = add_saturating(book.focus.todo_secs, live_focus_secs(book.focus, now));
  for (Todo& todo : t.todos) {
    if (book.focus.todo && *book.focus.todo == todo.id) todo.focus_secs = add_saturating(todo.focus_secs, pending);
    // 125 seconds become 120. Whole minutes keep a running phase from making this view differ, and
    // so be sent to the pages, every second.
    todo.focus_secs = todo.focus_secs / 60 * 60;
  }
  t.morning = routine_today(settings.morning, book.morning, clock);
  t.evening = routine_today(settings.evening, book.evening, clock);
  t.focus = summarize_focus(book.focus, now);
  t.timers = book.timers;
  t.stopwatch = book.stopwatch;
  // Shown only while the focus timer is idle, neither running nor paused; a `since` of 0 means
  // there is no stretch to show.
  if (settings.breaks.enabled && std::holds_alternative<FocusIdle>(book.focus.state) && book.breaks.since != 0)
    t.at_computer = AtComputer{book.breaks.since, settings.breaks.after_min};
  // Counted from the same list the nudges come from, so the number follows the same rules on being
  // away, focus and snoozing.
  const std::size_t waiting = collect_nudges(book, settings, clock, locale, away, habits).size();
  t.waiting = static_cast<std::uint32_t>(std::min<std::size_t>(waiting, std::numeric_limits<std::uint32_t>::max()));
  return t;
}

BuddyToday attach_delivery_list(MissedNudges& missed, BuddyToday today) {
  today.missed = missed.copy();
  return today;
}

}  // namespace tumbleden::buddy
