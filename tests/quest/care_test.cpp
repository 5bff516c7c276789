// Saving care: a change made while a save is under way is never lost.
#include "quest/care.hpp"

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

// The system clocks, with a probe run the first time monotonic time is read: the save reads it as
// it clears the changed mark, after taking its snapshot.
class ProbingClock final : public Clock {
 public:
  explicit ProbingClock(std::function<void()> probe) : probe_(std::move(probe)) {}
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point mono() const override {
    if (!probed_.exchange(true)) probe_();
    return std::chrono::steady_clock::now();
  }

 private:
  std::function<void()> probe_;
  mutable std::atomic<bool> probed_ = false;
};

TEST(CareSave, NoChangeSlipsInBetweenTheSnapshotAndClearingTheMark) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  mark_care_changed();

  // Another thread changes care while the save clears its mark; it must wait for the save, so its
  // change stays marked for the next one.
  std::atomic<bool> changed = false, changed_meanwhile = false;
  std::thread other;
  ProbingClock probing([&] {
    other = std::thread([&] {
      state->care.lock()->fields["pets"] = json::Json::object({{"l_cat", json::Json::object()}});
      changed = true;
      mark_care_changed();
    });
    for (int i = 0; i < 30 && !changed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    changed_meanwhile = changed.load();
  });
  {
    ScopedClock scoped(probing);
    save_care_file(app);
  }
  other.join();
  EXPECT_FALSE(changed_meanwhile) << "care changed after its snapshot, before its mark was cleared";
  EXPECT_TRUE(care_has_unsaved_changes());
  ASSERT_TRUE(persist::wait_for_saver());
}

}  // namespace
}  // namespace tumbleden
