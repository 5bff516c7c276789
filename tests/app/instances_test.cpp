// Pet instances: emit_instances_changed saves and announces the pets out.
#include "app/instances.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using testing::read_file;
using testing::TempHome;

// Checks that emit_instances_changed writes the pets out to the instances file and tells the
// manager, and that it sends nothing when the list is the same as before. The fixture manages one
// AppState on the fake app; tests edit its pet_windows map directly and each call takes its list
// from there. Events can be looked at straight after a call, while the file may only be read once
// the saver has finished. The last test has several threads call at once and compares the file,
// the live state and the last event.
class EmitInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
  }
  void put(const Instance& i) { (*state->pet_windows.lock())["pet-" + i.id] = PetWindow{i}; }
  std::vector<testing::SentEvent> sent() { return app.events_named("instances-changed"); }
  std::string file() {
    // The write may still be under way when the call returns; reading without this wait could find
    // the earlier content or no file.
    EXPECT_TRUE(persist::wait_for_saver());
    return read_file(state->paths.instances);
  }

  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(EmitInstances, SavesAndSendsOnlyWhatChanged) {
  // The first call counts as a change even with no pets out, so "[]" is both written and sent.
  emit_instances_changed(app);
  EXPECT_EQ(file(), "[]");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, "manager");
  EXPECT_EQ(sent()[0].payload, "[]");
  emit_instances_changed(app);
  EXPECT_EQ(sent().size(), 1u);

  // Sorted by id whatever order the windows came out in.
  put({"bbbbbbbb", "l_b", 1.0});
  put({"aaaaaaaa", "l_a", 2.0});
  emit_instances_changed(app);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].payload,
            R"([{"id":"aaaaaaaa","petKey":"l_a","scale":2.0,"x":null,"y":null,"stay":false,"lane":"bottom"},)"
            R"({"id":"bbbbbbbb","petKey":"l_b","scale":1.0,"x":null,"y":null,"stay":false,"lane":"bottom"}])");
  auto saved = parse_instances_file(file());
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ(saved->at(0).id, "aaaaaaaa");

  // The same spot again changes nothing; any single field does.
  emit_instances_changed(app);
  EXPECT_EQ(sent().size(), 2u);
  // The lock is a temporary that ends with this statement, so the emit below finds the map free.
  state->pet_windows.lock()->at("pet-bbbbbbbb").instance.stay = true;
  emit_instances_changed(app);
  EXPECT_EQ(sent().size(), 3u);
  // x goes from null to 0.0: a coordinate of zero must count as different from no coordinate.
  state->pet_windows.lock()->at("pet-bbbbbbbb").instance.x = 0.0;
  emit_instances_changed(app);
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(EmitInstances, AListThatWasNotWrittenIsWrittenOnTheNextCall) {
  put({"aaaaaaaa", "l_a", 1.0});
  std::filesystem::create_directories(state->paths.instances);  // a folder in the way: writes fail
  emit_instances_changed(app);
  EXPECT_TRUE(persist::wait_for_saver());
  EXPECT_TRUE(std::filesystem::is_directory(state->paths.instances));
  std::filesystem::remove(state->paths.instances);
  emit_instances_changed(app);  // nothing changed, but the disk never got it
  EXPECT_EQ(parse_instances_file(file())->size(), 1u);
}

TEST_F(EmitInstances, NonFiniteScaleIsRefusedAndTheFileKeepsItsLastGoodCopy) {
  dismiss_notices();
  put({"aaaaaaaa", "l_a", 1.0});
  emit_instances_changed(app);
  std::string good = file();
  // JSON has no form for infinity, so this list cannot be written out and the file must stay as it
  // was.
  state->pet_windows.lock()->at("pet-aaaaaaaa").instance.scale = std::numeric_limits<double>::infinity();
  emit_instances_changed(app);
  EXPECT_EQ(file(), good);
  EXPECT_THAT(pending_notices(), ElementsAre("Tumbleden couldn't save which pets were on the desktop: part of it went "
                                             "wrong, so it kept the last copy it saved."));
}

TEST_F(EmitInstances, ConcurrentCallersLeaveTheNewestListOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 200; ++n) {
        {
          auto windows = state->pet_windows.lock();
          auto& w = (*windows)["pet-0000000" + std::to_string(t)];
          // x runs from 0 to 199, so every round changes the list; a stale save landing last would
          // leave a smaller x on disk.
          w.instance = Instance{"0000000" + std::to_string(t), "l_x", 1.0, double(n)};
        }
        emit_instances_changed(app);
      }
    });
  }
  for (auto& th : threads) th.join();
  auto saved = parse_instances_file(file());
  auto live = snapshot_instances(*state);
  ASSERT_EQ(saved->size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(same_instance(saved->at(i), live[i]));
  // The file's text is parsed and made compact first, so that only content and order count, not
  // its layout.
  EXPECT_EQ(sent().back().payload, json::to_compact(json::parse_strict(file()).value()).value());
}

}  // namespace
}  // namespace tumbleden
