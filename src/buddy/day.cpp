#include "buddy/day.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "settings/settings.hpp"
#include "base/log.hpp"

namespace tumbleden::buddy {
namespace {

template <class N>
void add_saturating(N& to, std::uint64_t n) {
  // Testing against max - to before adding keeps the sum from wrapping. A 32-bit counter at
  // 4294967290 given 10 more stops at 4294967295.
  constexpr std::uint64_t max = std::numeric_limits<N>::max();
  to = static_cast<N>(n > max - to ? max : to + n);
}

// An unsigned 5 - 8 would wrap to a huge number when the clock went back; here it is 0.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// Times read from the file may sit near the top of the range.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  // A wrapped sum would be small and make a far deadline look long past.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Every member but the history, for the round's copy and its comparison.
template <class B>
auto without_history(B& b) {
  // The tuple holds references, so assigning one to another copies the members into the book
  // itself. A new member of BuddyBook has to be listed here, or a round that alters it goes
  // unnoticed.
  return std::tie(b.day, b.drinks, b.next_drink, b.water_base, b.water_snooze, b.reminders, b.next_id, b.todos,
                  b.next_todo, b.morning, b.evening, b.focus, b.timers, b.next_timer, b.stopwatch, b.reminders_done,
                  b.tasks_done, b.finished, b.breaks, b.habit_snooze);
}

// A completed focus round, for the day and for the linked todo.
void count_round(FocusBook& focus) {
  add_saturating(focus.rounds, 1);
  if (focus.todo) add_saturating(focus.todo_rounds, 1);
}

std::optional<bool> routine_of_day(const RoutineDay& day, bool enabled) {
  // Finished is tested first, so a routine done and then switched off still counts as done.
  // Switched off and not done gives no answer, which keeps it apart from a missed one.
  if (day.finished) return true;
  if (enabled) return false;
  return std::nullopt;
}

// The book's day lies more than 2 days after the clock's.
bool far_ahead(const std::string& book_day, const std::string& clock_day) {
  // A key that does not parse gives false, so such a book is not restarted on this ground. Two
  // days ahead is still false, three is true.
  const auto book = parse_day_key(book_day);
  const auto clock = parse_day_key(clock_day);
  return book && clock && std::chrono::sys_days{*book} - std::chrono::sys_days{*clock} > std::chrono::days{2};
}

}  // namespace

bool is_focusing(const FocusBook& focus) {
  const auto* running = std::get_if<FocusRunning>(&focus.state);
  return running && running->phase == FocusPhase::Focus;
}

void accrue_focus(FocusBook& focus, std::uint64_t upto) {
  if (!is_focusing(focus)) return;
  // With ends_at 1000, counted_to 900 and upto 1200, t is 1000 and 100 seconds are added; a second
  // call adds 0. With upto 850 nothing is added and counted_to stays at 900.
  const std::uint64_t t = std::min(std::get<FocusRunning>(focus.state).ends_at, upto);
  const std::uint64_t d = minus_or_zero(t, focus.counted_to);
  add_saturating(focus.focused_secs, d);
  if (focus.todo) add_saturating(focus.todo_secs, d);
  focus.counted_to = std::max(focus.counted_to, t);
}

void skip_focus_gap(FocusBook& focus, std::uint64_t last, std::uint64_t now) {
  // Must come before counted_to moves to now, or the focus time up to last would be lost with the
  // gap.
  accrue_focus(focus, last);
  focus.counted_to = std::max(focus.counted_to, now);
}

void credit_focus_to_todo(BuddyBook& book) {
  FocusBook& focus = book.focus;
  if (focus.todo) {
    auto it = std::find_if(book.todos.begin(), book.todos.end(),
                           [&](const Todo& t) { return t.id == *focus.todo && !t.done; });
    if (it != book.todos.end()) {
      add_saturating(it->focus_secs, focus.todo_secs);
      add_saturating(it->focus_rounds, focus.todo_rounds);
    } else {
      focus.todo.reset();
    }
  }
  focus.todo_secs = 0;
  focus.todo_rounds = 0;
}

DayRecord build_day_record(const BuddyBook& book, const Settings& settings, std::uint64_t now) {
  DayRecord r;
  r.day = book.day;
  r.focus_rounds = book.focus.rounds;
  std::uint64_t secs = book.focus.focused_secs;
  // The book is const, so the part of a running phase not yet accrued is added to a local sum,
  // within the same bounds accrue_focus uses.
  if (is_focusing(book.focus))
    add_saturating(secs,
                   minus_or_zero(std::min(std::get<FocusRunning>(book.focus.state).ends_at, now), book.focus.counted_to));
  // Whole minutes, rounded down: 119 seconds give 1. The cap comes before the cast, which would
  // otherwise cut off high bits.
  r.focus_minutes = static_cast<std::uint32_t>(std::min<std::uint64_t>(secs / 60, std::numeric_limits<std::uint32_t>::max()));
  for (const Drink& d : book.drinks) add_saturating(r.water_ml, d.ml);
  r.water_goal_ml = settings.water.goal_ml;
  r.morning = routine_of_day(book.morning, settings.morning.enabled);
  r.evening = routine_of_day(book.evening, settings.evening.enabled);
  r.reminders_done = book.reminders_done;
  r.tasks_done = book.tasks_done;
  r.tasks = book.finished;
  return r;
}

bool roll_buddy_day(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock, std::uint64_t upto) {
  // Day keys compare as text, which is their date order.
  if (!book.day.empty() && !(clock.day > book.day)) {
    if (!far_ahead(book.day, clock.day)) return false;
    log::write(log::Level::Warn, "tumbleden_lib::buddy",
                      fmt::format("buddy.json is dated {}, ahead of the clock's {}; starting {} anew", book.day,
                                  clock.day, clock.day));
  }
  const std::uint64_t now = clock.now_secs;
  upto = std::min(upto, now);
  // Accruing first moves counted_to up to upto, so the record built below finds no running seconds
  // left to add a second time.
  accrue_focus(book.focus, upto);
  credit_focus_to_todo(book);
  if (!book.day.empty()) {
    // Keeps the newest 399 records so the push makes 400. A longer list is cut in one go: from
    // 450, the first 51 go.
    if (book.history.size() >= kMaxHistoryDays)
      book.history.erase(book.history.begin(), book.history.end() - (kMaxHistoryDays - 1));
    book.history.push_back(build_day_record(book, settings, upto));
  }
  book.day = clock.day;
  book.drinks.clear();
  book.next_drink = 0;
  book.water_base = 0;
  book.water_snooze = 0;
  std::erase_if(book.todos, [](const Todo& t) { return t.done; });
  book.morning = RoutineDay{};
  book.evening = RoutineDay{};
  book.finished.clear();
  book.reminders_done = 0;
  book.tasks_done = 0;
  book.focus.focused_secs = 0;
  book.focus.rounds = 0;
  // A running phase carries on into the new day, but its seconds between upto and now belong to
  // neither day.
  book.focus.counted_to = std::max(book.focus.counted_to, now);
  book.habit_snooze.clear();
  if (book.focus.todo &&
      std::none_of(book.todos.begin(), book.todos.end(), [&](const Todo& t) { return t.id == *book.focus.todo; }))
    book.focus.todo.reset();
  return true;
}

std::vector<std::string> advance_focus(BuddyBook& book, const Settings& settings, std::uint64_t now, std::uint64_t gap) {
  std::vector<std::string> pet_commands;
  FocusBook& focus = book.focus;
  const bool away = gap > kAwayGapSecs;
  // A since of 0 means no stretch has begun, so it starts now, just as it does after a gap.
  if (away || book.breaks.since == 0) book.breaks = BreakBook{now, 0};
  if (away) {
    book.water_base = std::max(book.water_base, now);
    // The first round passes now as the gap, so last is 0 and no focus seconds are counted for the
    // time before it.
    const std::uint64_t last = minus_or_zero(now, gap);
    skip_focus_gap(focus, last, now);
    if (is_focusing(focus)) {
      // With last 1000, an end at 1200 and now 5000, the round counts, since 1200 is within 1300
      // and 5000 is past 1500. With now at 1400 the phase is left for the normal ending below.
      const std::uint64_t ends = std::get<FocusRunning>(focus.state).ends_at;
      // Little of the phase was left when the gap began, and its end is long past: it counts, quietly.
      if (ends <= plus(last, kGraceSecs) && now > plus(ends, kGraceSecs)) {
        count_round(focus);
        focus.state = FocusIdle{};
        focus.prompt.reset();
      }
    }
    credit_focus_to_todo(book);
  }
  if (focus.prompt && now >= plus(focus.prompt->at, kPromptLifeSecs)) focus.prompt.reset();

  if (const auto* running = std::get_if<FocusRunning>(&focus.state); running && now >= running->ends_at) {
    // A copy, because assigning focus.state below destroys the object that running points to.
    const FocusRunning ended = *running;
    if (now > plus(ended.ends_at, kGraceSecs)) {
      // The end was missed: no round, no break.
      focus.state = FocusIdle{};
      focus.prompt.reset();
    } else if (ended.phase != FocusPhase::Focus) {
      focus.state = FocusIdle{};
      focus.prompt = PromptAt{BreakOver{}, now};
    } else {
      // Has to run while the state is still the focus phase, since accrue_focus does nothing in a
      // break.
      accrue_focus(focus, ended.ends_at);
      count_round(focus);
      const std::uint8_t every = settings.focus.long_every;
      // Uses the count with this round in it: with every at 4, rounds 4 and 8 of the day get the
      // long break. An every of 0 turns long breaks off and also avoids dividing by zero.
      const bool long_break = every != 0 && focus.rounds % every == 0;
      const std::uint64_t minutes =
          std::max<std::uint16_t>(long_break ? settings.focus.long_break_min : settings.focus.break_min, 1);
      // The break runs from now, not from the phase's end, so a late round does not shorten it.
      // The minimum of one minute keeps a setting of 0 from ending it at once.
      focus.state = FocusRunning{long_break ? FocusPhase::LongBreak : FocusPhase::Break, plus(now, minutes * 60)};
      focus.prompt = PromptAt{BreakStarted{long_break}, now};
      pet_commands.push_back("jump");
      book.breaks = BreakBook{now, 0};
    }
  }
  credit_focus_to_todo(book);
  return pet_commands;
}

bool finish_timers(BuddyBook& book, std::uint64_t now) {
  bool just = false;
  for (Timer& t : book.timers) {
    // A timer without an end time is not running and is left alone.
    if (t.done || !t.ends_at || *t.ends_at > now) continue;
    t.done = true;
    t.left = 0;
    // The end is not after now here, so the difference cannot wrap. A timer that ended 60 seconds
    // ago still rings; at 61 it is done in silence.
    just = just || now - *t.ends_at <= kJustFinishedSecs;
  }
  return just;
}

Advanced advance_buddy_book(BuddyBook& book, const Settings& settings, std::uint64_t now, std::uint64_t gap) {
  Advanced out;
  out.pet_commands = advance_focus(book, settings, now, gap);
  out.timer_just_finished = finish_timers(book, now);
  return out;
}

std::optional<Timer> first_running_timer(const std::vector<Timer>& timers) {
  const Timer* first = nullptr;
  for (const Timer& t : timers)
    if (!t.done && t.ends_at && (!first || *t.ends_at < *first->ends_at)) first = &t;
  if (!first) return std::nullopt;
  return *first;
}

BuddyBook snapshot_buddy_book(const BuddyBook& book) {
  BuddyBook copy;
  // The copy's history stays empty, so a round does not copy up to 400 records. A day change still
  // shows in the comparison, because it sets day as well.
  without_history(copy) = without_history(book);
  return copy;
}

bool buddy_book_changed(const BuddyBook& book, const BuddyBook& snapshot) {
  return without_history(book) != without_history(snapshot);
}

}  // namespace tumbleden::buddy
