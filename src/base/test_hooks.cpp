/*
 * Maps a test hook to its environment variable and returns the value, with an empty one counted as
 * unset.
 */
#include "base/test_hooks.hpp"

#ifdef TUMBLEDEN_TEST_HOOKS
#include <cstdlib>

namespace tumbleden {

// The pointer leads into the process environment: the caller doesn't own it, and a later setenv
// may invalidate it.
const char* test_hook(TestHook hook) {
  const char* name = nullptr;
  switch (hook) {
    case TestHook::Sysroot:
      name = "TUMBLEDEN_TEST_SYSROOT";
      break;
    case TestHook::HttpsCa:
      name = "TUMBLEDEN_TEST_CA";
      break;
    case TestHook::HttpsConnectTo:
      name = "TUMBLEDEN_TEST_CONNECT_TO";
      break;
    case TestHook::UpdaterKey:
      name = "TUMBLEDEN_TEST_UPDATER_KEY";
      break;
    case TestHook::UsageEndpoint:
      name = "TUMBLEDEN_TEST_USAGE_ENDPOINT";
      break;
    case TestHook::UsageKey:
      name = "TUMBLEDEN_TEST_USAGE_KEY";
      break;
    case TestHook::PackageType:
      name = "TUMBLEDEN_TEST_PACKAGE_TYPE";
      break;
    case TestHook::Panic:
      name = "TUMBLEDEN_TEST_PANIC";
      break;
  }
  // getenv must not be given null, so a value outside the enum skips it.
  const char* value = name ? std::getenv(name) : nullptr;
  return value && *value ? value : nullptr;
}

}  // namespace tumbleden
#endif
