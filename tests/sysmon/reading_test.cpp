/*
 * Checks how system readings behave when they overlap, run late, fail or are switched off. A
 * reading runs on a worker that holds the sampler slot's lock, while the caller waits for it up to
 * a deadline; a caller that finds the lock taken gets no reading at once. The tests put their own
 * function in place of the sampling step to hold or break a worker at a known point. They wait for
 * the lock before a reading that must succeed, since the answer can arrive before the worker has
 * let go. The last test goes through the page's command instead.
 */
#include "sysmon/reading.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_sysroot.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;

// A reading that the test holds inside the sampler's lock until it lets go.
struct Gate {
  // Both promises can be set only once, so a gate serves a single reading. They are declared
  // before the futures, whose initialisers use them.
  std::promise<void> entered_promise, release_promise;
  std::shared_future<void> entered = entered_promise.get_future().share();
  std::shared_future<void> release = release_promise.get_future().share();
};

// The worker gets pointers to the slot, the switch, the environment and the root below, so these
// must outlive it.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.put("proc/meminfo", "MemTotal: 8000 kB\n");
    tree.process(env.pid, "tumbleden", 1000, 0, 0, 10);
    on = true;
  }
  ReadingPlace place(TakeReading take = take_sysmon_sample) {
    ReadingPlace p;
    p.slot = &slot;
    p.monitor_on = &on;
    p.env = &env;
    p.root = &root;
    p.take = std::move(take);
    return p;
  }
  Result<std::optional<SysmonSample>> read(TakeReading take = take_sysmon_sample) {
    return read_with_deadline(place(std::move(take)), std::nullopt);
  }
  // The worker ran to its end once the lock is free again.
  void wait_for_worker() { slot.lock(); }

  testing::FakeSysroot tree;
  // Built from the tree, so it has to be declared after it.
  sysmon::SysRoot root = tree.root();
  testing::FakeSysEnv env;
  SamplerSlot slot;
  std::atomic<bool> on{false};
};

TEST_F(Reading, AReadingOrNoneWhenTheMonitorIsOff) {
  Result<std::optional<SysmonSample>> r = read();
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->memory.total, 8000u * 1024);
  // Without this wait the next call could find the lock still held and return no reading for that
  // reason, not because the monitor is off.
  wait_for_worker();
  // The sampler stays in the slot for the next reading.
  EXPECT_TRUE(slot.lock()->has_value());

  on = false;
  r = read();
  ASSERT_TRUE(r.ok());
  // A monitor that is off is a success without a value, not an error.
  EXPECT_FALSE(*r);
  wait_for_worker();
  EXPECT_FALSE(slot.lock()->has_value());  // dropped; the next reading starts afresh
}

TEST_F(Reading, TwoAtOnceOneReads) {
  Gate gate;
  auto held = [&](SysmonSampler& s, std::optional<ProcessKind> k) {
    // Set from inside the sampling step, so whoever sees it knows that the lock is held.
    gate.entered_promise.set_value();
    gate.release.wait();
    return take_sysmon_sample(s, k);
  };
  // This call blocks until its reading is done, so it needs a thread of its own.
  std::future<Result<std::optional<SysmonSample>>> first = std::async(std::launch::async, [&] { return read(held); });
  // Otherwise the second call might take the lock first and get the reading.
  gate.entered.wait();
  Result<std::optional<SysmonSample>> second = read();
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  // Must come before first.get(), which would otherwise wait for a worker that is still held.
  gate.release_promise.set_value();
  Result<std::optional<SysmonSample>> got = first.get();
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(*got);
}

TEST_F(Reading, AReadingOverTenSecondsIsAbandonedNotCancelled) {
  testing::LogCapture log;
  Gate gate;
  auto slow = [&](SysmonSampler& s, std::optional<ProcessKind> k) {
    // The 12 seconds pass only once the caller is waiting, so they count against its 10-second
    // deadline.
    env.await_waiter();
    env.sleep(12s);
    gate.entered_promise.set_value();
    gate.release.wait();
    return take_sysmon_sample(s, k);
  };
  Result<std::optional<SysmonSample>> late = read(slow);
  ASSERT_TRUE(late.ok());
  EXPECT_FALSE(*late);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN a system reading is taking over 10s"});
  // While it still runs, a call answers at once with no reading.
  gate.entered.wait();
  Result<std::optional<SysmonSample>> meanwhile = read();
  ASSERT_TRUE(meanwhile.ok());
  EXPECT_FALSE(*meanwhile);
  gate.release_promise.set_value();
  wait_for_worker();
  Result<std::optional<SysmonSample>> after = read();
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(*after);
  // The warning is logged once for the slow reading; neither the call refused meanwhile nor the
  // late finish adds a line.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(Reading, AWorkerThatFails) {
  Result<std::optional<SysmonSample>> r =
      read([](SysmonSampler&, std::optional<ProcessKind>) -> SysmonSample { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r.ok());
  // The caller gets a fixed text; the exception's own "boom" is not passed on.
  EXPECT_EQ(r.error(), "the system reading failed");
  // The lock is released although the worker threw, so the next reading succeeds.
  wait_for_worker();
  r = read();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

// The page's command: the argument's forms, and null while the monitor is off.
TEST(SysmonCommand, ArgumentsAndTheMonitorOff) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  const std::string bad = "err \"invalid args `processes` for command `sysmon_sample`: ";
  // Nothing turns the monitor on, so valid arguments give null. Bad ones are still refused, which
  // shows that arguments are checked even then. A kind may be a string or a map with that one key
  // and null; two keys are an error.
  struct Case {
    const char* args;
    std::string want;
  } cases[] = {
      {"{}", "ok null"},
      {R"({"processes":null})", "ok null"},
      {R"({"processes":"disk"})", "ok null"},
      {R"({"processes":{"gpu":null}})", "ok null"},
      {R"({"processes":"CPU"})",
       bad + "unknown variant `CPU`, expected one of `cpu`, `memory`, `disk`, `gpu`, `network`\""},
      {R"({"processes":3})", bad + "invalid type: integer `3`, expected enum ProcessKind\""},
      {R"({"processes":{"gpu":null,"cpu":null}})", bad + "invalid type: map, expected enum ProcessKind\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::call_command(app, state, "sysmon_sample", c.args, "manager"), c.want) << c.args;
  state->sysmon.lock();  // every worker has let go
  EXPECT_FALSE(state->sysmon.lock()->has_value());
}

}  // namespace
}  // namespace tumbleden::sysmon
