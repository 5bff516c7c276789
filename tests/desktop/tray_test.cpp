// The tray icon and its model: when the menu is built, what a failure leaves, the order of rebuilds
// that overlap, and the two entries other threads keep current.
#include "desktop/tray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "core/setup.hpp"
#include "core/state.hpp"
#include "desktop/menu_action.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_tray.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::FakeTrayIcon;
using testing::TempHome;

// Runs the tray against a fake icon that records the menus and texts it is given, so most tests
// change the shared state, call rebuild_tray_menu and count what arrived. A rebuild compares the
// new model with the stored one and hands over a menu only when they differ or the stored one was
// forgotten. The system line and the time rows instead change by id in the existing menu. For
// overlapping rebuilds, a second fixture queues the main-thread work so that a test can choose the
// order in which it runs.
void add_library_pet(AppState& state, const std::string& key, const std::string& name, const char* thumb = "") {
  library::LibraryEntry e;
  e.key = key;
  e.display_name = name;
  e.source = key.starts_with("z_") ? library::PetSource::Zarvo : library::PetSource::Library;
  e.thumb_path = thumb;
  // Assigning by key replaces an existing entry, which is how a test renames a pet or moves its
  // thumbnail.
  state.library.lock()->pets[key] = e;
}

class TrayTest : public ::testing::Test {
 protected:
  // State and updates are registered here, but each test creates the icon itself, so it can change
  // settings or the clock before the first menu is built.
  void SetUp() override {
    app.manage(state);
    app.manage(updates);
    made = testing::install_fake_tray(app);
  }
  // The outer pointer holds a slot for the icon; tests use this only after create_tray_icon has
  // succeeded.
  FakeTrayIcon& icon() { return **made; }
  // Counts the menus the icon accepted, the first included; refused ones show up only in
  // set_menu_calls.
  int builds() { return static_cast<int>(icon().menus().size()); }
  std::shared_ptr<Tray> tray() { return app.try_state<Tray>(); }

  // Declared before the state, whose paths are taken from it during construction.
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::shared_ptr<FakeTrayIcon*> made;
};

TEST_F(TrayTest, TheIconIsMadeWithItsImageTitleAndFirstMenu) {
  ASSERT_TRUE(create_tray_icon(app));
  const shell::TrayOptions& o = icon().options;
  EXPECT_EQ(o.id, "main");
  EXPECT_EQ(o.title, "Tumbleden");
  // A PNG begins with an eight-byte signature whose second byte is the letter P.
  ASSERT_GT(o.image.png.size(), 8u);
  EXPECT_EQ(o.image.png[1], 'P');
  EXPECT_EQ(o.image_folder, home.cache_dir() / "tray");
  ASSERT_FALSE(o.menu.items.empty());
  const shell::MenuItem& open = o.menu.items[o.menu.items.size() - 2];
  EXPECT_EQ(open.id, "app:open");
  ASSERT_TRUE(open.icon);
  EXPECT_EQ(open.icon->width, 32);
  EXPECT_EQ(builds(), 1);
  EXPECT_TRUE(tray_is_shown(app));
  // The answer follows the icon's present condition, not just the fact that it was created.
  icon().shown = false;
  EXPECT_FALSE(tray_is_shown(app));
}

TEST_F(TrayTest, EachChangeAloneRebuildsOnceAndNothingChangedNone) {
  ASSERT_TRUE(create_tray_icon(app));
  rebuild_tray_menu(app);
  rebuild_tray_menu(app);
  EXPECT_EQ(builds(), 1) << "nothing changed";

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The changes add up: none is undone, so each step differs from the model stored by the step
  // before in one respect.
  const Change changes[] = {
      {"a setting the menu does not show", [&] { state->settings.lock()->quest_volume = 12; }},
      {"paused", [&] { state->paused = true; }},
      {"hidden", [&] { state->hidden = true; }},
      {"a pet out",
       [&] {
         state->pet_windows.lock()->emplace("pet-0a0b0c0d", PetWindow{.instance = Instance{.id = "0a0b0c0d", .pet_key = "l_ash"}});
       }},
      {"the capture hotkey lost", [&] { *state->capture_hotkey_error.lock() = "taken"; }},
      {"the hide hotkey lost", [&] { *state->hotkey_error.lock() = "taken"; }},
      {"an update staged",
       [&] {
         *updates->staged.lock() = StagedUpdate{"0.8.0", "/u", "00"};
       }},
      {"Do-Not-Disturb on", [&] { state->dnd_until = buddy::read_buddy_clock().now_secs + 3600; }},
      {"a pet in the library", [&] { add_library_pet(*state, "l_ash", "Ash", "/c/ash/thumb.png"); }},
      {"its thumbnail moved", [&] { add_library_pet(*state, "l_ash", "Ash", "/c/ash2/thumb.png"); }},
      {"its name", [&] { add_library_pet(*state, "l_ash", "Ashley", "/c/ash2/thumb.png"); }},
      {"a drink today",
       [&] {
         // One guard covers both fields, and the day is set to the clock's current one so the
         // drink belongs to today.
         auto book = state->buddy.lock();
         book->drinks = {{1, 1, 250}};
         book->day = buddy::read_buddy_clock().day;
       }},
  };
  for (const Change& c : changes) {
    const int before = builds();
    c.make();
    rebuild_tray_menu(app);
    rebuild_tray_menu(app);
    // The first of the two calls hands over a menu and stores its model; the second finds that
    // model equal and does nothing.
    EXPECT_EQ(builds(), before + 1) << c.what;
  }
}

TEST_F(TrayTest, AClickRebuildsOnceEvenWithNothingChanged) {
  ASSERT_TRUE(create_tray_icon(app));
  // A click makes the tray forget its stored model, so the next rebuild goes through: one first
  // menu plus one makes 2.
  desktop::run_menu_action(app, "none");  // any id, even one that means nothing
  rebuild_tray_menu(app);
  rebuild_tray_menu(app);
  EXPECT_EQ(builds(), 2);
}

TEST_F(TrayTest, AFailedRebuildIsTriedAgainWithTheSameModel) {
  testing::LogCapture log;
  ASSERT_TRUE(create_tray_icon(app));
  icon().menu_error = "the entry \"Ash\" could not be made";
  state->paused = true;
  rebuild_tray_menu(app);
  rebuild_tray_menu(app);
  // A refused menu must not leave its model stored, or the second call would see no change and
  // never try again.
  EXPECT_EQ(icon().set_menu_calls(), 3) << "the first menu and two tries";
  EXPECT_THAT(log.lines(), ::testing::Contains("ERROR could not rebuild the tray menu: the entry \"Ash\" could not "
                                               "be made"));
  icon().menu_error.clear();
  rebuild_tray_menu(app);
  rebuild_tray_menu(app);
  // The first menu and one successful retry make 2; the last call finds the model stored at last.
  EXPECT_EQ(builds(), 2);
}

TEST_F(TrayTest, WithoutTheLibraryOrWithABadIconThereIsNoTrayAndRebuildsDoNothing) {
  struct Case {
    std::string error;
    const char* logged;
  } cases[] = {
      {std::string(shell::kTrayLibraryMissing),
       "ERROR could not add the tray icon (is libayatana-appindicator3 installed?)"},
      {"the tray image is not a valid PNG", "ERROR could not add the tray icon: the tray image is not a valid PNG"},
  };
  for (const Case& c : cases) {
    FakeApp other;
    other.manage(state);
    testing::install_fake_tray(other, c.error);
    // A fresh capture for each case lets the check demand exactly one line, so the missing library
    // must give the install hint alone.
    testing::LogCapture log;
    EXPECT_FALSE(create_tray_icon(other));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(c.logged));
    rebuild_tray_menu(other);
    EXPECT_FALSE(tray_is_shown(other));
    // Starts as true so that false proves the callback ran, and ran before the call returned, even
    // though there is no tray.
    bool settled = true;
    when_tray_settled(other, [&](bool shown) { settled = shown; });
    EXPECT_FALSE(settled);
  }
}

TEST_F(TrayTest, TheSystemLineReachesOnlyAMenuThatShowsIt) {
  {
    // The guard ends with this block, before create_tray_icon needs the same settings.
    auto s = state->settings.lock();
    s->sysmon.enabled = true;
    s->sysmon.tray_line = true;
  }
  ASSERT_TRUE(create_tray_icon(app));
  EXPECT_EQ(icon().menus().back().items[0].text, "System: measuring\u2026");
  // Reaches the row by its id without a new menu.
  set_tray_line(app, "CPU 3%");
  EXPECT_THAT(icon().texts(), ::testing::ElementsAre(std::pair<std::string, std::string>("app:system", "CPU 3%")));

  state->settings.lock()->sysmon.tray_line = false;
  rebuild_tray_menu(app);
  EXPECT_TRUE(tray()->line.text.empty()) << "switching the line off empties the slot";
  set_tray_line(app, "CPU 4%");
  EXPECT_EQ(icon().texts().size(), 1u) << "a line made later goes nowhere";

  state->settings.lock()->sysmon.tray_line = true;
  rebuild_tray_menu(app);
  // The 4% line was kept though no row showed it, so the new menu starts with it and not with the
  // placeholder.
  EXPECT_EQ(icon().menus().back().items[0].text, "CPU 4%") << "the last line is shown when it comes back";
}

TEST_F(TrayTest, TimeRowsChangeInPlaceOnlyWhenTheirTextDoes) {
  // The fake clock must be in place before the icon is created, or the first menu would show real
  // time.
  FakeClock clock;
  ScopedClock scoped(clock);
  ASSERT_TRUE(create_tray_icon(app));
  ASSERT_EQ(icon().menus().back().items[0].id, kTimeRowId);
  refresh_tray_time_rows(app);
  EXPECT_TRUE(icon().texts().empty()) << "the text shown is current";
  // Two hours are about 8% of a day, enough to change the day's text.
  clock.advance(std::chrono::hours(2));
  refresh_tray_time_rows(app);
  ASSERT_EQ(icon().texts().size(), 1u);
  EXPECT_EQ(icon().texts()[0].first, kTimeRowId);
  // The clock stands still between refreshes, so formatting again here gives the very text the row
  // should have received.
  EXPECT_EQ(icon().texts()[0].second, format_time_progress(WeekStart::System)[0].text);
  refresh_tray_time_rows(app);
  EXPECT_EQ(icon().texts().size(), 1u);
  EXPECT_EQ(builds(), 1) << "no rebuild for a new time";
}

// An app whose main thread is the test: tasks for it wait in a queue the test runs in any order.
class QueuedApp : public FakeApp {
 public:
  // Calls from the test's own thread run at once, since a queued task would wait for a test that
  // is itself busy in the call; other threads only add to the queue.
  bool run_on_main(std::function<void()> f) override {
    if (on_main_thread()) {
      f();
      return true;
    }
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(f));
    return true;
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  std::size_t waiting() {
    std::lock_guard lock(mu_);
    return tasks_.size();
  }
  void run_task(std::size_t i) {
    std::function<void()> f;
    {
      std::lock_guard lock(mu_);
      // The slot gets an empty task instead of being erased, so the other indexes stay valid. As a
      // result waiting() also counts tasks that have already run.
      f = std::move(tasks_[i]);
      tasks_[i] = [] {};
    }
    // Runs after the lock is released, so the task or another thread can use the queue meanwhile.
    f();
  }
  bool wait_for_tasks(std::size_t n) {
    // Polls up to 2000 times with a 1 ms pause, so a missing task fails the test after some
    // seconds instead of hanging it.
    for (int i = 0; i < 2000 && waiting() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return waiting() >= n;
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

class OverlappingRebuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(state);
    made = testing::install_fake_tray(app);
    // Runs on the main thread and so leaves the queue empty; the tests can count tasks from zero.
    ASSERT_TRUE(create_tray_icon(app));
  }
  TempHome home;
  QueuedApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  std::shared_ptr<FakeTrayIcon*> made;
};

TEST_F(OverlappingRebuilds, AnOlderMenuNeverReplacesANewerOne) {
  state->paused = true;
  std::thread older([&] { rebuild_tray_menu(app); });
  // Once its task is queued, the older rebuild has taken its model, with paused set but not
  // hidden. Setting hidden any earlier could put it in both models.
  ASSERT_TRUE(app.wait_for_tasks(1));
  state->hidden = true;
  std::thread newer([&] { rebuild_tray_menu(app); });
  ASSERT_TRUE(app.wait_for_tasks(2));
  app.run_task(1);  // the newer menu arrives first
  app.run_task(0);
  // Both tasks have run by now, so a rebuild that waits for its main-thread part can finish and be
  // joined.
  older.join();
  newer.join();
  auto menus = (*made)->menus();
  // One first menu and the newer one; the older task found itself overtaken.
  ASSERT_EQ(menus.size(), 2u) << "the older menu was not handed over";
  auto hide = std::find_if(menus.back().items.begin(), menus.back().items.end(),
                           [](const shell::MenuItem& m) { return m.id == "app:hide"; });
  ASSERT_NE(hide, menus.back().items.end());
  // Hidden was set only for the newer rebuild, so the check mark tells which menu is in place.
  EXPECT_TRUE(hide->checked);
  // Runs at once on this thread; had the older task stored its model, this would hand over a third
  // menu.
  rebuild_tray_menu(app);
  EXPECT_EQ((*made)->menus().size(), 2u) << "the model stored is the newer one";
}

TEST_F(OverlappingRebuilds, AClickDuringARebuildStillRebuildsAfterIt) {
  state->paused = true;
  std::thread rebuild([&] { rebuild_tray_menu(app); });
  ASSERT_TRUE(app.wait_for_tasks(1));
  // Comes while the rebuild's task is still queued, so that task must not store its model as
  // current when it runs later.
  forget_tray_model(app);  // what a click does first
  app.run_task(0);
  rebuild.join();
  rebuild_tray_menu(app);
  // The first menu, the queued one and one more make 3; the state did not change in between, so
  // the last comes from the forgetting alone.
  EXPECT_EQ((*made)->menus().size(), 3u);
}

}  // namespace
}  // namespace tumbleden
