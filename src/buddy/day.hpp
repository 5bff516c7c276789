#pragma once
// How the book moves with the clock: focus time counted lazily, the day change into the history,
// focus phases ending into breaks, prompts and timers running out. Pure: the time and the gap since
// the previous round are arguments, and nothing here locks, logs to a window or touches a file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buddy/book.hpp"
#include "buddy/clock.hpp"

namespace tumbleden {
struct Settings;
}

namespace tumbleden::buddy {

inline constexpr std::uint64_t kAwayGapSecs = 120;       // a longer gap between rounds: asleep, closed, first round
inline constexpr std::uint64_t kGraceSecs = 300;         // a phase end that late still ends normally
inline constexpr std::uint64_t kPromptLifeSecs = 1800;   // a focus prompt waits this long
inline constexpr std::uint64_t kJustFinishedSecs = 60;   // a timer that ran out this recently rings
inline constexpr std::size_t kMaxHistoryDays = 400;

// Running in a focus phase (not a break, not paused).
bool is_focusing(const FocusBook& focus);

// Counts a running focus phase up to `upto` (never past its end, never backwards).
void accrue_focus(FocusBook& focus, std::uint64_t upto);

// Counts a running phase up to `last` and never the time from there to `now`: a sleep is no focus.
void skip_focus_gap(FocusBook& focus, std::uint64_t last, std::uint64_t now);

// Hands the pending focus credit to the linked todo; a link to a todo that is gone or done is dropped.
void credit_focus_to_todo(BuddyBook& book);

// The record of the book's day as of `now`; changes nothing.
DayRecord build_day_record(const BuddyBook& book, const Settings& settings, std::uint64_t now);

// Moves the book to the clock's day when that day is later than the book's (or when the book's day
// lies more than 2 days ahead of the clock: a clock that once ran ahead must not hold the book
// forever). The closing day counts focus only up to `upto`: the previous round's time after a gap,
// so a sleep across 04:00 is not counted; otherwise the clock's now. Answers whether it rolled.
bool roll_buddy_day(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock, std::uint64_t upto);

struct Advanced {
  std::vector<std::string> pet_commands;  // "jump" when a break starts
  bool timer_just_finished = false;
};

// The focus part of a round's advance: the gap, the prompt's expiry, a running phase's end and the
// linked todo's credit. Answers the pet commands it asks for.
std::vector<std::string> advance_focus(BuddyBook& book, const Settings& settings, std::uint64_t now, std::uint64_t gap);
// Timers that ran out are done; true when one of them ran out within the last minute.
bool finish_timers(BuddyBook& book, std::uint64_t now);

// One round's advance of the focus timer, its prompt, the screen-break stretch and the timers. `gap`
// is the time since the previous round (0 when the clock went back; the first round passes now).
Advanced advance_buddy_book(BuddyBook& book, const Settings& settings, std::uint64_t now, std::uint64_t gap);

// The running timer that ends first; of equal ends, the one nearer the start of the list.
std::optional<Timer> first_running_timer(const std::vector<Timer>& timers);

// The book without its history, for the change test of a round.
BuddyBook snapshot_buddy_book(const BuddyBook& book);
// Whether anything but the history differs from the snapshot.
bool buddy_book_changed(const BuddyBook& book, const BuddyBook& snapshot);

}  // namespace tumbleden::buddy
