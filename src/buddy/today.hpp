#pragma once
// The day companion's part of the Today view: one snapshot of the book at one clock reading, which
// the manager's Today tab, the notch island, the flyout and "buddy-changed" all show.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/guarded.hpp"
#include "base/spans.hpp"
#include "buddy/book.hpp"
#include "buddy/clock.hpp"
#include "buddy/nudge.hpp"
#include "habits/habits.hpp"

namespace tumbleden {
struct Settings;
}

namespace tumbleden::buddy {

// The focus timer as the pages and the tray read it.
struct FocusFigures {
  std::optional<FocusPhase> phase;       // none while idle
  bool paused = false;
  std::optional<std::uint64_t> ends_at;  // while running
  std::uint64_t left = 0;                // seconds, while paused
  std::uint32_t rounds = 0;
  std::uint32_t minutes = 0;             // today's focus, the running phase's uncounted part included
  std::optional<std::uint32_t> todo;
  bool operator==(const FocusFigures&) const = default;
};

struct WaterToday {
  std::uint32_t ml = 0;
  std::vector<Drink> drinks;
  std::optional<std::uint64_t> next;     // Unix seconds the next water nudge is due
  std::optional<std::uint64_t> pace_ml;  // where the drinking should be by now
  bool operator==(const WaterToday&) const = default;
};

struct RoutineToday {
  std::vector<NudgeStep> steps;
  bool finished = false;
  bool due = false;
  bool operator==(const RoutineToday&) const = default;
};

struct AtComputer {
  std::uint64_t since = 0;  // Unix seconds
  std::uint32_t break_after_min = 0;
  bool operator==(const AtComputer&) const = default;
};

struct BuddyToday {
  WaterToday water;
  std::vector<Reminder> reminders;
  std::vector<Todo> todos;  // focus seconds adjusted and rounded down to whole minutes
  RoutineToday morning, evening;
  FocusFigures focus;
  std::vector<Timer> timers;
  Stopwatch stopwatch;
  std::optional<AtComputer> at_computer;
  std::uint32_t waiting = 0;
  std::vector<NudgeKey> missed;  // notified by the desktop but not yet shown on a card or the notch
  bool operator==(const BuddyToday&) const = default;
};

// The keys of the nudges that went out only as a desktop notification, as the delivery last
// published them; under a lock of their own, never held with another.
using MissedNudges = Guarded<std::vector<NudgeKey>>;

// The book on the clock's day: the book itself, or a copy in `moved` taken across the day change
// when no round has done that yet (a book read at start from an earlier day).
const BuddyBook& book_on_day(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                             std::optional<BuddyBook>& moved);

FocusFigures summarize_focus(const FocusBook& focus, std::uint64_t now);

// Reads the book as it stands (the caller holds the buddy lock and has brought the book to the
// clock's day); `missed` stays empty.
BuddyToday build_buddy_today(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                             const LocaleFacts& locale, bool away, const std::vector<habits::HabitDue>& habits);

// The view with the published missed list in place of its own.
BuddyToday attach_delivery_list(MissedNudges& missed, BuddyToday today);

}  // namespace tumbleden::buddy
