/*
 * Runs the once-a-second heartbeat of the day companion. Each round reads the clocks once and
 * copies the settings, then takes the book's lock to advance the book and to work out from that
 * one state the nudges, the today view, the tray title and the tray summary. With the lock
 * released, it hands the results to the surfaces, comparing most of them with what RoundState kept
 * from the round before, so that an unchanged value is not sent again. The order matters: the book
 * moves to the clock's day before anything reads it, and the missed list is filled in before the
 * view is compared.
 */
#include "buddy/round.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "buddy/day.hpp"
#include "buddy/nudge.hpp"

namespace tumbleden::buddy {
namespace {

// Counted in code points, not bytes, and cut without an ellipsis.
constexpr std::size_t kTitleLabelChars = 12;

// Minutes until t, rounded up, at least 1.
std::uint64_t minutes_until(std::uint64_t t, std::uint64_t now) {
  const std::uint64_t left = t > now ? t - now : 0;
  // 61 seconds left give (61 + 59) / 60 = 2, and 60 give 1. The floor of 1 keeps a countdown that
  // has just run out from showing "0m" until it is finished.
  return std::max<std::uint64_t>((left + 59) / 60, 1);
}

// The first n characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The loop therefore
    // stops on the first byte of character n + 1, and the cut never splits a sequence.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) break;
  }
  return std::string(text.substr(0, i));
}

// Do-Not-Disturb as this round leaves it: on, and the end the tray shows.
struct DndNow {
  bool on = false;
  std::uint64_t until = 0;
};

DndNow end_dnd(RoundWorld& world, std::uint64_t now) {
  std::atomic<std::uint64_t>& slot = world.dnd_until();
  std::uint64_t until = slot.load();
  if (until == 0) return {};
  // The end is exclusive: at the second `until` itself it has run out.
  if (now < until) return {true, until};
  // A Do-Not-Disturb set meanwhile is kept: only the value read is cleared.
  if (slot.compare_exchange_strong(until, 0)) {
    world.dnd_ran_out();
    return {};
  }
  // The failed exchange has loaded the value now in the slot into `until`, so this judges the
  // newer setting: 0 when it was switched off meanwhile, or a later end.
  return {until != 0 && now < until, until};
}

}  // namespace

// The first source that applies wins: a running focus or break, a paused one, the first running
// timer, then the chosen calendar span. A paused focus therefore hides a running timer.
std::optional<std::string> tray_title_text(const BuddyBook& book, const Settings& settings, std::uint64_t now,
                                           const LocaleFacts& locale) {
  const FocusState& focus = book.focus.state;
  if (const auto* running = std::get_if<FocusRunning>(&focus)) {
    const std::uint64_t m = minutes_until(running->ends_at, now);
    return running->phase == FocusPhase::Focus ? fmt::format("{}m", m) : fmt::format("Break {}m", m);
  }
  if (std::holds_alternative<FocusPaused>(focus)) return "Paused";
  if (std::optional<Timer> timer = first_running_timer(book.timers)) {
    const std::string label = timer->label.empty() ? std::string("Timer") : first_chars(timer->label, kTitleLabelChars);
    // The dereference relies on first_running_timer answering only a timer whose ends_at is set.
    return fmt::format("{} {}m", label, minutes_until(*timer->ends_at, now));
  }
  if (settings.time.title) {
    const auto spans = calendar_spans_at(
        std::chrono::system_clock::time_point(std::chrono::seconds(now)),
        first_weekday_of(settings.time.week_start, locale));
    for (const CalendarSpan& span : spans)
      if (span.kind == *settings.time.title) return format_period_progress(span.kind, span.fraction);
  }
  return std::nullopt;
}

std::vector<std::string> greet_routines(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock) {
  std::vector<std::string> commands;
  // The day is held by reference, so setting `greeted` below writes into the book itself and is
  // saved with it.
  const struct {
    RoutineDay& day;
    const RoutineConfig& config;
    bool morning;
  } routines[] = {{book.morning, settings.morning, true}, {book.evening, settings.evening, false}};
  for (const auto& r : routines) {
    // A focus phase only postpones the greeting: `greeted` stays false, so a later round still
    // greets if the window is open by then.
    if (r.day.greeted || is_focusing(book.focus)) continue;
    if (!r.config.enabled || !routine_window_open(r.config.time, clock.minute_of_day)) continue;
    if (r.day.finished || clock.now_secs < r.day.snooze_until) continue;
    // Set for the evening too, although only the morning yields a command. Without it "wake" would
    // go out again each round while the window is open.
    r.day.greeted = true;
    if (r.morning) commands.push_back("wake");
  }
  return commands;
}

void run_buddy_round(RoundState& round, RoundWorld& world, const WakeFor& woken) {
  const ClockSnapshot clock = read_buddy_clock();
  const MonoTime mono = tumbleden::clock().mono();
  const std::uint64_t now = clock.now_secs;
  // A wall clock set back gives 0 instead of wrapping to a huge gap. In the first round `previous`
  // is 0, so the gap is the whole of `now`.
  const std::uint64_t gap = now > round.previous ? now - round.previous : 0;
  const Settings settings = world.copy_settings();
  const LocaleFacts& locale = locale_facts();

  // Measured on the monotonic clock, so a wall-clock change cannot hold the check back. The empty
  // optional makes the first round check at once.
  if (!round.energy_checked || mono - *round.energy_checked >= kEnergyCheckEvery) {
    world.check_energy_saver();
    round.energy_checked = mono;
  }
  if (!round.heat_sampled || mono - *round.heat_sampled >= kNotchHeatEvery) {
    round.heat_sampled = mono;
    world.notch_heat();
  }
  const DndNow dnd = end_dnd(world, now);

  // Asked for before the book is locked, so that this call does not run under the book's lock.
  const std::vector<habits::HabitDue> habits_due = world.habits_due(settings, clock.day);
  // Empty before the first round, so habits_changed also goes out once at the start.
  if (round.habits_day != clock.day) {
    world.habits_changed();
    round.habits_day = clock.day;
  }

  std::vector<std::string> pet_commands;
  bool timer_done = false;
  std::vector<Nudge> nudges;
  BuddyToday today;
  std::optional<std::string> title;
  BuddyTraySummary tray;
  bool focusing = false;
  {
    auto book = world.book().lock();
    // The state to compare with after all the steps, so the book is saved at most once a round and
    // not at all when nothing moved.
    const BuddyBook before = snapshot_buddy_book(*book);
    // After a gap (a suspend, a restart) the closing day counts focus only up to the last round.
    roll_buddy_day(*book, settings, clock, gap > kAwayGapSecs ? round.previous : now);
    pet_commands = advance_focus(*book, settings, now, gap);
    for (std::string& c : greet_routines(*book, settings, clock)) pet_commands.push_back(std::move(c));
    timer_done = finish_timers(*book, now);
    if (buddy_book_changed(*book, before)) world.save_book(*book);
    // Read after every change to the book and under the same lock, so the nudges, the view, the
    // title and the tray all agree on one state.
    nudges = collect_nudges(*book, settings, clock, locale, false, habits_due);
    today = build_buddy_today(*book, settings, clock, locale, false, habits_due);
    title = tray_title_text(*book, settings, now, locale);
    tray = summarize_buddy_for_tray(*book, settings, clock, locale, false, dnd.until, habits_due);
    focusing = is_focusing(book->focus);
  }
  world.publish_round_time(now);

  // From here on the lock is released, so a slow surface does not hold up others who need the
  // book.
  if (timer_done && settings.timers.sound && !dnd.on) world.play_completion_sound();
  for (const std::string& c : pet_commands) world.send_pets_command(c);
  const bool quiet = focusing || dnd.on;
  // The exchange stores the new state and answers the old one, so the pets hear only of a flip.
  if (world.quiet().exchange(quiet) != quiet) world.send_pets_quiet(quiet);
  if (round.tray != tray) {
    world.rebuild_tray_menu();
    round.tray = std::move(tray);
  }
  // Both start as none, so a first round without a title sends nothing.
  if (title != round.tray_title) {
    world.set_tray_title(title);
    round.tray_title = std::move(title);
  }
  world.refresh_time_rows();

  // Must come before the comparison below: `missed` is part of the view, and a change in it alone
  // has to reach the pages.
  today.missed = deliver_nudges(round.delivery, world,
                                DeliveryInput{nudges, woken.show_on, woken.changed, woken.dismissed, woken.show, dnd.on,
                                              round.dnd_before, settings.theme, mono});
  // Updated only after the delivery, which needs the state of the round before to see
  // Do-Not-Disturb begin or end.
  round.dnd_before = dnd.on;
  if (round.today != today) {
    world.propagate(today);
    round.today = std::move(today);
  }
  // Set last, because the gap and the day change above need the time of the round before.
  round.previous = now;
}

void run_buddy_thread(RoundWorld& world, BuddyWake& wake) {
  RoundState round(tumbleden::clock().mono());
  for (;;) {
    const WakeFor woken = wait_for_buddy_wake(wake);
    run_buddy_round(round, world, woken);
  }
}

// `woken` is tested under the mutex, so a wake left before the wait is not slept through. A
// spurious wake-up needs no loop: it only brings the next round early.
WakeFor wait_for_buddy_wake(BuddyWake& wake) {
  {
    std::unique_lock lock(wake.mu);
    // The steady clock: a wall-clock step neither stalls the wait nor ends it early.
    if (!wake.woken) wake.cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(1));
  }
  return take_buddy_wake(wake);
}

}  // namespace tumbleden::buddy
