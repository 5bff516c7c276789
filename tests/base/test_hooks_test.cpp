#include "base/test_hooks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_sysroot.hpp"
#include "support/temp_home.hpp"
#include "sysmon/sampler.hpp"

namespace tumbleden {
namespace {

#ifdef TUMBLEDEN_TEST_HOOKS

TEST(TestHooks, TheSysrootVariableRedirectsTheMonitor) {
  testing::FakeSysroot tree;
  tree.put("proc/meminfo", "MemTotal: 1234 kB\n");
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  EXPECT_EQ(sysmon::sysroot_in_use().proc, tree.path() / "proc");
  EXPECT_EQ(sysmon::sysroot_in_use().etc, tree.path() / "etc");
  unsetenv("TUMBLEDEN_TEST_SYSROOT");
}

#else

// Configured as a release: the variable changes nothing and no hook's name is in the program.
TEST(TestHooks, AReleaseBuildNeitherReadsTheVariablesNorHoldsTheirNames) {
  testing::FakeSysroot tree;
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  EXPECT_EQ(test_hook(TestHook::Sysroot), nullptr);
  EXPECT_EQ(sysmon::sysroot_in_use().proc, "/proc");
  // The real machine is read: it has a processor and memory.
  EXPECT_TRUE(sysmon::read_cpu_times());
  unsetenv("TUMBLEDEN_TEST_SYSROOT");
  const std::string core = testing::read_file(TUMBLEDEN_CORE_ARCHIVE);
  ASSERT_FALSE(core.empty());
  EXPECT_EQ(core.find("TUMBLEDEN_TEST_"), std::string::npos);
}

#endif

}  // namespace
}  // namespace tumbleden
