// Menu, hotkey and manager actions by id: what each changes, and what is refused or ignored.
#include "desktop/menu_action.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "buddy/clock.hpp"
#include "base/persist.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::TempHome;

// Each test gets a fresh home, app and state. The home has to be declared before the state, whose
// initialiser asks it for the config and data directories.
class MenuAction : public ::testing::Test {
 protected:
  void SetUp() override { app.manage(state); }
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
};

// Runs the accepted names one after another on the same state, then the refused ones, and leaves
// "quit" to the end so that the exit code can prove the refused spellings did not exit.
TEST_F(MenuAction, ManagerNamesMapOntoTheirActionsAndOthersAreRefused) {
  ASSERT_TRUE(desktop::app_action(app, "hide").ok());
  EXPECT_TRUE(state->hidden);
  ASSERT_TRUE(desktop::app_action(app, "pause").ok());
  EXPECT_TRUE(state->paused);

  const std::uint64_t now = buddy::read_buddy_clock().now_secs;
  ASSERT_TRUE(desktop::app_action(app, "dnd-1h").ok());
  // The action reads the real clock itself, a moment after `now` was taken, so the end may lie a
  // few seconds off 3600.
  EXPECT_NEAR(static_cast<double>(state->dnd_until), static_cast<double>(now + 3600), 5);
  ASSERT_TRUE(desktop::app_action(app, "dnd-tomorrow").ok());
  // Needs no tolerance: every moment of one day leads to the same start of the next.
  EXPECT_EQ(state->dnd_until, buddy::next_day_start(buddy::read_buddy_clock().now_secs));
  ASSERT_TRUE(desktop::app_action(app, "dnd-off").ok());
  EXPECT_EQ(state->dnd_until, 0u);
  // One event for each of the five successful calls: hide, pause and the three do-not-disturb
  // names.
  EXPECT_EQ(app.events_named("run-state-changed").size(), 5u);

  // Manager names are matched exactly. The menu's own id "app:quit", another case and an empty
  // name are all refused with the same text.
  for (const char* refused : {"app:quit", "Quit", "dnd-2h", ""}) {
    Result<void> r = desktop::app_action(app, refused);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error(), "unknown action");
  }
  // Still the fake's starting value, so neither "app:quit" nor "Quit" got through.
  EXPECT_EQ(app.exit_code, -1);
  ASSERT_TRUE(desktop::app_action(app, "quit").ok());
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(MenuAction, TabIdsBringTheManagerUpOnThatTab) {
  auto manager = app.add_window("manager");
  desktop::run_menu_action(app, "app:today");
  desktop::run_menu_action(app, "app:new-note");
  EXPECT_TRUE(manager->visible);
  auto tabs = app.events_named("open-tab");
  ASSERT_EQ(tabs.size(), 2u);
  // Payloads are JSON text, so a tab name arrives with its quotes.
  EXPECT_EQ(tabs[0].payload, R"("today")");
  EXPECT_EQ(tabs[1].payload, R"("notes:new")");
}

TEST_F(MenuAction, CheckForUpdatesOpensAboutAndGoesThroughTheGate) {
  auto manager = app.add_window("manager");
  // Handed to the app so that the action can find it; the test keeps its own pointer to look at
  // afterwards.
  auto updates = std::make_shared<Updates>();
  app.manage(updates);
  // A staged package keeps the gate shut, so no check reaches out.
  *updates->staged.lock() = StagedUpdate{"9.9.9", "/u", "00"};
  desktop::run_menu_action(app, "app:check-updates");
  EXPECT_TRUE(manager->visible);
  auto tabs = app.events_named("open-tab");
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].payload, R"("about")");
  // Neither an event nor the busy flag: the request was turned away before a check began, although
  // the About tab opened all the same.
  EXPECT_TRUE(app.events_named("update-changed").empty());
  EXPECT_FALSE(updates->busy.load());
}

// These ids drop out at two stages. Some never parse, such as "habit:-3"; others have a valid form
// but name nothing that can be done, such as "dnd:bogus". Both must be silent, so the log has to
// stay empty too.
TEST_F(MenuAction, UnknownIdsChangeNothing) {
  testing::LogCapture log;
  for (const char* id : {"dnd:2h",       "dnd:bogus",      "app:nothing",    "header",    "none",
                         "pet:abc",      "pet:abc:size-S", "pet:abc:feed-",  "app:hide ", "buddy:nope",
                         "buddy:timer-", "buddy:timer-9x", "buddy:timer--1", "habit:-3",  "habit:4294967296",
                         "habit:",       "habit:+",        "habit:3x",       "habit: 3"})
    desktop::run_menu_action(app, id);
  EXPECT_FALSE(state->hidden);
  EXPECT_EQ(state->dnd_until, 0u);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  EXPECT_FALSE(state->buddy_wake.woken);
}

// The whole text has to be the number: one plus sign at most, no spaces and nothing after the
// digits. Leading zeros do not make it octal, so "007" is 7. 4294967295 is the largest value
// taken; one more is refused, not wrapped round to 0.
TEST(ActionNumbers, AreUnsigned32BitDecimalsWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> n;
  } cases[] = {{"3", 3},   {"+3", 3},  {"0", 0},   {"007", 7},   {"4294967295", 4294967295u},
               {"+", {}},  {"", {}},   {"-3", {}}, {"++3", {}},  {"4294967296", {}},
               {"3 ", {}}, {" 3", {}}, {"3x", {}}, {"0x10", {}}, {"99999999999999999999", {}},
               {"1e3", {}}};
  for (const Case& c : cases) EXPECT_EQ(desktop::parse_action_number(c.text), c.n) << c.text;
}

TEST(ActionIds, TheFirstMatchingFormDecides) {
  using Form = desktop::MenuActionId::Form;
  // `first` and `second` are the texts after the prefix. A pet id is split at its next colon only,
  // so "pet:a:b:c" gives "a" and "b:c", and without that colon it has no form. A summon key keeps
  // its colons, and an app id is kept whole with its prefix. A habit needs a valid number to count
  // as one, while "dnd:" takes any text.
  struct Case {
    const char* id;
    Form form;
    const char* first;
    const char* second;
  } cases[] = {
      {"summon:l_fox", Form::Summon, "l_fox", ""},
      {"summon:", Form::Summon, "", ""},
      {"summon:l_a:b", Form::Summon, "l_a:b", ""},
      {"buddy:timer-90", Form::Buddy, "timer-90", ""},
      {"dnd:bogus", Form::Dnd, "bogus", ""},
      {"habit:+3", Form::Habit, "+3", ""},
      {"habit:-3", Form::None, "", ""},
      {"habit:", Form::None, "", ""},
      {"pet:0a1b2c3d:size-xl", Form::Pet, "0a1b2c3d", "size-xl"},
      {"pet:abc", Form::None, "", ""},
      {"pet:a:b:c", Form::Pet, "a", "b:c"},
      {"pet:pet-abc:wave", Form::Pet, "pet-abc", "wave"},
      {"pet::wave", Form::Pet, "", "wave"},
      {"app:quit", Form::App, "app:quit", ""},
      {"app", Form::None, "", ""},
      {"Summon:l_fox", Form::None, "", ""},
      {"none", Form::None, "", ""},
  };
  for (const Case& c : cases) {
    desktop::MenuActionId a = desktop::parse_menu_action(c.id);
    EXPECT_EQ(a.form, c.form) << c.id;
    EXPECT_EQ(a.first, c.first) << c.id;
    EXPECT_EQ(a.second, c.second) << c.id;
  }
  // `first` keeps the text "+3" as written, and the parsed value is held separately.
  EXPECT_EQ(desktop::parse_menu_action("habit:+3").number, 3u);
}

TEST_F(MenuAction, BuddyAndHabitIdsReachTheirActions) {
  testing::LogCapture log;
  for (const char* id :
       {"habit:+3", "habit:4294967295", "buddy:timer-90", "buddy:timer-+90", "buddy:glass", "buddy:focus-start",
        "buddy:focus-pause"})
    desktop::run_menu_action(app, id);
  // Only the two habit ids fail, since the fresh state has no habits. They are valid numbers, so
  // unlike unknown ids they leave a warning.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "WARN habit 3: That habit isn't there any more.");
  EXPECT_EQ(log.lines()[1], "WARN habit 4294967295: That habit isn't there any more.");
  {
    // The braces matter: the guard must be gone before the actions further down work on the book
    // again.
    auto book = state->buddy.lock();
    // Start and pause ran in the order of the list, so the focus ends up paused.
    EXPECT_TRUE(std::holds_alternative<buddy::FocusPaused>(book->focus.state));
    ASSERT_EQ(book->timers.size(), 2u);
    for (const buddy::Timer& t : book->timers) {
      EXPECT_EQ(t.secs, 90u);
      EXPECT_EQ(t.label, "");
    }
    ASSERT_EQ(book->drinks.size(), 1u);
    EXPECT_EQ(book->drinks[0].ml, state->settings.lock()->water.glass_ml);
  }
  // The actions that ran woke the companion as changes; a failed one does not count.
  EXPECT_EQ(buddy::take_buddy_wake(state->buddy_wake), buddy::WakeFor{.changed = true});
  EXPECT_FALSE(state->buddy_wake.woken);
  // Two timers exist already, so these eight bring the book to ten and all are accepted. The next
  // one is the eleventh and is refused.
  for (int i = 0; i < 8; ++i) desktop::run_menu_action(app, "buddy:timer-60");
  // Clears the wake of the eight accepted timers, so that the last check speaks for the refused
  // one alone.
  buddy::take_buddy_wake(state->buddy_wake);
  desktop::run_menu_action(app, "buddy:timer-60");
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[2], "WARN buddy timer-60: That's a lot of timers. Clear a few first.");
  EXPECT_FALSE(state->buddy_wake.woken) << "a refusal wakes nothing";

  desktop::run_menu_action(app, "buddy:show");
  EXPECT_TRUE(state->buddy_wake.woken);
  EXPECT_TRUE(state->buddy_wake.show);
}

TEST_F(MenuAction, DoNotDisturbWritesRunJsonTellsTheManagerAndWakesTheCompanion) {
  desktop::run_menu_action(app, "dnd:off");
  EXPECT_EQ(app.events_named("run-state-changed").size(), 1u) << "off when already off is still sent";
  EXPECT_TRUE(state->buddy_wake.woken);
  // The wake carries no flags: the companion is woken, but not told that the book changed.
  EXPECT_EQ(buddy::take_buddy_wake(state->buddy_wake), buddy::WakeFor{}) << "woken alone";
  // The file is written in the background, so the test waits for the saver before it looks on the
  // disk.
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_TRUE(std::filesystem::exists(state->paths.run));
}

// The two ids that hand their work to a thread of their own.
TEST_F(MenuAction, SummonAndUpdateRunOnAThreadAndReportFailures) {
  testing::LogCapture log;
  // The key is empty, which is why the message below ends right after the colon and space.
  desktop::run_menu_action(app, "summon:");
  desktop::run_menu_action(app, "app:update");
  // Waits up to 5 seconds, in steps of 10 ms, until both threads have reported.
  for (int i = 0; i < 500 && (log.lines().empty() || app.notifications().empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly one line: the failed update is told to the user as a notification and is not logged.
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("ERROR summon failed: pet not found: "));
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].body, "No update is waiting.");
}

TEST_F(MenuAction, SummonItemsBringThePetOutOnAThreadOfTheirOwnAndLogFailures) {
  // An entry with nothing but its key is enough for the summon to bring up a window.
  state->library.lock()->pets["l_fox"] = library::LibraryEntry{.key = "l_fox"};
  testing::LogCapture log;
  desktop::run_menu_action(app, "summon:l_fox");
  desktop::run_menu_action(app, "summon:");
  // The window, the event and the log line come from other threads in no fixed order, so all three
  // have to be there before anything is checked.
  auto done = [&] {
    return state->pet_windows.lock()->size() == 1 && log.lines().size() == 1 &&
           app.events_named("instances-changed").size() == 1;
  };
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done());
  EXPECT_EQ(state->pet_windows.lock()->begin()->second.instance.pet_key, "l_fox");
  EXPECT_EQ(log.lines()[0], "ERROR summon failed: pet not found: ");
}

TEST_F(MenuAction, SendAllHomeClosesEveryPetAndTellsThePagesOnce) {
  desktop::run_menu_action(app, "app:dismiss-all");
  EXPECT_TRUE(app.events_named("instances-changed").empty()) << "nobody out: nothing to tell";

  for (const char* id : {"bbbb", "aaaa"}) {
    Instance pet;
    pet.id = id;
    pet.pet_key = "l_fox";
    // The state's key and the window's label must be the same text, because that is how a pet's
    // entry and its window belong together.
    state->pet_windows.lock()->emplace("pet-" + pet.id, PetWindow{pet});
    app.add_window("pet-" + pet.id);
  }
  desktop::run_menu_action(app, "app:dismiss-all");
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  EXPECT_TRUE(std::static_pointer_cast<testing::FakeWindow>(app.window("pet-aaaa"))->destroyed);
  auto changed = app.events_named("instances-changed");
  // Two pets went, yet the pages get a single event, sent with the list already empty.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, "[]");
}

}  // namespace
}  // namespace tumbleden
