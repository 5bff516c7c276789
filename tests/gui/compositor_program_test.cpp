// The real program without a compositing manager: it warns in its log each time, tells the user
// once per installation and remembers that in run.json; a compositor that comes and goes adds a log
// line and no notice; a Wayland session is never warned about.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::TempHome;

constexpr const char* kWarning = "no compositing manager is running: pets can't be see-through";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A pet saved as out, so the program starts without its manager window.
void one_saved_pet(const TempHome& home) {
  testing::saved_fox_pets(home, R"([{"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500,
                                     "stay": false, "lane": "bottom"}])");
}

bool told_in_run_file(const TempHome& home) {
  return testing::read_file(home.data_dir() / "run.json").find("\"told_compositor\": true") != std::string::npos;
}

TEST(CompositorProgram, WarnsEveryTimeAndTellsTheUserOncePerInstallation) {
  TempHome home;
  one_saved_pet(home);
  testing::FakeNotificationServer notifications;
  {
    testing::Program p(home);
    ASSERT_TRUE(testing::spin_until([&] { return p.logged(kWarning) && !notifications.received.empty(); },
                                    std::chrono::seconds(30)))
        << p.log();
    EXPECT_NE(notifications.received[0].body.find("Pets need a compositor to be see-through"), std::string::npos);
    ASSERT_TRUE(testing::spin_until([&] { return told_in_run_file(home); }));

    // A compositor that starts and is stopped again: one more line in the log, no second notice.
    GPid xcompmgr = 0;
    char path[] = "/usr/bin/xcompmgr";
    char* argv[] = {path, nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &xcompmgr, nullptr));
    testing::spin_until([] { return false; }, std::chrono::milliseconds(1500));
    kill(xcompmgr, SIGTERM);
    waitpid(xcompmgr, nullptr, 0);
    EXPECT_TRUE(testing::spin_until([&] { return count(p.log(), kWarning) == 2; })) << p.log();
    testing::spin_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(notifications.received.size(), 1u);
    EXPECT_EQ(p.stop(), 0);
  }
  {
    testing::Program again(home);
    ASSERT_TRUE(testing::spin_until([&] { return again.logged(kWarning); }, std::chrono::seconds(30))) << again.log();
    testing::spin_until([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(notifications.received.size(), 1u) << "told once per installation";
    EXPECT_EQ(again.stop(), 0);
  }
}

TEST(CompositorProgram, AWaylandSessionIsNeverWarnedAbout) {
  TempHome home;
  one_saved_pet(home);
  testing::Program p(home, {}, {}, {{"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"}});
  ASSERT_TRUE(testing::eventually([&] { return p.logged("Tumbleden"); })) << p.log();
  // The pet comes out, so the live start has run by then.
  ASSERT_TRUE(testing::eventually([&] {
    return std::system("xdotool search --onlyvisible --name '^Tumbleden Pet$' >/dev/null 2>&1") == 0;
  })) << p.log();
  EXPECT_FALSE(p.logged(kWarning)) << p.log();
  EXPECT_FALSE(told_in_run_file(home));
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
