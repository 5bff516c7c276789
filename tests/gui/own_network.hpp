#pragma once
// Running a test again in a user and network namespace of its own that holds loopback alone, so
// the program it starts can reach nothing but the local servers.
#include <net/if.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tumbleden::testing {

// Set in the copy of the test that runs inside the namespace.
inline constexpr const char* kInside = "TUMBLEDEN_TESTS_OWN_NETWORK";

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the current test again in a user and network namespace of its own with loopback up. Answers
// false (and why) when this machine gives no such namespace.
inline bool rerun_in_own_network(std::string& why) {
  if (std::system("unshare -rn ip link set lo up >/dev/null 2>&1") != 0) {
    why = "this machine gives no network namespace (unshare -rn with ip link set lo up fails)";
    return false;
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = fmt::format("{}.{}", test->test_suite_name(), test->name());
  const std::string cmd = fmt::format("{}=1 unshare -rn sh -c 'ip link set lo up && exec \"$0\" --gtest_filter=\"$1\"' {} {} 2>&1",
                                      kInside, quoted(std::filesystem::read_symlink("/proc/self/exe")), quoted(name));
  FILE* child = popen(cmd.c_str(), "r");
  if (!child) {
    ADD_FAILURE() << "could not start " << cmd;
    return true;
  }
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, child)) out.append(buf, n);
  const int status = pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  return true;
}

// The network interfaces this process can use.
inline std::set<std::string> interfaces() {
  std::set<std::string> out;
  if (struct if_nameindex* all = if_nameindex()) {
    for (struct if_nameindex* i = all; i->if_index != 0; ++i) out.insert(i->if_name);
    if_freenameindex(all);
  }
  return out;
}

// True in the copy that runs inside the namespace, which holds loopback alone. Otherwise runs that
// copy, or skips the test where the machine gives no namespace, and answers false: the caller returns.
inline bool in_own_network() {
  if (std::getenv(kInside)) {
    EXPECT_EQ(interfaces(), std::set<std::string>{"lo"});
    return interfaces() == std::set<std::string>{"lo"};
  }
  std::string why;
  if (!rerun_in_own_network(why)) [&] { GTEST_SKIP() << why; }();
  return false;
}

}  // namespace tumbleden::testing
