// A later launch reaches the running instance with its arguments and folder, and then ends.
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "support/log_capture.hpp"

namespace tumbleden::shell {
namespace {

constexpr const char* kId = "com.merrowgander.tumbleden";

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

TEST(SingleInstance, LaterLaunchIsHandedToTheRunningOne) {
  std::vector<Launch> launches;
  auto first = SingleInstance::start(kId, {"--autostart"}, [&](std::vector<std::string> args, std::string cwd) {
    launches.push_back({std::move(args), std::move(cwd)});
  });
  ASSERT_FALSE(first->handed_over());

  const std::string cwd = std::filesystem::current_path().string();
  const std::vector<std::string> sent = {"--notes", "cat.zip", "sub/../dog \xff.gif", "/abs/pet.json", "--x=rel", ""};
  const std::vector<std::string> expected = {"--notes",       cwd + "/cat.zip", cwd + "/sub/../dog \xff.gif",
                                             "/abs/pet.json", "--x=rel",        ""};
  // The later launch is another process in life; here it is another thread with its own connection,
  // while this thread runs the main loop the running instance answers on.
  std::atomic<bool> second_done = false;
  bool second_handed_over = false;
  std::thread second([&] {
    SingleInstance::Options options;
    options.bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto later = SingleInstance::start(
        kId, sent, [](auto, auto) { ADD_FAILURE() << "a later launch got a launch"; }, options);
    second_handed_over = later->handed_over();
    second_done = true;
  });
  bool arrived = testing::spin_until([&] { return second_done && !launches.empty(); });
  second.join();
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(second_handed_over);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args, expected);
  EXPECT_EQ(launches[0].cwd, cwd);
}

TEST(SingleInstance, RunsAloneWithoutSessionBus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tumbleden-bus", 1);
        testing::LogCapture log;
        auto only = SingleInstance::start(kId, {}, [](auto, auto) {});
        bool warned = !log.lines().empty() && log.lines()[0].rfind("WARN no session bus", 0) == 0;
        std::exit(!only->handed_over() && warned ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tumbleden::shell
