/*
 * Applies user actions to the day's book and passes the result on to the pages, notch, flyout,
 * tray and buddy thread. run_buddy_action locks the book, settles the day change and lets
 * apply_buddy_action alter a copy, which replaces the book only on success. Saving and building
 * the view happen under that same lock; the surfaces are told after it is released. Setting a
 * habit bypasses the book and goes through a registered hook, and buddy_stats only reads.
 */
#include "buddy/action.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string_view>

#include "pages/command.hpp"
#include "pages/events.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "base/spans.hpp"
#include "base/text.hpp"
#include "buddy/today.hpp"
#include "desktop/glance.hpp"
#include "desktop/tray.hpp"
#include "habits/habits.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

constexpr std::size_t kTextLimit = 120;
constexpr std::size_t kLabelLimit = 40;
constexpr std::size_t kMaxReminders = 50;
constexpr std::size_t kMaxTodos = 50;
constexpr std::size_t kMaxTimers = 10;
constexpr std::size_t kMaxDrinks = 200;
constexpr std::size_t kMaxLaps = 99;
constexpr std::uint32_t kMaxDrinkMl = 5000;
constexpr std::uint32_t kMaxTimerSecs = 86400;
constexpr std::uint64_t kWaterLaterSecs = 900;
constexpr std::uint64_t kBreakLaterSecs = 900;
constexpr std::uint64_t kRoutineLaterSecs = 1800;
constexpr std::uint64_t kHabitLaterSecs = 1800;
// As a snooze end, a time no clock reading goes beyond.
constexpr std::uint64_t kSkippedForToday = std::numeric_limits<std::uint64_t>::max();

const std::string kNotOnList = "That task isn't on today's list.";
const std::string kNotYet = "This version of Tumbleden can't do that yet.";

// Atomic, so they can be set while other threads read them. Until then they are null: pet cues are
// dropped and HabitSet answers with kNotYet.
std::atomic<PetCueHook> pet_cue_hook{nullptr};
std::atomic<HabitSetHook> habit_set_hook{nullptr};

// Stored times are sums of now and what the user asked for; they stop at the end of time.
std::uint64_t later(std::uint64_t now, std::uint64_t secs) {
  // Compares against the room left above now, because the sum itself could wrap. Also used for
  // milliseconds and for plain durations.
  return secs > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                 : now + secs;
}

// Keeps unsigned differences from wrapping when the clock has stepped back or an end has passed.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The counter plus one, skipping 0; the counter becomes the new id.
std::uint32_t next_id(std::uint32_t& counter) {
  // The counter holds the last id given out, so a fresh 0 yields 1. After the largest value the
  // sum wraps to 0 and becomes 1.
  std::uint32_t id = counter + 1;
  if (id == 0) id = 1;
  counter = id;
  return id;
}

void sort_reminders(std::vector<Reminder>& reminders) {
  std::stable_sort(reminders.begin(), reminders.end(), [](const Reminder& x, const Reminder& y) {
    // Reminders due at the same second are ordered by id.
    return std::pair{x.due_at, x.id} < std::pair{y.due_at, y.id};
  });
}

template <class T>
void erase_id(std::vector<T>& list, std::uint32_t id) {
  // An id that isn't in the list changes nothing.
  std::erase_if(list, [&](const T& item) { return item.id == id; });
}

template <class T>
T* first_with(std::vector<T>& list, std::uint32_t id) {
  // The pointer leads into the vector, so it is good only until the next insert, erase or sort.
  auto it = std::find_if(list.begin(), list.end(), [&](const T& item) { return item.id == id; });
  return it == list.end() ? nullptr : &*it;
}

bool is_open_todo(const BuddyBook& book, std::uint32_t id) {
  return std::any_of(book.todos.begin(), book.todos.end(), [&](const Todo& t) { return t.id == id && !t.done; });
}

bool linked_to(const BuddyBook& book, std::uint32_t id) { return book.focus.todo && *book.focus.todo == id; }

// Counts the running focus phase up to now and hands the pending credit to the linked todo.
void account_focus(BuddyBook& book, std::uint64_t now) {
  accrue_focus(book.focus, now);
  credit_focus_to_todo(book);
}

void start_focus(BuddyBook& book, const Settings& settings, std::uint64_t now) {
  // The old phase is settled before its state is overwritten.
  account_focus(book, now);
  // A setting of 0 still gives one minute; 25 gives 1500 seconds.
  const std::uint64_t minutes = std::max<std::uint16_t>(settings.focus.work_min, 1);
  book.focus.state = FocusRunning{FocusPhase::Focus, later(now, minutes * 60)};
  book.focus.prompt.reset();
  // Counting starts here, so nothing before the start is added to this phase.
  book.focus.counted_to = now;
}

// A todo checked off: counted, kept in the day's finished list, unlinked, and the pets jump.
void complete_todo(BuddyBook& book, std::uint32_t id, std::uint64_t now, std::vector<PetCue>& cues) {
  if (linked_to(book, id)) account_focus(book, now);
  const TodoChange change = set_todo_done(book.todos, id, true, now);
  if (change != TodoChange::Checked) return;
  // Comes after set_todo_done so that the copy it stores carries the done mark and time.
  record_finished_task(book, id);
  if (linked_to(book, id)) book.focus.todo.reset();
  queue_pet_message(cues, PetCue::Jump);
}

RoutineDay& routine_day(BuddyBook& book, Routine r) { return r == Routine::Morning ? book.morning : book.evening; }
const RoutineConfig& routine_config(const Settings& s, Routine r) {
  return r == Routine::Morning ? s.morning : s.evening;
}

void finish_routine(RoutineDay& day, Routine r, std::vector<PetCue>& cues) {
  // The flag makes the cue play once, however often steps are ticked again afterwards.
  if (day.finished) return;
  day.finished = true;
  queue_pet_message(cues, r == Routine::Morning ? PetCue::Jump : PetCue::Bedtime);
}

// The answer of a successful action: the view the pages and "buddy-changed" carry, written once
// for both.
Result<JsonText> written_view(const BuddyToday& today) {
  Result<std::string> text = json::to_compact(desktop::write_buddy_glance(today));
  if (!text) return make_error(text.error());
  return JsonText{std::move(text).value()};
}

}  // namespace

Result<BuddyAction> read_arg(const Json& value, ArgTag<BuddyAction>) { return read_buddy_action(value); }

void set_pet_cue_hook(PetCueHook hook) { pet_cue_hook.store(hook); }
void set_habit_set_hook(HabitSetHook hook) { habit_set_hook.store(hook); }

// Only queues: run_buddy_action plays the cues once the book is unlocked.
void queue_pet_message(std::vector<PetCue>& queue, PetCue cue) { queue.push_back(cue); }

// Shared by TimerStart and BreakTake. An id is drawn only after both checks pass, so a refusal
// uses none up.
Result<std::uint32_t> start_timer(std::vector<Timer>& timers, std::uint32_t& next_timer, std::uint32_t secs,
                                  std::string_view label, std::uint64_t now) {
  if (secs < 1 || secs > kMaxTimerSecs) return make_error("A timer can run from a second to 24 hours.");
  if (timers.size() >= kMaxTimers) return make_error("That's a lot of timers. Clear a few first.");
  const std::uint32_t id = next_id(next_timer);
  // A set ends_at means the timer runs; `left` counts only while it is paused.
  timers.push_back(Timer{id, clean_name(label, kLabelLimit), secs, later(now, secs), secs, false});
  return id;
}

Result<void> edit_todo_text(std::vector<Todo>& list, std::uint32_t id, std::string_view text) {
  std::string cleaned = clean_name(text, kTextLimit);
  if (cleaned.empty()) return make_error("Write what to do.");
  if (Todo* todo = first_with(list, id)) todo->text = std::move(cleaned);
  return {};
}

TodoChange set_todo_done(std::vector<Todo>& todos, std::uint32_t id, bool done, std::uint64_t now) {
  auto it = std::find_if(todos.begin(), todos.end(), [&](const Todo& t) { return t.id == id; });
  if (it == todos.end() || it->done == done) return TodoChange::Unchanged;
  // Moved out first, since the erase invalidates the iterator; the new place is searched for only
  // afterwards.
  Todo todo = std::move(*it);
  todos.erase(it);
  todo.done = done;
  todo.done_at = done ? now : 0;
  auto place = done ? todos.end() : std::find_if(todos.begin(), todos.end(), [](const Todo& t) { return t.done; });
  todos.insert(place, std::move(todo));
  return done ? TodoChange::Checked : TodoChange::Unchecked;
}

void record_finished_task(BuddyBook& book, std::uint32_t id) {
  if (book.tasks_done != std::numeric_limits<std::uint32_t>::max()) ++book.tasks_done;
  if (const Todo* todo = first_with(book.todos, id)) book.finished.push_back(*todo);
}

void untick_finished_task(BuddyBook& book, std::uint32_t id) {
  if (forget_finished_task(book.tasks_done, book.finished, id)) return;
  // With no record under this id, one finish is taken off only if the count exceeds the records,
  // meaning some finish has none.
  if (book.tasks_done > book.finished.size()) --book.tasks_done;
}

// With an id, removes that record and its count. Without one, takes back a finish that has no
// record: a count of 5 with 3 records allows this twice, then returns false. A false result means
// nothing changed.
bool forget_finished_task(std::uint32_t& tasks_done, std::vector<Todo>& records, std::optional<std::uint32_t> id) {
  if (id) {
    auto it = std::find_if(records.begin(), records.end(), [&](const Todo& t) { return t.id == *id; });
    if (it == records.end()) return false;
    records.erase(it);
    if (tasks_done > 0) --tasks_done;
    return true;
  }
  if (tasks_done <= records.size()) return false;
  --tasks_done;
  return true;
}

Result<std::vector<PetCue>> apply_buddy_action(BuddyBook& b, const BuddyAction& action, const Settings& settings,
                                               const ClockSnapshot& clock) {
  const std::uint64_t now = clock.now_secs;
  std::vector<PetCue> cues;
  Result<void> done = std::visit(
      [&](const auto& a) -> Result<void> {
        using A = std::decay_t<decltype(a)>;
        // Reminders and water.
        if constexpr (std::is_same_v<A, AddReminder>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to remind you of.");
          if (b.reminders.size() >= kMaxReminders) return make_error("That's a lot of reminders. Clear a few first.");
          b.reminders.push_back(Reminder{next_id(b.next_id), std::move(text), a.due_at});
          sort_reminders(b.reminders);
        } else if constexpr (std::is_same_v<A, DoneReminder>) {
          // Must be worked out before the erase. A reminder dismissed ahead of its time is removed
          // but not counted as done.
          const bool due = std::any_of(b.reminders.begin(), b.reminders.end(),
                                       [&](const Reminder& r) { return r.id == a.id && r.due_at <= now; });
          if (due && b.reminders_done != std::numeric_limits<std::uint32_t>::max()) ++b.reminders_done;
          erase_id(b.reminders, a.id);
        } else if constexpr (std::is_same_v<A, SnoozeReminder>) {
          if (Reminder* r = first_with(b.reminders, a.id)) {
            // Counts from now, not from the old due time. 0 minutes becomes 60 seconds, and more
            // than 1440 is held to a day. The new time can change the order, hence the sort.
            r->due_at = later(now, a.minutes == 0 ? 60 : std::min<std::uint64_t>(a.minutes, 1440) * 60);
            sort_reminders(b.reminders);
          }
        } else if constexpr (std::is_same_v<A, DrinkAction>) {
          if (a.ml == 0) return make_error("Enter how much you drank.");
          if (a.ml > kMaxDrinkMl) return make_error("That's more than 5 liters at once. Log it in parts.");
          if (b.drinks.size() >= kMaxDrinks) return make_error("That's a lot of drinks for one day.");
          b.drinks.push_back(Drink{next_id(b.next_drink), now, a.ml});
          // A logged drink moves the water base to now and cancels a pending snooze.
          b.water_base = now;
          b.water_snooze = 0;
        } else if constexpr (std::is_same_v<A, RemoveDrink>) {
          erase_id(b.drinks, a.id);
        } else if constexpr (std::is_same_v<A, WaterLater>) {
          b.water_snooze = later(now, kWaterLaterSecs);
          // Routines.
        } else if constexpr (std::is_same_v<A, CheckStep>) {
          const std::vector<std::string>& steps = routine_config(settings, a.routine).steps;
          // The index refers to the current settings, so one past their end is ignored.
          if (a.step >= steps.size()) return {};
          RoutineDay& day = routine_day(b, a.routine);
          const std::string& step = steps[a.step];
          // Done steps are kept by text, not index. Erasing first means ticking a step twice
          // stores it once, and also serves as the untick.
          std::erase(day.done, step);
          if (a.done) day.done.push_back(step);
          const bool all = std::all_of(steps.begin(), steps.end(), [&](const std::string& s) {
            return std::find(day.done.begin(), day.done.end(), s) != day.done.end();
          });
          if (all) finish_routine(day, a.routine, cues);
        } else if constexpr (std::is_same_v<A, RoutineDone>) {
          RoutineDay& day = routine_day(b, a.routine);
          // Replaces the list, so texts of steps no longer in the settings disappear.
          day.done = routine_config(settings, a.routine).steps;
          finish_routine(day, a.routine, cues);
        } else if constexpr (std::is_same_v<A, RoutineLater>) {
          routine_day(b, a.routine).snooze_until = later(now, kRoutineLaterSecs);
          // The focus timer.
        } else if constexpr (std::is_same_v<A, FocusStart>) {
          start_focus(b, settings, now);
        } else if constexpr (std::is_same_v<A, FocusPause>) {
          // Settled first, because the paused state no longer holds the running phase's end.
          account_focus(b, now);
          if (const auto* r = std::get_if<FocusRunning>(&b.focus.state))
            b.focus.state = FocusPaused{r->phase, minus_or_zero(r->ends_at, now)};
        } else if constexpr (std::is_same_v<A, FocusResume>) {
          if (const auto* p = std::get_if<FocusPaused>(&b.focus.state)) {
            b.focus.state = FocusRunning{p->phase, later(now, p->left)};
            // Without this the pause itself would count as focus time.
            b.focus.counted_to = now;
          }
        } else if constexpr (std::is_same_v<A, FocusStop>) {
          account_focus(b, now);
          b.focus.state = FocusIdle{};
          b.focus.prompt.reset();
        } else if constexpr (std::is_same_v<A, FocusExtend>) {
          auto* r = std::get_if<FocusRunning>(&b.focus.state);
          if (!r) return {};
          // 0 becomes 60 seconds and the cap is one hour: 90 minutes gives 3600 seconds.
          const std::uint64_t e = a.minutes == 0 ? 60 : std::min<std::uint64_t>(a.minutes, 60) * 60;
          if (r->phase == FocusPhase::Focus) {
            // Added to the planned end, so the time still left is kept.
            r->ends_at = later(r->ends_at, e);
          } else if (b.focus.prompt && std::holds_alternative<BreakStarted>(b.focus.prompt->prompt)) {
            // "5 more minutes" instead of the break: the round that started it is taken back.
            const bool dropped = b.focus.rounds > 0;
            if (dropped) --b.focus.rounds;
            b.focus.state = FocusRunning{FocusPhase::Focus, later(now, e)};
            b.focus.prompt.reset();
            b.focus.counted_to = now;
            if (dropped && b.focus.todo) {
              auto it = std::find_if(b.todos.begin(), b.todos.end(),
                                     [&](const Todo& t) { return t.id == *b.focus.todo && !t.done; });
              if (it != b.todos.end() && it->focus_rounds > 0) --it->focus_rounds;
            }
          }
        } else if constexpr (std::is_same_v<A, FocusDismiss>) {
          b.focus.prompt.reset();
        } else if constexpr (std::is_same_v<A, FocusLink>) {
          if (a.id && !is_open_todo(b, *a.id)) return make_error(kNotOnList);
          account_focus(b, now);
          b.focus.todo = a.id;
        } else if constexpr (std::is_same_v<A, FocusOn>) {
          if (!is_open_todo(b, a.id)) return make_error(kNotOnList);
          account_focus(b, now);
          b.focus.todo = a.id;
          if (!std::holds_alternative<FocusPaused>(b.focus.state) && !is_focusing(b.focus))
            start_focus(b, settings, now);
        } else if constexpr (std::is_same_v<A, FocusDone>) {
          complete_todo(b, a.id, now, cues);
          b.focus.prompt.reset();
          // Countdown timers.
        } else if constexpr (std::is_same_v<A, TimerStart>) {
          Result<std::uint32_t> id = start_timer(b.timers, b.next_timer, a.secs, a.label, now);
          if (!id) return make_error(id.error());
        } else if constexpr (std::is_same_v<A, TimerPause>) {
          if (Timer* t = first_with(b.timers, a.id); t && !t->done) {
            // At least a second is kept, so a timer paused right at its end still has time to run
            // when resumed.
            if (t->ends_at) t->left = std::max<std::uint64_t>(minus_or_zero(*t->ends_at, now), 1);
            t->ends_at.reset();
          }
        } else if constexpr (std::is_same_v<A, TimerResume>) {
          if (Timer* t = first_with(b.timers, a.id); t && !t->done && !t->ends_at) t->ends_at = later(now, t->left);
        } else if constexpr (std::is_same_v<A, TimerAdd>) {
          // 0 becomes one second and more than a day is cut to a day. A finished timer then runs
          // again for just that long, a running one ends later, and a paused one with 30 seconds
          // left gets 90 after adding 60.
          const std::uint64_t add = a.secs == 0 ? 1 : std::min(a.secs, kMaxTimerSecs);
          if (Timer* t = first_with(b.timers, a.id)) {
            if (t->done) {
              t->done = false;
              t->ends_at = later(now, add);
            } else if (t->ends_at) {
              t->ends_at = later(*t->ends_at, add);
            } else {
              t->left = later(t->left, add);
            }
          }
        } else if constexpr (std::is_same_v<A, TimerRestart>) {
          if (Timer* t = first_with(b.timers, a.id)) {
            t->done = false;
            // Uses the length it was started with; time added later is not included.
            t->ends_at = later(now, t->secs);
            t->left = t->secs;
          }
        } else if constexpr (std::is_same_v<A, TimerRemove>) {
          erase_id(b.timers, a.id);
          // The stopwatch, in milliseconds.
        } else if constexpr (std::is_same_v<A, StopwatchStart>) {
          // A second start keeps the first starting point, so no time is lost.
          if (!b.stopwatch.since) b.stopwatch.since = clock.now_ms;
        } else if constexpr (std::is_same_v<A, StopwatchPause>) {
          // Banks the stretch just run: 5000 ms elapsed, started at 20000 and paused at 23000
          // makes 8000. Pausing again adds nothing, as `since` is empty.
          if (b.stopwatch.since)
            b.stopwatch.elapsed_ms = later(b.stopwatch.elapsed_ms, minus_or_zero(clock.now_ms, *b.stopwatch.since));
          b.stopwatch.since.reset();
        } else if constexpr (std::is_same_v<A, StopwatchLap>) {
          // Each lap holds the total time so far, not the time since the previous lap. None is
          // taken while paused or beyond the limit.
          if (b.stopwatch.since && b.stopwatch.laps.size() < kMaxLaps)
            b.stopwatch.laps.push_back(
                later(b.stopwatch.elapsed_ms, minus_or_zero(clock.now_ms, *b.stopwatch.since)));
        } else if constexpr (std::is_same_v<A, StopwatchReset>) {
          b.stopwatch = Stopwatch{};
          // Todos and the day's finished tasks.
        } else if constexpr (std::is_same_v<A, TodoAdd>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to do.");
          if (b.todos.size() >= kMaxTodos) return make_error("That's a lot of tasks. Finish a few first.");
          Todo todo;
          todo.id = next_id(b.next_todo);
          todo.text = std::move(text);
          auto first_done = std::find_if(b.todos.begin(), b.todos.end(), [](const Todo& t) { return t.done; });
          b.todos.insert(first_done, std::move(todo));
        } else if constexpr (std::is_same_v<A, TodoEdit>) {
          if (Result<void> r = edit_todo_text(b.todos, a.id, a.text); !r) return r;
          (void)edit_todo_text(b.finished, a.id, a.text);
        } else if constexpr (std::is_same_v<A, TodoCheck>) {
          if (a.done) {
            complete_todo(b, a.id, now, cues);
          } else if (set_todo_done(b.todos, a.id, false, now) == TodoChange::Unchecked) {
            untick_finished_task(b, a.id);
          }
        } else if constexpr (std::is_same_v<A, TodoRemove>) {
          const bool linked = linked_to(b, a.id);
          if (linked) account_focus(b, now);
          erase_id(b.todos, a.id);
          if (linked) b.focus.todo.reset();
        } else if constexpr (std::is_same_v<A, TodoMove>) {
          auto open_end = std::find_if(b.todos.begin(), b.todos.end(), [](const Todo& t) { return t.done; });
          auto it = std::find_if(b.todos.begin(), open_end, [&](const Todo& t) { return t.id == a.id; });
          if (it == open_end) return {};
          const std::size_t from = static_cast<std::size_t>(it - b.todos.begin());
          const std::size_t open = static_cast<std::size_t>(open_end - b.todos.begin());
          const std::size_t to = std::min<std::size_t>(a.index, open - 1);
          if (to < from)
            std::rotate(b.todos.begin() + to, it, it + 1);
          else if (to > from)
            std::rotate(it, it + 1, b.todos.begin() + to + 1);
        } else if constexpr (std::is_same_v<A, ForgetTask>) {
          // The current day's finishes are in the book itself, earlier ones in the history.
          if (a.day == b.day) {
            forget_finished_task(b.tasks_done, b.finished, a.id);
          } else {
            auto day = std::find_if(b.history.begin(), b.history.end(), [&](const DayRecord& r) { return r.day == a.day; });
            if (day != b.history.end()) forget_finished_task(day->tasks_done, day->tasks, a.id);
          }
          // Breaks, habits and the shown nudge.
        } else if constexpr (std::is_same_v<A, BreakTake>) {
          // A break is a five-minute timer. If the timer list is full the action fails here,
          // before the break times are touched.
          Result<std::uint32_t> id = start_timer(b.timers, b.next_timer, 300, "Break", now);
          if (!id) return make_error(id.error());
          b.breaks.since = now;
          b.breaks.snooze_until = 0;
        } else if constexpr (std::is_same_v<A, BreakLater>) {
          b.breaks.snooze_until = later(now, kBreakLaterSecs);
        } else if constexpr (std::is_same_v<A, HabitLater>) {
          b.habit_snooze[a.id] = later(now, kHabitLaterSecs);
        } else if constexpr (std::is_same_v<A, HabitSkip>) {
          b.habit_snooze[a.id] = kSkippedForToday;
        } else if constexpr (std::is_same_v<A, Close>) {
          // The book stays; the thread hears that the shown nudge was closed.
        } else {
          // Fails the build when an action type is added without a branch above.
          static_assert(std::is_same_v<A, HabitSet>);
          // Checking a habit in is the habits' own action.
          return make_error(kNotYet);
        }
        return {};
      },
      action);
  if (!done) return make_error(done.error());
  return cues;
}

Result<JsonText> run_buddy_action(shell::App& app, const BuddyAction& action) {
  // Habits aren't part of the book, so the hook does the change and only the view is rebuilt here.
  if (const auto* set = std::get_if<HabitSet>(&action)) {
    const HabitSetHook hook = habit_set_hook.load();
    if (!hook) return make_error(kNotYet);
    if (Result<void> done = hook(app, set->id, set->count); !done) return make_error(done.error());
    return written_view(desktop::build_today_view(app));
  }
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting.");
  const bool close = std::holds_alternative<Close>(action);
  const Settings settings = state->settings.copy();
  const ClockSnapshot clock = read_buddy_clock();
  const bool away = state->away.load();
  const LocaleFacts& locale = locale_facts();
  // The habits lock is released at the end of this statement, so it is never held together with
  // the book lock here.
  const std::vector<habits::HabitDue> habits = habits::list_habits_due_today(
      *state->habits.lock(), first_weekday_of(settings.time.week_start, locale), clock.day);
  BuddyToday today;
  std::vector<PetCue> cues;
  {
    auto book = state->buddy.lock();
    const std::uint64_t round_at = state->buddy_wake.round_at.load();
    // 0 means no round has been recorded. After a longer gap the day change is given the last
    // round's time instead of now, and the focus state is told of the gap.
    const bool after_gap = round_at != 0 && clock.now_secs > round_at + kAwayGapSecs;
    roll_buddy_day(*book, settings, clock, after_gap ? round_at : clock.now_secs);
    if (after_gap) skip_focus_gap(book->focus, round_at, clock.now_secs);
    // A failed action leaves the book as it was after the day change; nothing is saved. Only
    // forgetTask reaches into the history, so the others work on a copy without it.
    const bool history = std::holds_alternative<ForgetTask>(action);
    BuddyBook changed = history ? *book : snapshot_buddy_book(*book);
    Result<std::vector<PetCue>> applied = apply_buddy_action(changed, action, settings, clock);
    if (!applied) return make_error(applied.error());
    cues = std::move(*applied);
    // The copy came without the history, so it is moved across before the assignment; otherwise
    // the past days would be lost.
    if (!history) changed.history = std::move(book->history);
    *book = std::move(changed);
    // Brings focus time up to now before the file and the view are written, so both show the same
    // figures.
    account_focus(*book, clock.now_secs);
    save_buddy_file(state->paths.buddy, *book);
    today = build_buddy_today(*book, settings, clock, locale, away, habits);
  }
  // From here on the book is unlocked, so the hooks and surfaces don't hold it up.
  today = attach_delivery_list(state->missed_nudges, std::move(today));
  if (const PetCueHook hook = pet_cue_hook.load())
    for (PetCue cue : cues) hook(app, cue);
  Result<JsonText> view = written_view(today);
  // If the view can't be written the pages get no event, but the other surfaces are still updated
  // and the caller gets the error.
  if (view) desktop::emit_buddy_changed(app, view->compact);
  desktop::sync_notch_with_buddy(app, today);
  desktop::sync_flyout_with_buddy(app, today);
  rebuild_tray_menu(app);
  // Close changes nothing in the book; this flag is how it takes effect.
  wake_buddy_thread(state->buddy_wake, WakeFor{.changed = true, .dismissed = close});
  return view;
}

Result<JsonText> buddy_action(const CommandContext& ctx, BuddyAction action) {
  return run_buddy_action(ctx.app, action);
}

Result<JsonText> buddy_stats(const CommandContext& ctx) {
  const Settings settings = ctx.state.settings.copy();
  // A Result can't be empty, so it starts as an error that the block below replaces.
  Result<std::string> text = make_error("");
  {
    auto book = ctx.state.buddy.lock();
    // Read after the lock is held, so waiting for it doesn't make the time stale.
    const ClockSnapshot clock = read_buddy_clock();
    std::optional<DayRecord> today;
    // With no day begun in the book, only the history is written.
    if (!book->day.empty()) today = build_day_record(*book, settings, clock.now_secs);
    // Written under the lock: a copy of the history would cost more than writing it.
    text = write_day_records(book->history, today ? &*today : nullptr);
  }
  if (!text) return make_error(text.error());
  return JsonText{std::move(text).value()};
}

}  // namespace tumbleden::buddy
