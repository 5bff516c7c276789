// Summoning and sending home: new instances, un-hiding, the one warning of a run, the pet-by-pet
// walk of summon_many, dismissing by key and sizing by key.
#include <gtest/gtest.h>

#include "app/run_state.hpp"
#include "pets/pet.hpp"
#include "pets/pet_fixture.hpp"
#include "pets/pets.hpp"

namespace tumbleden::pets {
namespace {

using json::Json;

class Summon : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    for (const char* key : {"l_a", "l_b", "l_c"}) add_pet(key);
  }
  std::size_t out() { return state->pet_windows.lock()->size(); }
  // Counts what has been sent since the last app.clear(), or since the start of the test if there
  // was none.
  std::size_t changes() { return app.events_named("instances-changed").size(); }
  std::vector<std::string> keys_out() {
    std::vector<std::string> keys;
    for (const Instance& i : snapshot_instances(*state)) keys.push_back(i.pet_key);
    return keys;
  }
  std::vector<std::chrono::milliseconds> pauses;
  // Stands in for the real wait, so summon_many runs at once and the test can check how often and
  // how long it would have paused.
  Pause record_pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
};

TEST_F(Summon, AKeyComesOutAgainAndAgainWithNewIdsAtItsSizeAndIsSentHomeWhole) {
  // Only l_a gets a stored size. A key without one, such as l_b, comes out at 0.5.
  state->settings.lock()->pet_scales["l_a"] = 0.75;
  std::set<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    Result<std::string> id = summon_pet(app, "l_a");
    ASSERT_TRUE(id.ok()) << id.error();
    ids.insert(*id);
  }
  ASSERT_TRUE(summon_pet(app, "l_b").ok());
  EXPECT_EQ(ids.size(), 4u);
  for (const Instance& pet : snapshot_instances(*state)) {
    EXPECT_TRUE(is_pet_id(pet.id));
    EXPECT_EQ(pet.scale, pet.pet_key == "l_a" ? 0.75 : 0.5);
    EXPECT_FALSE(pet.x || pet.y || pet.stay);
    EXPECT_EQ(pet.lane, Lane::Bottom);
  }
  // Four pets of l_a and one of l_b, with one event for each summon. Dismissing all four of l_a
  // then adds just one more.
  EXPECT_EQ(changes(), 5u);

  dismiss_pets(app, {"l_a"});
  EXPECT_EQ(keys_out(), std::vector<std::string>{"l_b"});
  for (const std::string& id : ids)
    EXPECT_TRUE(std::static_pointer_cast<testing::FakeWindow>(app.window("pet-" + id))->destroyed);
  EXPECT_EQ(changes(), 6u) << "one word for the whole key";
  dismiss_pets(app, {"l_x", "l_a"});
  EXPECT_EQ(changes(), 6u) << "nothing matched: nothing sent";
}

// The order of steps shows in what a failure leaves behind: hidden is already cleared and
// announced when the key turns out to be unknown, while paused is not touched and no pet is added.
TEST_F(Summon, UnhidesThePetsFirstLeavesThemPausedAndFailsForAnUnknownKey) {
  state->hidden = true;
  state->paused = true;
  Result<std::string> r = summon_pet(app, "l_nobody");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "pet not found: l_nobody");
  EXPECT_FALSE(state->hidden) << "un-hidden before the key is looked up";
  EXPECT_TRUE(state->paused);
  EXPECT_EQ(app.events_named("run-state-changed").size(), 1u);
  EXPECT_EQ(changes(), 0u) << "a failed summon sends no event";
  EXPECT_EQ(out(), 0u);
}

TEST_F(Summon, TheTwentyFirstPetOutWarnsOncePerRun) {
  // Twenty pets are still within the limit. The next one makes 21 and warns, and the one after
  // that is also above it but stays quiet.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(summon_one(app, "l_a").ok());
  EXPECT_TRUE(app.notifications().empty());
  ASSERT_TRUE(summon_one(app, "l_a").ok());
  ASSERT_TRUE(summon_one(app, "l_a").ok());
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].body,
            "That's 21 pets out. Each one uses about 60 MB of memory, so this many can slow your computer down.");
  // Sending them all home and passing 20 again shows that the warning is tied to the run and not
  // to the count dropping back.
  dismiss_pets(app, {"l_a"});
  for (int i = 0; i < 22; ++i) ASSERT_TRUE(summon_one(app, "l_a").ok());
  EXPECT_EQ(app.notifications().size(), 1u) << "once per run";
}

TEST_F(Summon, ManyWalksEachKeyOnceAndStopsAtTheFirstFailure) {
  state->hidden = true;
  // l_a comes out and is followed by a pause, then l_x fails and ends the walk. l_b is never
  // reached, and the failed key adds neither a pause nor an event.
  std::optional<std::string> failure = summon_many(app, {"l_a", "l_x", "l_a", "l_b"}, record_pause);
  EXPECT_EQ(failure, "pet not found: l_x");
  EXPECT_EQ(keys_out(), std::vector<std::string>{"l_a"}) << "the pets before the failure stay out";
  EXPECT_FALSE(state->hidden);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(150)});
  // After each pet; the word at the end repeats no list the manager already has.
  EXPECT_EQ(changes(), 1u);

  // This empties the recorded events but leaves the pet from the first walk out. The next list has
  // three distinct keys, so 1 + 3 = 4 pets are out, with three pauses and three events.
  app.clear();
  pauses.clear();
  EXPECT_EQ(summon_many(app, {"l_a", "l_b", "l_a", "l_c"}, record_pause), std::nullopt);
  EXPECT_EQ(out(), 4u);
  EXPECT_EQ(pauses.size(), 3u) << "after the last pet too";
  EXPECT_EQ(changes(), 3u);

  // An empty list still un-hides the pets.
  state->hidden = true;
  EXPECT_EQ(summon_many(app, {}, record_pause), std::nullopt);
  EXPECT_FALSE(state->hidden);
}

TEST_F(Summon, SizeByKeyIsClampedStoredAndSentToEveryPetOfTheKey) {
  ASSERT_TRUE(summon_pet(app, "l_a").ok());
  ASSERT_TRUE(summon_pet(app, "l_b").ok());
  // A newly opened pet has no channel, so without this the size message would have nowhere to go
  // and received would stay empty.
  for (auto& [label, w] : *state->pet_windows.lock()) w.channel = app.channel(label, 1);
  // Drops the events of the two summons, so the counts below belong to set_pet_scale alone.
  app.clear();

  // The scale is clamped before it is stored and sent, so the settings, the pet's record and the
  // message all carry 1.5. The pet of l_b keeps 0.5 and receives nothing.
  set_pet_scale(app, "l_a", 2);
  EXPECT_EQ(state->settings.lock()->pet_scales.at("l_a"), 1.5);
  for (const Instance& pet : snapshot_instances(*state)) {
    EXPECT_EQ(pet.scale, pet.pet_key == "l_a" ? 1.5 : 0.5);
    std::vector<Json> got = received("pet-" + pet.id);
    if (pet.pet_key == "l_a")
      EXPECT_EQ(got, std::vector<Json>{Json::parse(R"({"type":"setScale","scale":1.5})")});
    else
      EXPECT_TRUE(got.empty());
  }
  EXPECT_EQ(app.events_named("settings-changed").size(), 1u);
  EXPECT_EQ(changes(), 1u);

  set_pet_scale(app, "l_gone", 0.1);
  EXPECT_EQ(state->settings.lock()->pet_scales.at("l_gone"), 0.25) << "a key with no pet out is still stored";
  EXPECT_EQ(app.events_named("settings-changed").size(), 2u);
  // The settings are written in the background, so the file is read after the saver has finished.
  persist::wait_for_saver();
  EXPECT_NE(testing::read_file(state->paths.settings).find("\"l_gone\": 0.25"), std::string::npos);
}

}  // namespace
}  // namespace tumbleden::pets
