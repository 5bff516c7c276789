#pragma once
// The day companion's actions: each one checked and applied to the book, or refused with one sentence
// that changes nothing, then saved and told to the pets, the manager, the notch, the flyout, the tray
// and the companion's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "buddy/buddy.hpp"
#include "buddy/clock.hpp"
#include "buddy/day.hpp"
#include "buddy/message.hpp"
#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "pages/command.hpp"

namespace tumbleden {
struct Settings;
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::buddy {

Result<BuddyAction> read_arg(const json::Json& value, ArgTag<BuddyAction>);

// What an action asks of every pet once it is saved: a jump for a finished task or morning, bed for
// a finished evening.
enum class PetCue : std::uint8_t { Jump, Bedtime };

// The pets' side, wired by the application: sends the cue to every pet window.
using PetCueHook = void (*)(shell::App& app, PetCue cue);
void set_pet_cue_hook(PetCueHook hook);

// The habits' side of "habitSet", wired by the application: sets today's count of one habit, with
// its own saving and telling, or answers the habits' sentence.
using HabitSetHook = Result<void> (*)(shell::App& app, std::uint32_t id, std::uint16_t count);
void set_habit_set_hook(HabitSetHook hook);

// Appends a cue to the action's queue; the queue goes out after the book is saved, or is dropped.
void queue_pet_message(std::vector<PetCue>& queue, PetCue cue);

// Checks and adds a countdown timer: 1 s to 24 h, at most 10 timers (finished ones count), the label
// cleaned to 40 characters. Answers the new id; the counter moves only when the timer is added.
Result<std::uint32_t> start_timer(std::vector<Timer>& timers, std::uint32_t& next_timer, std::uint32_t secs,
                                  std::string_view label, std::uint64_t now);
// The first entry with the id gets the text cleaned to 120 characters; an id that names nothing is
// no failure, an empty text is.
Result<void> edit_todo_text(std::vector<Todo>& list, std::uint32_t id, std::string_view text);

enum class TodoChange : std::uint8_t { Unchanged, Checked, Unchecked };
// Checked tasks go last; an unchecked one goes before the first checked task.
TodoChange set_todo_done(std::vector<Todo>& todos, std::uint32_t id, bool done, std::uint64_t now);
// Counts the task and keeps a copy of it as it is now in the day's finished list.
void record_finished_task(BuddyBook& book, std::uint32_t id);
// Takes the count and the task's finished copy back.
void untick_finished_task(BuddyBook& book, std::uint32_t id);
// One day's count and records: with an id, its record goes and the count drops; without, the count
// drops only while it counts more tasks than it has records.
bool forget_finished_task(std::uint32_t& tasks_done, std::vector<Todo>& records, std::optional<std::uint32_t> id);

// Checks and applies one action to a book already on the clock's day; on failure the book is
// unchanged. `habitSet` belongs to the habits and fails here.
Result<std::vector<PetCue>> apply_buddy_action(BuddyBook& book, const BuddyAction& action, const Settings& settings,
                                               const ClockSnapshot& clock);

// Rolls the day, applies the action, accounts focus and saves buddy.json, then (the lock released)
// cues the pets, sends "buddy-changed", syncs the notch, the flyout and the tray, wakes the thread,
// and answers the Today view. A refusal saves, sends and wakes nothing. "habitSet" goes to the
// habits before any lock is taken here and answers the Today view built afresh.
Result<JsonText> run_buddy_action(shell::App& app, const BuddyAction& action);

// Page command buddy_action {action}.
Result<JsonText> buddy_action(const CommandContext& ctx, BuddyAction action);

// Page command buddy_stats {}: the history and, once the book has a day, today's record from the live
// book under the book's own day key (no day change here).
Result<JsonText> buddy_stats(const CommandContext& ctx);

}  // namespace tumbleden::buddy
