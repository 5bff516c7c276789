// Pet care that keeps time: care.json read strictly, the income the needs give, and the care tick
// (measuring, order, saves and the trash purge) on a fake clock behind the fake app.
#include "quest/care.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "base/clock.hpp"
#include "base/notices.hpp"
#include "base/persist.hpp"
#include "pets/pet_fixture.hpp"
#include "quest/app.hpp"
#include "support/care_needs.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A missing file reads as an empty string, and parse_care_file refuses that, so a caller sees "no
// file" and "bad file" alike.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- care.json -------------------------------------------------------------------------------------

constexpr const char* kEntry = R"({"food":80,"energy":85.5,"fun":70,"bond":0,"asleep":false})";

TEST(CareFile, RefusesABookThatDoesNotReadWhole) {
  // Each row has its own reason to be refused. 1e400 does not fit a double, 18446744073709551616
  // is one past the largest 64-bit count, and the numbers 0 and "80" are not taken for a boolean
  // and a number. A repeated key is refused even where both values would be valid, so neither one
  // wins silently.
  const char* bad[] = {
      R"({"pets":{"l_fox":{"food":80,"energy":85,"fun":70,"asleep":false}}})",  // no bond
      R"({"pets":{"l_fox":{"food":80,"food":81,"energy":85,"fun":70,"bond":0,"asleep":false}}})",
      R"({"pets":{},"pets":{}})",
      R"({"savedAt":1,"savedAt":2})",
      R"({"pets":{"l_fox":{"food":"80","energy":85,"fun":70,"bond":0,"asleep":false}}})",
      R"({"pets":{"l_fox":{"food":null,"energy":85,"fun":70,"bond":0,"asleep":false}}})",
      R"({"pets":{"l_fox":{"food":1e400,"energy":85,"fun":70,"bond":0,"asleep":false}}})",
      R"({"pets":{"l_fox":{"food":80,"energy":85,"fun":70,"bond":0,"asleep":0}}})",
      R"({"pets":{"l_fox":null}})",
      R"({"pets":[]})",
      R"({"savedAt":-1})",
      R"({"savedAt":1.5})",
      R"({"savedAt":18446744073709551616})",
      R"([])",
      R"({"pets":{}} x)",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_care_file(text)) << text;

  // insert(1, ...) puts the unknown key just behind the opening brace of kEntry, so one text has
  // unknown keys both at the top level and inside a pet. Both must be stepped over whole, nested
  // values included, without losing the keys that follow. The savedAt here is the largest value
  // that still fits.
  Result<CareBook> skipped = parse_care_file(R"({"note":[1],"pets":{"l_fox":)" + std::string(kEntry).insert(1, R"("x":{},)") +
                                             R"(},"savedAt":18446744073709551615})");
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(skipped->pets.at("l_fox"), (Needs{80, 85.5, 70, 0, false}));
  EXPECT_EQ(skipped->saved_at, UINT64_MAX);

  Result<CareBook> empty = parse_care_file("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->pets.empty());
  EXPECT_EQ(empty->saved_at, 0u) << "a book without savedAt was never saved";
}

TEST(CareFile, WritesPetsThenSavedAtWithFloatingNeedsAndReadsThemBack) {
  // Whole numbers such as 80 are in the book on purpose: needs must come out as 80.0, while
  // savedAt stays an integer. 0.1 has no exact binary form, so it shows that the shortest text is
  // written and still reads back as the same double.
  CareBook book{{{"l_fox", Needs{80, 85, 70, 0, false}}, {"l_owl", Needs{0.1, 100, 12.25, 150, true}}}, 1767225600};
  Result<std::string> text = json::to_pretty(write_care_file(book));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "pets": {
    "l_fox": {
      "food": 80.0,
      "energy": 85.0,
      "fun": 70.0,
      "bond": 0.0,
      "asleep": false
    },
    "l_owl": {
      "food": 0.1,
      "energy": 100.0,
      "fun": 12.25,
      "bond": 150.0,
      "asleep": true
    }
  },
  "savedAt": 1767225600
})");
  // There are two ways to write a book, directly as text and through a Json tree. They must agree
  // byte for byte, so a change to the format has to be made in both.
  EXPECT_EQ(care_file_text(book).value(), *text) << "the straight writer writes what the tree would";
  EXPECT_EQ(needs_map_text(book).value(), json::to_compact(write_needs_map(book)).value());
  Result<CareBook> back = parse_care_file(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, book);

  std::string many = R"({"pets":{)";
  // The comma goes before each entry but the first. The keys l_0 to l_99999 are all different, so
  // a final size of 100000 shows that no entry was lost or taken for a repeat.
  for (int i = 0; i < 100000; ++i) many += (i ? "," : "") + std::string("\"l_") + std::to_string(i) + "\":" + kEntry;
  many += "}}";
  Result<CareBook> big = parse_care_file(many);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pets.size(), 100000u);
}

TEST(CareFile, AnUnreadableBookIsSetAsideForItsBackupOrAnEmptyOne) {
  testing::TempHome home;
  const std::filesystem::path path = home.data_dir() / "care.json";
  std::filesystem::create_directories(home.data_dir());
  // The main file has no bond and is refused. Its energy is 85 and the backup's is 85.5, so the
  // value read below tells which of the two was loaded.
  testing::write_file(path, R"({"pets":{"l_fox":{"food":80,"energy":85,"fun":70,"asleep":false}}})");
  testing::write_file(persist::backup_path_of(path), R"({"pets":{"l_fox":)" + std::string(kEntry) + "}}");
  const CareBook backup = persist::load_state_file(path, parse_care_file, CareBook{});
  EXPECT_EQ(backup.pets.at("l_fox").energy, 85.5);
  ASSERT_FALSE(pending_notices().empty());
  // Only the newest notice is looked at, so notices already pending from earlier work do not
  // matter.
  EXPECT_NE(pending_notices().back().find("your pets' care"), std::string::npos) << pending_notices().back();

  // Now the main file is bad and no backup is left, so the third argument of load_state_file is
  // what comes back.
  testing::write_file(path, R"({"savedAt":-1})");
  std::filesystem::remove(persist::backup_path_of(path));
  EXPECT_EQ(persist::load_state_file(path, parse_care_file, CareBook{}), CareBook{});
}

// ---- income ----------------------------------------------------------------------------------------

TEST(CareIncome, FactorsFollowTheMood) {
  struct Case {
    std::optional<Needs> needs;
    double factor;
  };
  // The rows sit close to the limits. Energy 51 with food 51 and fun 71 gives 1.5, and lowering
  // energy to 50 alone drops it to 1.0. Sleep gives 0.25 even with full needs. The factors are
  // exact in binary, so they can be compared with EXPECT_EQ.
  const Case cases[] = {
      {std::nullopt, 1.0},
      {Needs{100, 100, 100, 0, true}, 0.25},
      {Needs{11, 90, 90, 0, false}, 0.5},  // sad
      {Needs{60, 24, 90, 0, false}, 0.5},  // tired
      {Needs{29, 60, 60, 0, false}, 0.75},
      {Needs{60, 60, 24, 0, false}, 0.75},
      {Needs{51, 51, 71, 0, false}, 1.5},
      {Needs{51, 50, 71, 0, false}, 1.0},
      {starting_needs(), 1.0},  // a new pet is content, not happy
  };
  for (const Case& c : cases) EXPECT_EQ(care_income_factor(c.needs), c.factor) << (c.needs ? c.needs->food : -1);
}

TEST(CareIncome, TheBestThreeEarnInFactorThenKeyOrderAndEachPetOnce) {
  const Needs happy{60, 60, 80, 0, false}, ok = starting_needs(), hungry{20, 60, 60, 0, false},
              sad{5, 60, 60, 0, false};
  // The list is deliberately out of order: l_b stands before l_a with the same factor, and comes
  // again at the end with worse needs. Only five different pets are out, of which three can earn.
  const std::vector<PetOut> out = {
      {"l_b", happy}, {"l_a", happy}, {"l_c", ok}, {"l_d", hungry}, {"l_e", sad}, {"l_b", sad},
  };
  const std::vector<Earner> earners = pick_earners(0, 0, out);
  ASSERT_EQ(earners.size(), 3u);
  EXPECT_EQ(earners[0].pet_key, "l_a");
  // A rate is the mood factor times the base rate of 36 times a share for the place: 1.41 for the
  // first, 0.94 for the second and 0.47 for the third. Here 1.5 × 36 × 1.41 = 76.14.
  EXPECT_DOUBLE_EQ(earners[0].rate, 76.14);
  EXPECT_EQ(earners[1].pet_key, "l_b") << "the second window of l_b does not count";
  EXPECT_DOUBLE_EQ(earners[1].rate, 1.5 * 36 * 0.94);
  EXPECT_EQ(earners[2].pet_key, "l_c");
  EXPECT_DOUBLE_EQ(earners[2].rate, 36 * 0.47);

  // Without needs every factor is 1, so the key alone decides and l_y comes before l_z. Its rate
  // is 36 × 1.41 = 50.76.
  const std::vector<Earner> care_off = pick_earners(0, 0, {{"l_z", std::nullopt}, {"l_y", std::nullopt}});
  ASSERT_EQ(care_off.size(), 2u);
  EXPECT_EQ(care_off[0].pet_key, "l_y");
  EXPECT_DOUBLE_EQ(care_off[0].rate, 50.76);

  EXPECT_EQ(game::idle_base_rate(0, 0), 36.0);
  EXPECT_EQ(game::idle_base_rate(4, 0), 36.0);
  EXPECT_DOUBLE_EQ(game::idle_base_rate(5, 0) / 36.0, std::pow(1.07, 5));
  // The first argument counts in steps of five: 4 still pays 36 and 5 pays for five steps of 7
  // percent. So 63 counts as 60, and the value is 36 × 1.07^60 × 1.4, the 4 adding 40 percent.
  EXPECT_EQ(game::idle_base_rate(63, 4), 2920.499912460489);
}

// ---- measuring a tick ------------------------------------------------------------------------------

TEST(CareTick, MeasuresTheStepAndTheTimeAway) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds mono, wall, step, away;
  };
  // The step is the monotonic time as measured, up to and including 75 s; anything longer counts
  // as one 15 s step. Time away is what the wall clock shows beyond the step. It counts from 60 s
  // on and stops at 48 h. So a wall clock 74 s on gives 59 s, which is dropped, and 75 s gives the
  // full 60 s.
  const Case cases[] = {
      {"ordinary", 15'002ms, 15'002ms, 15'002ms, 0s},
      {"2 h suspend", 15s, 2h + 15s, 15s, 2h},
      {"10 min stop", 10min + 15s, 10min + 15s, 15s, 10min},
      {"wall +1 h", 15s, 1h + 15s, 15s, 1h},
      {"wall back", 15s, -3h, 15s, 0s},
      {"59 s of lead", 15s, 74s, 15s, 0s},
      {"60 s of lead", 15s, 75s, 15s, 60s},
      {"3 days", 15s, 72h + 15s, 15s, 48h},
      {"3 days stopped", 72h, 72h, 15s, 48h},
      {"exactly 75 s", 75s, 75s, 75s, 0s},
      {"just past 75 s", 75s + 1ns, 75s + 1ns, 15s, 60s + 1ns},
  };
  for (const Case& c : cases)
    EXPECT_EQ(measure_tick(c.mono, c.wall), (TickSpan{c.step, c.away})) << c.what;
}

// ---- ticking ---------------------------------------------------------------------------------------

class Ticking : public testing::PetFixture {
 protected:
  // The order matters: put_out needs the pet to exist, and the at() below throws unless put_out
  // has made the window entry. The ticker is started last, when the fake clock is already in
  // place, since members are built before SetUp runs.
  void SetUp() override {
    PetFixture::SetUp();
    register_care_hooks();
    app.add_window("manager");
    add_pet("l_fox");
    add_pet("l_owl");
    put_out("0000000a", "l_fox");
    state->pet_windows.lock()->at("pet-0000000a").channel = app.channel("pet-0000000a", 1);
    ticker = start_care_ticker();
  }
  // Advancing moves the monotonic and the wall clock together, so a plain tick has no time away. A
  // test that wants some moves the wall clock by itself first.
  void tick(std::chrono::nanoseconds after = 15s) {
    clock.advance(after);
    care_tick(app, ticker);
  }
  std::size_t care_events() { return app.events_named("care-changed").size(); }
  // Returns a copy made under the lock, so the value stays as it was when later ticks change the
  // book. at() throws for a pet that has no entry yet.
  Needs needs(const std::string& key) { return state->care.lock()->pets.at(key); }
  // Saves are written in the background, so the saver must be idle before the file is read. A
  // missing or refused file gives an empty book, on which at() then throws.
  CareBook on_disk() {
    persist::wait_for_saver();
    Result<CareBook> b = parse_care_file(read_file(state->paths.care));
    return b ? *b : CareBook{};
  }
  // The folder and the list entry are both made because a purge has to remove both. deleted_at is
  // in unix seconds.
  void trash_entry(const std::string& id, std::uint64_t deleted_at) {
    std::filesystem::create_directories(state->paths.trash_dir / id);
    std::ofstream(state->paths.trash_dir / id / "pet.json") << "{}";
    Json e = {{"id", id}, {"key", "l_" + id}, {"name", id}, {"source", "library"}, {"deletedAt", deleted_at}};
    state->trash.lock()->fields["entries"].push_back(e);
  }
  std::size_t trash_size() { return state->trash.lock()->fields["entries"].size(); }

  // The clock must be declared before the ScopedClock that refers to it: members are destroyed in
  // reverse order, so the reference never outlives the clock.
  FakeClock clock;
  ScopedClock scoped{clock};
  CareTicker ticker;
};

TEST_F(Ticking, AgesPetsOutAndAtHomeTellsEveryoneAndSavesAtOnce) {
  state->care.lock()->pets["l_owl"] = Needs{50, 50, 20, 0, true};
  tick();
  const Needs fox = needs("l_fox");
  // Needs fall at rates per hour, and 15 s is 1/240 of an hour. Out and watched, food falls by 12
  // an hour, so 80 becomes 79.95; at home it falls by 3 an hour.
  EXPECT_DOUBLE_EQ(fox.food, 80 - 12.0 / 240) << "out and watched, created with the starting needs";
  EXPECT_DOUBLE_EQ(fox.energy, 85 - 10.0 / 240);
  const Needs owl = needs("l_owl");
  EXPECT_DOUBLE_EQ(owl.food, 50 - 3.0 / 240) << "at home";
  EXPECT_FALSE(owl.asleep) << "time at home wakes it";

  const auto events = app.events_named("care-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload).size(), 2u) << "every entry";
  EXPECT_EQ(received("pet-0000000a").back()["type"], "needs");
  const CareBook saved = on_disk();
  EXPECT_EQ(saved.saved_at, now_unix_seconds()) << "the first tick saves at once";
  EXPECT_EQ(saved.pets.at("l_fox"), fox);
  EXPECT_FALSE(care_has_unsaved_changes());

  // This tick ages the pets in memory only. The file must still hold the fox as it was after the
  // first tick.
  tick();
  EXPECT_TRUE(care_has_unsaved_changes()) << "the next save waits 120 s";
  EXPECT_EQ(on_disk().pets.at("l_fox"), fox);
}

TEST_F(Ticking, TimeAwayAgesPetsOutAsAbsentAndAtHomeAsHomeThenTheStep) {
  state->care.lock()->pets["l_fox"] = Needs{80, 10, 70, 0, true};
  state->care.lock()->pets["l_owl"] = Needs{80, 10, 70, 0, true};
  clock.set_wall(clock.wall() + 2h);  // the computer slept: the monotonic clock stood still
  tick();
  const Needs fox = needs("l_fox"), owl = needs("l_owl");
  // Two hours at 3 an hour take 80 down to 74. The 15 s step follows at the rate for a sleeping
  // pet, 5 an hour. Both pets start with equal needs, so what differs afterwards comes from being
  // out or at home.
  EXPECT_DOUBLE_EQ(fox.food, 74 - 5.0 / 240) << "2 h absent, then 15 s asleep and watched";
  EXPECT_TRUE(fox.asleep) << "absent keeps it asleep below 85";
  EXPECT_DOUBLE_EQ(owl.food, 74 - 3.0 / 240);
  EXPECT_FALSE(owl.asleep);

  double gold = state->game.lock()->gold;
  state->away = true;
  tick();
  EXPECT_DOUBLE_EQ(needs("l_fox").food, 74 - 5.0 / 240 - 3.0 / 240) << "the user is away: absent";
  EXPECT_GT(state->game.lock()->gold, gold) << "the game earns by the step alone";
}

TEST_F(Ticking, QuestEarnsTheStepAndCountsItAwayUnlessTheTabIsLookedAt) {
  state->care.lock()->pets["l_fox"] = Needs{60, 60, 80, 0, false};  // happy: 76.14 gold a minute
  put_out("0000000b", "l_fox");
  const double gold = state->game.lock()->gold;
  tick();
  // A 15 s step is a quarter of a minute, so 19.035 gold. The comparison allows a small error
  // because subtracting two large balances loses the last digits.
  EXPECT_NEAR(state->game.lock()->gold - gold, 76.14 / 4, 1e-9) << "two windows of one pet count once";
  EXPECT_DOUBLE_EQ(state->game.lock()->away.minutes, 0.25);
  persist::wait_for_saver();
  EXPECT_TRUE(std::filesystem::exists(state->paths.game)) << "the first game save of the process is written";

  state->quest_looking = true;
  tick();
  EXPECT_DOUBLE_EQ(state->game.lock()->away.minutes, 0.25);
}

TEST_F(Ticking, CareOffFreezesTheNeedsAndQuestOffStopsTheGoldButThePurgeRuns) {
  state->care.lock()->pets["l_fox"] = Needs{60, 60, 60, 0, false};
  {
    // The guard lives in its own block so that it is released before tick(), which needs the same
    // settings.
    auto s = state->settings.lock();
    s->care = false;
    s->quest = false;
  }
  const double gold = state->game.lock()->gold;
  // 604800 is seven days in seconds. When the tick comes, "old" is exactly that age and goes,
  // while "new" is one second short and stays.
  trash_entry("old", now_unix_seconds() + 15 - 604800);  // the tick comes 15 s later
  trash_entry("new", now_unix_seconds() + 15 - 604799);
  tick();
  EXPECT_EQ(needs("l_fox"), (Needs{60, 60, 60, 0, false}));
  EXPECT_EQ(care_events(), 0u);
  EXPECT_EQ(state->game.lock()->gold, gold);
  persist::wait_for_saver();
  EXPECT_FALSE(std::filesystem::exists(state->paths.care));
  EXPECT_EQ(trash_size(), 1u) << "due at deletedAt + 7 days exactly";
  EXPECT_FALSE(std::filesystem::exists(state->paths.trash_dir / "old"));
  EXPECT_EQ(app.events_named("trash-changed").size(), 1u);

  state->settings.lock()->quest = true;
  tick();
  EXPECT_GT(state->game.lock()->gold, gold) << "care off: every pet out earns at factor 1";
}

TEST_F(Ticking, PurgesOnTheFirstTickThenOnceAnHour) {
  std::filesystem::create_directories(state->paths.trash_dir);
  tick();  // the first purge finds nothing and tells no one
  EXPECT_EQ(app.events_named("trash-changed").size(), 0u);
  // With deletedAt 0 the entry is long overdue, so the hourly limit is the only thing that keeps
  // it until the 240th tick, 3600 s after the first purge.
  trash_entry("a", 0);
  for (int i = 0; i < 239; ++i) tick();
  EXPECT_EQ(trash_size(), 1u) << "3585 s after the first purge";
  tick();
  EXPECT_EQ(trash_size(), 0u);
  EXPECT_EQ(app.events_named("trash-changed").size(), 1u);
}

TEST_F(Ticking, ACareActionsSavePutsTheTicksSaveOff120Seconds) {
  tick();
  clock.advance(30s);
  set_asleep(app, "l_fox", true);  // saves at once
  const std::uint64_t action_save = on_disk().saved_at;
  // Counted from the first tick's save, these seven ticks end at 30 + 105 = 135 s, past the limit.
  // That nothing is written shows that the action's save restarted the 120 s.
  for (int i = 0; i < 7; ++i) tick();  // 105 s after the action
  EXPECT_EQ(on_disk().saved_at, action_save);
  tick();
  EXPECT_GT(on_disk().saved_at, action_save) << "120 s after the action's save";
}

TEST_F(Ticking, AFailedOrRefusedSaveLeavesTheChangesOwed) {
  // A folder where care.json goes: the write cannot replace it.
  std::filesystem::create_directories(state->paths.care / "x");
  tick();
  persist::wait_for_saver();
  EXPECT_TRUE(care_has_unsaved_changes()) << "the exit flush must still write them";
  std::filesystem::remove_all(state->paths.care);
  // With the folder gone the same changes can be written, and only a save that succeeds clears the
  // owed mark.
  save_care_file(app);
  persist::wait_for_saver();
  EXPECT_FALSE(care_has_unsaved_changes());

  testing::LogCapture log;
  persist::block_saves_to(state->paths.care);
  set_asleep(app, "l_fox", true);
  persist::wait_for_saver();
  EXPECT_TRUE(care_has_unsaved_changes());
  EXPECT_FALSE(on_disk().pets.at("l_fox").asleep) << "a blocked file stays as it was";
  EXPECT_FALSE(log.lines().empty());
}

// A change made while a save is on its way is not taken for saved when that save lands.
TEST_F(Ticking, AChangeAfterTheSavedBookStaysOwed) {
  std::promise<void> writing, changed;
  std::shared_future<void> go_on = changed.get_future().share();
  // The hook runs on the saver's thread and holds it between the write and the report of its
  // outcome. It refers to locals of this test, and writing.set_value() would throw if called
  // twice, so just one care save may land while it is set.
  persist::set_outcome_hook([&, go_on](const std::filesystem::path& path, const std::optional<std::string>&) {
    if (path != state->paths.care) return;
    writing.set_value();
    go_on.wait();
  });
  change_needs(*state, "l_fox", [](Needs& n) { n.fun = 1; });
  save_care_file(app);
  writing.get_future().wait();  // the saver has written the book with fun 1 and not told yet
  change_needs(*state, "l_fox", [](Needs& n) { n.fun = 2; });
  // The saver must be let go before wait_for_saver(), or both threads would wait for each other.
  // The hook is taken out only after that, when no save can still be using the locals.
  changed.set_value();
  persist::wait_for_saver();
  persist::set_outcome_hook(nullptr);
  EXPECT_TRUE(care_has_unsaved_changes());
  EXPECT_EQ(on_disk().pets.at("l_fox").fun, 1);
}

}  // namespace
}  // namespace tumbleden
