// The day companion's book: the round's copy and change test of a busy day, what waits and the
// Today figures of that day, actions and the stats from the page, and writing and reading a book
// with a full history.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/persist.hpp"
#include "buddy/action.hpp"
#include "buddy/book.hpp"
#include "buddy/day.hpp"
#include "buddy/nudge.hpp"
#include "buddy/today.hpp"
#include "figures.hpp"
#include "settings/settings.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using namespace tumbleden::buddy;
using json::Json;

namespace {

Todo task(std::uint32_t id, bool done) {
  return Todo{id, "Write the report for the week " + std::to_string(id), done, 1500, 1, done ? 1750000000u : 0u};
}

// 50 todos, 50 reminders, 10 timers, 99 laps, and 400 days of history with 5 tasks each.
BuddyBook busy_book() {
  BuddyBook b;
  b.day = "2026-03-10";
  for (std::uint32_t i = 1; i <= 12; ++i) b.drinks.push_back({i, 1773100000 + i * 600, 250});
  for (std::uint32_t i = 1; i <= 50; ++i) b.reminders.push_back({i, "Call the garage about the car " + std::to_string(i), 1773100000 + i});
  for (std::uint32_t i = 1; i <= 50; ++i) b.todos.push_back(task(i, i > 40));
  for (std::uint32_t i = 1; i <= 10; ++i) b.timers.push_back({i, "Tea", 300, 1773100300 + i, 300, false});
  for (std::uint64_t i = 1; i <= 99; ++i) b.stopwatch.laps.push_back(i * 61000);
  b.morning.done = {"Drink a glass of water", "Stretch for two minutes"};
  b.focus.state = FocusRunning{FocusPhase::Focus, 1773101500};
  b.focus.prompt = PromptAt{BreakStarted{false}, 1773100000};
  for (std::uint32_t i = 0; i < 5; ++i) b.finished.push_back(task(41 + i, true));
  for (std::uint32_t i = 1; i <= 20; ++i) b.habit_snooze[i] = 1773100000 + i;
  for (int d = 0; d < 400; ++d) {
    DayRecord r{"2025-02-" + std::to_string(d), 4, 100, 2000, 2000, true, false, 2, 5, {}};
    for (std::uint32_t i = 0; i < 5; ++i) r.tasks.push_back(task(i + 1, true));
    b.history.push_back(std::move(r));
  }
  return b;
}

// 12 habits due with their reminders passed, 4 of them counted.
std::vector<habits::HabitDue> busy_habits() {
  std::vector<habits::HabitDue> out;
  for (std::uint32_t i = 1; i <= 12; ++i) {
    habits::HabitDue h;
    h.id = i;
    h.name = "Practise the piano " + std::to_string(i);
    h.unit = i % 3 == 0 ? "pages" : "";
    h.reminder = static_cast<std::uint16_t>(480 + i);
    h.target = i % 3 == 0 ? 3 : 1;
    h.due = true;
    out.push_back(std::move(h));
  }
  return out;
}

// Nearly every source waits: 2 finished timers, the break prompt on a linked todo, all 50 reminders,
// the morning routine, the screen break and the 12 habits (the day's 12 drinks met the water goal,
// so water is worked out but does not wait). The focus timer is idle: nothing ends the list early.
void time_what_waits(const BuddyBook& busy) {
  BuddyBook book = busy;
  book.focus.state = FocusIdle{};
  book.focus.todo = 3;
  book.timers[0].done = book.timers[1].done = true;
  book.breaks.since = 1773090000;
  book.habit_snooze.clear();
  Settings settings;
  settings.water.enabled = true;
  settings.morning.enabled = true;
  settings.evening.enabled = true;
  ClockSnapshot clock;
  clock.day = book.day;
  clock.now_secs = 1773103000;
  clock.minute_of_day = 600;  // 10:00
  const LocaleFacts locale;
  const std::vector<habits::HabitDue> habits = busy_habits();

  std::size_t waiting = 0;
  const bench::Figures nudges = bench::time_calls(2000, [&] {
    waiting = collect_nudges(book, settings, clock, locale, false, habits).size();
  });
  std::printf("collect_nudges of a busy day (%zu waiting): median %.1f us, p99 %.1f us\n", waiting, nudges.median,
              nudges.p99);
  const bench::Figures today = bench::time_calls(2000, [&] {
    waiting = build_buddy_today(book, settings, clock, locale, false, habits).waiting;
  });
  std::printf("build_buddy_today of it (%zu waiting): median %.1f us, p99 %.1f us\n", waiting, today.median,
              today.p99);
}

Json call(shell::App& app, const std::shared_ptr<AppState>& state, const char* command, Json args) {
  for (const Command& c : command_table()) {
    if (c.name != command) continue;
    shell::Invoke invoke;
    invoke.command = command;
    invoke.args = std::move(args);
    invoke.window = "manager";
    invoke.reply = shell::Reply([](bool, std::string) {});
    run_command(c, app, state, invoke);
  }
  return nullptr;
}

// buddy_action and buddy_stats as the manager page calls them, the save's hand-over, the Today view
// and "buddy-changed" included; the saver drains between batches, outside the timing.
void time_commands(const BuddyBook& busy) {
  char folder[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!mkdtemp(folder)) return;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(folder, folder));
  app.manage(state);
  BuddyBook book = busy;
  book.day = read_buddy_clock().day;  // today, so no action closes the day
  *state->buddy.lock() = book;
  auto batches = [&](int calls, auto&& f) {
    std::vector<double> t;
    for (int i = 0; i < calls; ++i) {
      if (i % 20 == 0) persist::wait_for_saver();
      const auto start = bench::Clock::now();
      f(i);
      t.push_back(bench::micros(bench::Clock::now() - start));
    }
    persist::wait_for_saver();
    return bench::percentiles(std::move(t));
  };
  const bench::Figures drink = batches(400, [&](int i) {
    if (i % 2 == 0)
      call(app, state, "buddy_action", Json{{"action", Json{{"type", "drink"}, {"ml", 250}}}});
    else {
      const std::uint32_t last = state->buddy.lock()->next_drink;  // the lock goes before the call
      call(app, state, "buddy_action", Json{{"action", Json{{"type", "removeDrink"}, {"id", last}}}});
    }
  });
  std::printf("buddy_action drink / removeDrink, 400 history days: median %.0f us, p99 %.0f us\n", drink.median,
              drink.p99);
  const bench::Figures check = batches(400, [&](int i) {
    call(app, state, "buddy_action", Json{{"action", Json{{"type", "todoCheck"}, {"id", 5}, {"done", i % 2 == 0}}}});
  });
  std::printf("buddy_action todoCheck on and off: median %.0f us, p99 %.0f us\n", check.median, check.p99);
  const bench::Figures stats = batches(100, [&](int) { call(app, state, "buddy_stats", Json::object()); });
  std::printf("buddy_stats, 401 records: median %.0f us, p99 %.0f us\n", stats.median, stats.p99);
  std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
  log::configure({.to_stdout = false, .file = std::nullopt});
  const BuddyBook book = busy_book();
  bool changed = false;
  const bench::Figures round = bench::time_calls(2000, [&] {
    const BuddyBook snap = snapshot_buddy_book(book);
    changed = changed || buddy_book_changed(book, snap);
  });
  std::printf("snapshot + change test of a busy day: median %.1f us, p99 %.1f us%s\n", round.median, round.p99,
              changed ? " (changed?)" : "");

  time_what_waits(book);
  time_commands(book);

  std::string text;
  const bench::Figures write = bench::time_calls(200, [&] { text = *serialize_buddy_book(book); });
  std::printf("write 400 history days (%zu bytes): median %.0f us, p99 %.0f us\n", text.size(), write.median, write.p99);

  std::size_t days = 0;
  const bench::Figures read = bench::time_calls(100, [&] { days = parse_buddy_file(text)->history.size(); });
  std::printf("read it back (%zu days): median %.0f us, p99 %.0f us\n", days, read.median, read.p99);
  const bench::Figures tree = bench::time_calls(50, [&] { days = json::parse_strict(text)->size(); });
  std::printf("  for comparison, its JSON tree alone (parse_strict): median %.0f us, p99 %.0f us\n", tree.median,
              tree.p99);
  return 0;
}
