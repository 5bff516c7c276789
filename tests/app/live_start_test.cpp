// What the live start hands to the rest of the program: care caught up for the time away, the fixed
// hotkeys and their error texts, crash reports' own reading of settings.json, and the saved pets
// coming back out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/encoding.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/hotkey.hpp"
#include "pets/pets.hpp"
#include "quest/care.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "updates/crash.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::TempHome;
using testing::write_file;

// Checks the work done around a start: pets' needs sinking over time, catching up after an
// absence, registering hotkeys, reading the crash report switch and bringing saved pets back. The
// care tests call plain functions on values, while the hotkey and pet tests go through a fake app
// that must manage an AppState first. Results are then read from that state, from the events sent
// and from the captured log.
TEST(Care, DecayFollowsModeAndPace) {
  struct Case {
    const char* what;
    Needs start;
    DecayMode mode;
    CarePace pace;
    double hours;
    Needs want;
  };
  // The first row gives the hourly rates for a watched, waking pet at normal pace: food 80 − 12 =
  // 68, energy 85 − 10 = 75, fun 70 − 9 = 61. Relaxed takes half of each (6, 5, 4.5) and demanding
  // twice (24, 20, 18). Sleep gains 25 energy an hour at normal pace: in the absent row two hours
  // bring 10 to 60, short of the 85 that wakes a pet.
  const Case cases[] = {
      {"watched, normal", {80, 85, 70, 3, false}, DecayMode::Present, CarePace::Normal, 1, {68, 75, 61, 3, false}},
      {"watched, relaxed halves",
       {80, 85, 70, 3, false},
       DecayMode::Present,
       CarePace::Relaxed,
       1,
       {74, 80, 65.5, 3, false}},
      {"watched, demanding doubles",
       {80, 85, 70, 3, false},
       DecayMode::Present,
       CarePace::Demanding,
       1,
       {56, 65, 52, 3, false}},
      {"asleep gains energy at any pace, wakes at 85",
       {50, 50, 50, 0, true},
       DecayMode::Present,
       CarePace::Demanding,
       1,
       {40, 95, 46, 0, false}},
      {"tired pet falls asleep", {50, 15, 50, 0, false}, DecayMode::Present, CarePace::Normal, 1, {38, 5, 41, 0, true}},
      {"home sinks to 35 and wakes",
       {80, 10, 36, 0, true},
       DecayMode::Home,
       CarePace::Normal,
       10,
       {50, 100, 35, 0, false}},
      {"home leaves what is below 35",
       {20, 50, 30, 0, false},
       DecayMode::Home,
       CarePace::Normal,
       48,
       {20, 100, 30, 0, false}},
      {"absent keeps a sleeping pet asleep below 85",
       {80, 10, 70, 0, true},
       DecayMode::Absent,
       CarePace::Normal,
       2,
       {74, 60, 66, 0, true}},
      {"clamped", {2, 99, 1, 200, false}, DecayMode::Present, CarePace::Normal, 1, {0, 89, 0, 150, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Needs n = c.start;
    decay_needs(n, c.mode, c.pace, c.hours);
    // The needs are products of rates and hours, so the comparison allows for the last bits of
    // rounding.
    EXPECT_DOUBLE_EQ(n.food, c.want.food);
    EXPECT_DOUBLE_EQ(n.energy, c.want.energy);
    EXPECT_DOUBLE_EQ(n.fun, c.want.fun);
    EXPECT_DOUBLE_EQ(n.bond, c.want.bond);
    EXPECT_EQ(n.asleep, c.want.asleep);
  }
}

// At home and at normal pace food falls by 3 an hour, so the cap of 48 hours gives the 144 below;
// all 100 hours would have given 300.
TEST(Care, CatchUpAppliesAtMost48HoursOfTheTimeAway) {
  const std::uint64_t now = 1'800'000'000;
  auto book_saved_at = [](std::uint64_t saved) {
    return CareBook{{{"l_fox", Needs{100, 0, 100, 7, true}}}, saved};
  };
  CareBook away = book_saved_at(now - 100 * 3600);
  catch_up_care(away, CarePace::Normal, now);
  // 48 h at home: food 100 − 144 stops at 35, energy +1200 is clamped, the pet wakes.
  EXPECT_EQ(away.pets.at("l_fox"), (Needs{35, 100, 35, 7, false}));

  CareBook brief = book_saved_at(now - 30);
  catch_up_care(brief, CarePace::Normal, now);
  EXPECT_DOUBLE_EQ(brief.pets.at("l_fox").energy, 25 * 30 / 3600.0) << "30 s is 30/3600 hours";

  // No saved time, no time passed and a saved time in the future all leave the book as it was. The
  // times are unsigned, so a plain now − saved would wrap to a huge number for the last one.
  for (std::uint64_t saved : {std::uint64_t{0}, now, now + 60}) {
    CareBook b = book_saved_at(saved);
    const CareBook before = b;
    catch_up_care(b, CarePace::Demanding, now);
    EXPECT_EQ(b, before) << "savedAt " << saved;
  }
}

// A global-shortcut component that refuses what it is told to.
class FakeShortcuts final : public shell::GlobalShortcuts {
 public:
  Result<void> register_shortcut(const shell::Shortcut& s, shell::ShortcutHandler h) override {
    // A refusal returns before the handler is stored, so a taken shortcut never shows up in
    // handlers.
    if (taken) return make_error("taken by another program");
    handlers[s.to_string()] = std::move(h);
    return {};
  }
  Result<void> unregister_shortcut(const shell::Shortcut& s) override {
    handlers.erase(s.to_string());
    return {};
  }
  bool is_registered(const shell::Shortcut& s) const override { return handlers.contains(s.to_string()); }
  void unregister_all() override { handlers.clear(); }

  bool taken = false;
  std::map<std::string, shell::ShortcutHandler> handlers;
};

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a Wayland desktop these variables would make every registration fail. Clearing them
    // before each test also drops the value that the Wayland test sets.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    app.manage(state);
    // The cast makes the managed type the interface and not FakeShortcuts, while the fixture keeps
    // its own pointer to the same object to look inside.
    app.manage(std::shared_ptr<shell::GlobalShortcuts>(shortcuts));
  }
  std::optional<std::string> hide_error() { return *state->hotkey_error.lock(); }
  std::optional<std::string> capture_error() { return *state->capture_hotkey_error.lock(); }

  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
};

TEST_F(Hotkeys, RegistersTheFixedShortcutsAndAPressFlipsHiddenOnce) {
  desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, true);
  desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, true);
  EXPECT_EQ(hide_error(), std::nullopt);
  ASSERT_TRUE(shortcuts->handlers.contains("Control+Alt+Shift+P"));
  EXPECT_TRUE(shortcuts->handlers.contains("Control+Alt+Shift+N"));
  // One event for each apply_hotkey call, successful or not; the next test counts on the same.
  EXPECT_EQ(app.events_named("run-state-changed").size(), 2u);

  auto& press = shortcuts->handlers["Control+Alt+Shift+P"];
  // The handler hears both the press and the release. Were both to flip hidden, it would be back
  // at false by the check below.
  press(desktop::default_hotkey(desktop::HotkeyKind::Hide), shell::KeyState::Pressed);
  press(desktop::default_hotkey(desktop::HotkeyKind::Hide), shell::KeyState::Released);
  EXPECT_TRUE(state->hidden);

  desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, false);
  EXPECT_FALSE(shortcuts->handlers.contains("Control+Alt+Shift+P"));
}

TEST_F(Hotkeys, ATakenShortcutLeavesItsSentenceAndTurningItOffClearsIt) {
  testing::LogCapture log;
  shortcuts->taken = true;
  desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, true);
  desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, true);
  EXPECT_EQ(hide_error(), "Another app is already using Ctrl+Alt+Shift+P.");
  EXPECT_EQ(capture_error(), "Another app is already using Ctrl+Alt+Shift+N.");
  EXPECT_THAT(log.lines(),
              ::testing::Contains("ERROR could not register the Capture hotkey: taken by another program"));
  // The payload carries the whole run state, so the last event is enough to see the Capture error.
  std::string last = app.events_named("run-state-changed").back().payload;
  EXPECT_NE(last.find(R"("captureHotkeyError":"Another app is already using Ctrl+Alt+Shift+N.")"), std::string::npos)
      << last;

  desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, false);
  EXPECT_EQ(capture_error(), std::nullopt);
  // Two failed registrations and the switching off make three events.
  EXPECT_EQ(app.events_named("run-state-changed").size(), 3u);
}

TEST_F(Hotkeys, UnderWaylandNothingIsRegistered) {
  // Only the session type is set here; that alone must be enough to stop the registration.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, true);
  EXPECT_EQ(hide_error(), "Global shortcuts don't work under Wayland.");
  EXPECT_TRUE(shortcuts->handlers.empty());
}

TEST(CrashReports, TheSwitchIsReadOnItsOwnAndADamagedFileTurnsThemOff) {
  TempHome home;
  const auto file = home.root() / "settings.json";
  struct Case {
    const char* text;  // nullptr: no file
    bool on;
  };
  // A missing file or a missing key means on. Whatever cannot be read with certainty means off: a
  // cut-off object, a key given twice even with the same value, a string in place of a boolean,
  // trailing content or an empty file.
  const Case cases[] = {
      {nullptr, true},
      {R"({"theme":"dark"})", true},
      {R"({"crashReports":true,"theme":"dark"})", true},
      {R"({"crashReports":false})", false},
      {R"({"crashReports":false)", false},
      {R"({"crashReports":true,"crashReports":true})", false},
      {R"({"crashReports":"yes"})", false},
      {"{} {}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    // Removing a file that does not exist is no error, so this also works on the first round and
    // keeps one case's file from reaching the next.
    std::filesystem::remove(file);
    if (c.text) write_file(file, c.text);
    EXPECT_EQ(crash::read_crash_reports_setting(file), c.on);
  }
}

// Brings out three pets, two of them with ids that cannot be used as they stand: such a pet gets a
// fresh id but keeps its other fields.
TEST(SavedPets, ComeOutInOrderWithSoundIdsAndThePagesHearOnceAtTheEnd) {
  TempHome home;
  FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  std::vector<Instance> saved(3);
  saved[0].id = "0000000a", saved[0].pet_key = "l_fox";
  saved[1].id = "0000000a", saved[1].pet_key = "l_owl", saved[1].x = 10.0, saved[1].y = 20.0;  // a repeated id
  saved[2].id = "pet-x:1", saved[2].pet_key = "l_cat", saved[2].scale = 1.5;                   // would misroute menus
  std::vector<std::chrono::milliseconds> pauses;
  // The wait is passed in as a function, so the test notes each pause and does not sleep.
  pets::bring_out_saved_pets(app, saved, [&](std::chrono::milliseconds d) { pauses.push_back(d); });

  ASSERT_EQ(app.drawn_created.size(), 3u);
  EXPECT_EQ(app.drawn_created[0].label, "pet-0000000a");
  EXPECT_TRUE(app.created.empty()) << "pets need no web view";
  // One pause of 150 ms for each pet, the last one included.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(150)));
  std::vector<Instance> out = snapshot_instances(*state);
  ASSERT_EQ(out.size(), 3u);
  for (const Instance& pet : out) {
    EXPECT_TRUE(pets::is_pet_id(pet.id)) << pet.id;
    // Fresh ids are not known in advance and the snapshot is sorted by id, so the pets are told
    // apart by pet_key.
    if (pet.pet_key == "l_owl") {
      EXPECT_NE(pet.id, "0000000a") << "the first pet keeps its window";
      EXPECT_EQ(pet.x, 10.0) << "a fresh id keeps the place";
    }
    if (pet.pet_key == "l_cat") {
      EXPECT_EQ(pet.scale, 1.5) << "and the size";
    }
  }
  auto changed = app.events_named("instances-changed");
  // Three pets but one event: it is sent after the last one and so holds the full list.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0].payload.find("\"l_cat\""), std::string::npos);
}

TEST(SavedPets, APetWhoseWindowCannotBeMadeIsLoggedAndLeftOut) {
  TempHome home;
  FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  app.create_error = "no display";
  testing::LogCapture log;
  pets::bring_out_saved_pets(app, {Instance{"0000000a", "l_fox"}}, [](std::chrono::milliseconds) {});
  EXPECT_THAT(log.lines(), ::testing::Contains("ERROR could not restore a pet: no display"));
  // The failed pet must not stay in the map, or it would count as being out without having a
  // window.
  EXPECT_TRUE(state->pet_windows.lock()->empty());
}

}  // namespace
}  // namespace tumbleden
