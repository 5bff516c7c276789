/*
 * Checks the tray line's text and the thread object that produces it, on a fake machine with a
 * fake clock. Two tests call the text helpers directly. The others hand a SysmonThread hooks into
 * the fixture, change files, settings or time, call cycle(), and look at the lines sent and the
 * sampler in the slot. cycle() returns the kind of wait that should follow; the last two tests run
 * wait() on a second thread while the test moves the clock or wakes it.
 */
#include "sysmon/sysmon.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_sysroot.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;

// A missing figure drops its item together with the separator, and with no figures at all a
// placeholder is shown. The Fahrenheit case is 50 * 9 / 5 + 32 = 122.
TEST(TrayLine, ItemsRoundingAndUnits) {
  struct Case {
    LineFigures figures;
    bool fahrenheit;
    const char* line;
  };
  const Case cases[] = {
      {{12.2f, 48.0f, 51.0f, 80}, false, "CPU 12% \u00b7 Memory 48% \u00b7 51 \u00b0C \u00b7 Battery 80%"},
      {{std::nullopt, std::nullopt, 50.0f, std::nullopt}, true, "122 \u00b0F"},
      {{std::nullopt, std::nullopt, 50.0f, std::nullopt}, false, "50 \u00b0C"},
      // Halves go to the even neighbour.
      {{42.5f, 43.5f, 47.6f, std::nullopt}, false, "CPU 42% \u00b7 Memory 44% \u00b7 48 \u00b0C"},
      {{3.0f, 41.0f, std::nullopt, std::nullopt}, false, "CPU 3% \u00b7 Memory 41%"},
      {{std::nullopt, std::nullopt, std::nullopt, 100}, false, "Battery 100%"},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false, "System: measuring\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(tray_line_text(c.figures, c.fahrenheit), c.line);
}

// The readings are filled from the last choice to the first, so each new one must take over. A
// group gives its average: 55 for {55, 60, 2}, not the maximum of 60.
TEST(TrayLine, TheTemperatureIsTheChipThenTheCpuThenTheHottest) {
  TempReading t;
  EXPECT_EQ(line_celsius(t), std::nullopt);
  t.hottest = SensorReading{"acpitz temp1", 47.6f};
  EXPECT_EQ(line_celsius(t), 47.6f);
  t.cpu = TempGroup{55, 60, 2};
  EXPECT_EQ(line_celsius(t), 55.0f);
  t.chip = TempGroup{50, 52, 1};
  EXPECT_EQ(line_celsius(t), 50.0f);
}

// The thread on a fake machine: memory half used, a CPU sensor at 48 °C, a battery at 57 %.
class SysmonCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.put("proc/stat", "cpu  100 0 50 850 0 0 0 0\ncpu0 100 0 50 850\n");
    tree.put("proc/meminfo", "MemTotal: 8000 kB\nMemAvailable: 4000 kB\n");
    tree.put("sys/class/hwmon/hwmon0/name", "k10temp\n");
    tree.put("sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
    tree.put("sys/class/hwmon/hwmon0/temp1_input", "48000\n");
    tree.put("sys/class/power_supply/BAT0/type", "Battery\n");
    tree.put("sys/class/power_supply/BAT0/capacity", "57\n");
    tree.put("sys/class/power_supply/BAT0/status", "Discharging\n");
    settings = {true, true, false};
    monitor_on = true;
  }
  // The hooks point into the fixture, so the returned object must not outlive it. settings is
  // copied on each call, so a test's change is seen the next time the hook is called.
  SysmonThread thread() {
    SysmonThreadHooks h;
    h.control = &control;
    h.settings = [this] { return settings; };
    h.slot = &slot;
    h.monitor_on = &monitor_on;
    h.energy_saver = &saver;
    h.set_line = [this](const std::string& line) { lines.push_back(line); };
    h.env = &env;
    h.root = &root;
    return SysmonThread(std::move(h));
  }
  bool has_sampler() { return slot.lock()->has_value(); }

  testing::FakeSysroot tree;
  // Must stay declared after tree, because members are initialised in declaration order.
  SysRoot root = tree.root();
  testing::FakeSysEnv env;
  SysmonWake control;
  LineSettings settings;
  SamplerSlot slot;
  std::atomic<bool> monitor_on{false};
  std::atomic<bool> saver{false};
  std::vector<std::string> lines;
};

TEST_F(SysmonCycle, ALineOnceForEachChangeAndAgainAfterTheLineWasOff) {
  SysmonThread t = thread();
  EXPECT_EQ(t.cycle(), SysmonWait::Timed);
  EXPECT_TRUE(has_sampler());
  EXPECT_EQ(env.slept(), std::vector<std::chrono::milliseconds>{250ms}) << "the sampler's one pause";
  const std::string first = "CPU 0% \u00b7 Memory 50% \u00b7 48 \u00b0C \u00b7 Battery 57%";
  ASSERT_EQ(lines, std::vector<std::string>{first});

  env.advance(5s);
  t.cycle();
  EXPECT_EQ(lines.size(), 1u) << "the same line is not sent twice";

  // Against SetUp's counters user grows by 30, system by 10 and idle by 160: 40 busy ticks of 200,
  // so 20 %.
  tree.put("proc/stat", "cpu  130 0 60 1010 0 0 0 0\ncpu0 130 0 60 1010\n");
  tree.put("sys/class/power_supply/BAT0/capacity", "56\n");
  env.advance(5s);
  t.cycle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "CPU 20% \u00b7 Memory 50% \u00b7 48 \u00b0C \u00b7 Battery 56%");

  // Switching the line off also forgets the last one sent; otherwise the identical text below
  // would be held back as a repeat.
  settings.tray_line = false;
  EXPECT_EQ(t.cycle(), SysmonWait::Untimed);
  EXPECT_EQ(t.previous_line(), std::nullopt);
  settings.tray_line = true;
  env.advance(100ms);  // too soon for the CPU: the same figures
  t.cycle();
  ASSERT_EQ(lines.size(), 3u) << "the line comes back after the line was off";
  EXPECT_EQ(lines[2], lines[1]);
}

TEST_F(SysmonCycle, TheCpuIsReadOnlyAfterAQuarterSecond) {
  SysmonThread t = thread();
  t.cycle();
  tree.put("proc/stat", "cpu  130 0 60 1010 0 0 0 0\ncpu0 130 0 60 1010\n");
  env.advance(100ms);
  t.cycle();
  EXPECT_EQ(lines.size(), 1u) << "the usage of before stands";
  // 100 ms + 150 ms makes exactly 250 ms since the last CPU reading, which is enough.
  env.advance(150ms);
  t.cycle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 7), "CPU 20%");
}

TEST_F(SysmonCycle, WhoKeepsTheSampler) {
  SysmonThread t = thread();
  auto cycle_after = [&](bool release) {
    wake_sysmon(control, release);
    return t.cycle();
  };
  t.cycle();
  ASSERT_TRUE(has_sampler());
  // The tray line needs it: a release leaves it.
  EXPECT_EQ(cycle_after(true), SysmonWait::Timed);
  EXPECT_TRUE(has_sampler());
  settings.tray_line = false;
  // The release that was ignored above does not linger: after a plain wake the sampler stays.
  EXPECT_EQ(cycle_after(false), SysmonWait::Untimed);
  EXPECT_TRUE(has_sampler()) << "kept for the System tab";
  EXPECT_EQ(cycle_after(true), SysmonWait::Untimed);
  EXPECT_FALSE(has_sampler()) << "released once the manager went";

  settings.tray_line = true;
  t.cycle();
  ASSERT_TRUE(has_sampler());
  // tray_line is still true here, so enabled alone drops the sampler, with no release asked for.
  settings.enabled = false;
  EXPECT_EQ(t.cycle(), SysmonWait::Untimed);
  EXPECT_FALSE(has_sampler()) << "the monitor off drops it";
  EXPECT_EQ(t.previous_line(), std::nullopt);
}

TEST_F(SysmonCycle, TheMonitorFlagOffReadsNothingAndKeepsTheLine) {
  SysmonThread t = thread();
  t.cycle();
  monitor_on = false;
  // Emptying the slot by hand shows that the cycle builds no new sampler while the flag is off.
  slot.lock()->reset();
  EXPECT_EQ(t.cycle(), SysmonWait::Timed);
  EXPECT_FALSE(has_sampler());
  EXPECT_EQ(t.previous_line(), lines.back());
}

TEST_F(SysmonCycle, AReadingUnderASecondOldIsUsedAndNothingIsRead) {
  SysmonThread t = thread();
  t.cycle();
  {
    // The block ends the lock on the slot before cycle() needs the slot itself.
    auto s = slot.lock();
    SysmonSample r;
    r.cpu.usage = 12.0f;
    r.memory.total = 100;
    r.memory.used = 48;
    r.temps.chip = TempGroup{51, 53, 2};
    r.power.battery = BatteryReading{};
    r.power.battery->percent = 80;
    (*s)->last_reading = r;
    (*s)->last_reading_at = env.now();
  }
  const MonoTime cpu_at = (*slot.lock())->last_cpu_at;
  // With the sources gone, a fresh reading could not give these figures, so the line must come
  // from the stored one.
  tree.remove("proc");
  tree.remove("sys");
  env.advance(500ms);
  t.cycle();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "CPU 12% \u00b7 Memory 48% \u00b7 51 \u00b0C \u00b7 Battery 80%");
  EXPECT_EQ((*slot.lock())->last_cpu_at, cpu_at) << "the CPU was not read";

  env.advance(500ms);  // a second old: read afresh, from a machine that is gone
  t.cycle();
  EXPECT_EQ(lines.back(), "CPU 0%");
}

TEST_F(SysmonCycle, TimedWaitsLastFiveSecondsOrFifteenWithTheEnergySaver) {
  SysmonThread t = thread();
  for (bool saving : {false, true}) {
    saver = saving;
    const MonoTime start = env.now();
    std::thread waiter([&] { t.wait(SysmonWait::Timed); });
    // The clock may move only once the wait has its deadline. Moved earlier, the deadline would
    // count from the new time and join() would hang.
    env.await_waiter();
    env.advance(saving ? 15s : 5s);
    waiter.join();
    EXPECT_EQ(env.deadlines().back() - start, saving ? 15s : 5s);
  }
}

TEST_F(SysmonCycle, AWakeEndsAWaitOrSkipsTheNext) {
  SysmonThread t = thread();
  // During the wait.
  std::thread timed([&] { t.wait(SysmonWait::Timed); });
  env.await_waiter();
  wake_sysmon(control, false);
  timed.join();
  EXPECT_EQ(env.deadlines().size(), 1u);

  // While a cycle runs: the wait after it is skipped.
  t.cycle();
  wake_sysmon(control, false);
  // Runs on the test's own thread, so if the wake before it were lost, nothing would end this
  // wait.
  t.wait(SysmonWait::Timed);
  EXPECT_EQ(env.deadlines().size(), 1u) << "no wait at all";

  // Untimed: no deadline, only a wake ends it.
  t.cycle();
  std::thread untimed([&] { t.wait(SysmonWait::Untimed); });
  // The hour must not end the wait. The outcome is the same whether the wake comes before the wait
  // starts or during it.
  env.advance(1h);
  wake_sysmon(control, true);
  untimed.join();
  EXPECT_EQ(env.deadlines().size(), 1u);
  // wait() uses up the wake but leaves release set, for the next cycle() to act on.
  std::lock_guard lock(control.mu);
  EXPECT_TRUE(control.release) << "kept for the next cycle";
}

}  // namespace
}  // namespace tumbleden::sysmon
