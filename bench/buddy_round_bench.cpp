// The companion's thread: the CPU of one round with nothing to do and of a busy day's round (fake
// surfaces that only record, so the figures are the round's own), what a running focus phase writes
// and sends, and the thread left idle on the real clock.
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "buddy/round.hpp"
#include "figures.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_round_world.hpp"

using namespace tumbleden;
using namespace tumbleden::buddy;
using namespace std::chrono_literals;

namespace {

// Takes any thread's CPU clock id, the caller's own or another's. Seconds and nanoseconds are
// joined into microseconds, so 2 s and 500,000 ns give 2,000,500.
double thread_cpu_us(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// CPU microseconds of each of `rounds` rounds, one second apart on the fake clock.
bench::Figures time_rounds(FakeClock& clock, RoundState& state, testing::FakeRoundWorld& world, int rounds) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    // The clock moves before the timer starts, so the advance is not part of the measured round.
    clock.advance(1s);
    const double start = thread_cpu_us(CLOCK_THREAD_CPUTIME_ID);
    run_buddy_round(state, world, {});
    t.push_back(thread_cpu_us(CLOCK_THREAD_CPUTIME_ID) - start);
  }
  return bench::percentiles(std::move(t));
}

// A running total of what the fake world has recorded, so callers read it before and after and
// subtract. Saves are not in it; they are reported on their own.
std::size_t told(const testing::FakeRoundWorld& w) {
  return w.propagated.size() + w.titles.size() + static_cast<std::size_t>(w.tray_rebuilds) + w.pet_commands.size() +
         w.quiet_sent.size() + w.notified.size() + w.log.size();
}

void quiet_rounds() {
  FakeClock clock;
  clock.set_unix(1773136800);  // 2026-03-10 10:00 UTC
  ScopedClock scoped(clock);
  testing::FakeRoundWorld world;
  RoundState state(clock.mono());
  // This round runs before the baselines are read, so whatever a fresh state sends or saves is not
  // counted against the quiet rounds.
  run_buddy_round(state, world, {});
  const int saves = world.saves;
  // told() includes the propagated views, so the report takes them off again: if the total grows
  // by 35 and the views by 33, 2 other messages are left.
  const std::size_t before = told(world), views = world.propagated.size();
  const bench::Figures f = time_rounds(clock, state, world, 2000);
  const std::size_t changed = world.propagated.size() - views;
  std::printf("a round with nothing to do: median %.1f us, p99 %.1f us of CPU; over 2000 rounds %d saves, %zu "
              "\"buddy-changed\" (the water pace moves with the minute), %zu other messages\n",
              f.median, f.p99, world.saves - saves, changed, told(world) - before - changed);
}

// The busy day of bench_buddy: 50 reminders due, 10 timers, 50 todos, 12 habits due, both routines.
void busy_rounds() {
  FakeClock clock;
  clock.set_unix(1773136800);
  ScopedClock scoped(clock);
  testing::FakeRoundWorld world;
  world.settings.water.enabled = world.settings.morning.enabled = world.settings.evening.enabled = true;
  world.settings.morning.time = 540;
  {
    // The guard lives until the end of this block, so the book is unlocked again before the rounds
    // run.
    auto b = world.book().lock();
    b->day = "2026-03-10";
    for (std::uint32_t i = 1; i <= 12; ++i) b->drinks.push_back({i, 1773100000 + i * 600, 250});
    for (std::uint32_t i = 1; i <= 50; ++i) b->reminders.push_back({i, "Call the garage " + std::to_string(i), 1773100000 + i});
    for (std::uint32_t i = 1; i <= 50; ++i) b->todos.push_back({i, "Write the report " + std::to_string(i), i > 40, 1500, 1, 0});
    // The times lie one to ten hours past the fake start. The measured rounds move the clock by
    // only 2,000 seconds, so they stop short of the first one, at 3,600.
    for (std::uint32_t i = 1; i <= 10; ++i) b->timers.push_back({i, "Tea", 300, 1773136800 + i * 3600, 300, false});
    for (std::uint32_t i = 1; i <= 20; ++i) b->habit_snooze[i] = 1773100000 + i;
    for (int d = 0; d < 400; ++d) b->history.push_back(DayRecord{"2025-02-" + std::to_string(d), 4, 100, 2000, 2000, true, false, 2, 5, {}});
  }
  for (std::uint32_t i = 1; i <= 12; ++i) {
    habits::HabitDue h;
    // Ids 101 to 112 do not meet the snooze keys 1 to 20 set above, so no habit here is snoozed by
    // them.
    h.id = 100 + i;
    h.name = "Practise the piano " + std::to_string(i);
    h.reminder = static_cast<std::uint16_t>(480 + i);
    h.due = true;
    world.habits.push_back(std::move(h));
  }
  RoundState state(clock.mono());
  run_buddy_round(state, world, {});
  const bench::Figures f = time_rounds(clock, state, world, 2000);
  std::printf("a busy day's round (%zu waiting): median %.1f us, p99 %.1f us of CPU\n",
              world.propagated.empty() ? 0 : static_cast<std::size_t>(world.propagated.back().waiting), f.median, f.p99);
}

void focus_phase() {
  FakeClock clock;
  clock.set_unix(1773136800);
  ScopedClock scoped(clock);
  testing::FakeRoundWorld world;
  RoundState state(clock.mono());
  run_buddy_round(state, world, {});
  // The phase is started after the first round, so that round's own output stays out of the
  // counts. Each lock is a temporary that is released at the end of its statement.
  world.book().lock()->focus.state = FocusRunning{FocusPhase::Focus, 1773136800 + 25 * 60};
  world.book().lock()->focus.counted_to = 1773136800;
  const int saves = world.saves;
  const std::size_t changed = world.propagated.size();
  // 1,200 rounds cover 20 of the phase's 25 minutes, so its end is not reached. The timings are
  // dropped, as only the counts matter here.
  time_rounds(clock, state, world, 20 * 60);
  std::printf("20 minutes of a running focus phase, a round a second: %d saves, %zu \"buddy-changed\"\n",
              world.saves - saves, world.propagated.size() - changed);
}

void idle_thread(int seconds) {
  // Static because the detached thread goes on using both after this function has returned.
  static testing::FakeRoundWorld world;
  static BuddyWake wake;
  std::thread t([] { run_buddy_thread(world, wake); });
  clockid_t id{};
  // The clock id lets this thread read the other one's CPU time from outside, without adding work
  // to it.
  pthread_getcpuclockid(t.native_handle(), &id);
  std::this_thread::sleep_for(2s);  // past the first round
  const double start = thread_cpu_us(id);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = thread_cpu_us(id) - start;
  std::printf("the thread idle for %d s: %.0f us of CPU, %.4f %% of one core\n", seconds, used,
              used / (seconds * 1e6) * 100);
  // A std::thread that is still joinable when destroyed ends the program, and joining would wait
  // forever.
  t.detach();
}

}  // namespace

int main(int argc, char** argv) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  // Set before the first round and before the thread starts, so local time is UTC on every machine
  // and the fake start falls at 10:00.
  setenv("TZ", "UTC", 1);
  tzset();
  quiet_rounds();
  busy_rounds();
  focus_phase();
  idle_thread(argc > 1 ? std::atoi(argv[1]) : 60);
  // _Exit neither flushes stdio nor runs static destructors: the figures must be written out
  // first, and the running thread keeps its world until the end.
  std::fflush(stdout);
  std::_Exit(0);  // the thread never ends
}
