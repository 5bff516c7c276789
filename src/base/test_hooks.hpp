#pragma once
// Overrides that let tests point a subsystem at fake inputs. Each one is named once, here; the names
// are compiled only into builds configured with TUMBLEDEN_TEST_HOOKS (tests and scripts/run), so a
// release build holds none of them and no environment variable can redirect it.
namespace tumbleden {

enum class TestHook {
  // TUMBLEDEN_TEST_SYSROOT: a folder with proc/, sys/ and etc/ that the system monitor reads in
  // place of "/".
  Sysroot,
};

#ifdef TUMBLEDEN_TEST_HOOKS
// The hook's value from the environment, or nullptr when it is unset or empty.
const char* test_hook(TestHook hook);
#else
constexpr const char* test_hook(TestHook) { return nullptr; }
#endif

}  // namespace tumbleden
