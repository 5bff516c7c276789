// A later launch reaches the running instance with its arguments and folder, and then ends.
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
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

// What a later launch found: handed over, or not taken.
struct Outcome {
  bool handed_over = false;
  bool not_taken = false;
};

// The later launch is another process in life; here it is another thread with its own connection,
// while this thread runs the main loop the running instance answers on.
Outcome launch_again(
    const std::vector<std::string>& args, const std::function<bool()>& also = [] { return true; }) {
  std::atomic<bool> done = false;
  Outcome outcome;
  std::thread later([&] {
    SingleInstance::Options options;
    options.bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto instance = SingleInstance::start(
        kId, args, [](auto, auto) { ADD_FAILURE() << "a later launch got a launch"; }, options);
    outcome = {instance->handed_over(), instance->not_taken()};
    done = true;
  });
  EXPECT_TRUE(testing::spin_until([&] { return done && also(); }));
  later.join();
  return outcome;
}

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
  Outcome second = launch_again(sent, [&] { return !launches.empty(); });
  EXPECT_TRUE(second.handed_over);
  EXPECT_FALSE(second.not_taken);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args, expected);
  EXPECT_EQ(launches[0].cwd, cwd);
}

// The running instance takes only its own user's launches, each with a bounded amount of work; a
// launch it refuses is told so, and ends (its caller tells the user).
TEST(SingleInstance, LaunchesItWillNotTake) {
  struct Case {
    const char* what;
    std::optional<unsigned> user;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"another user", getuid() + 1, {"--pets"}},
      {"too many arguments", std::nullopt, std::vector<std::string>(SingleInstance::kMaxArgs + 1, "--pets")},
      {"an argument too long", std::nullopt, {std::string(SingleInstance::kMaxArgBytes + 1, 'a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int launches = 0;
    SingleInstance::Options options;
    options.user = c.user;
    auto first = SingleInstance::start(
        kId, {}, [&](auto, auto) { ++launches; }, options);
    ASSERT_FALSE(first->handed_over());
    Outcome second = launch_again(c.args);
    EXPECT_FALSE(second.handed_over);
    EXPECT_TRUE(second.not_taken);
    testing::spin_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(launches, 0);
  }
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
