#pragma once
// Overrides that let tests point a subsystem at fake inputs. Each one is named once, here; the names
// are compiled only into builds configured with TUMBLEDEN_TEST_HOOKS (tests and scripts/run), so a
// release build holds none of them and no environment variable can redirect it.
#include "base/test_hooks_config.hpp"

namespace tumbleden {

enum class TestHook {
  // TUMBLEDEN_TEST_SYSROOT: a folder with proc/, sys/ and etc/ that the system monitor reads in
  // place of "/".
  Sysroot,
  // TUMBLEDEN_TEST_CA: a PEM file that the HTTPS client trusts in place of the system's anchors.
  HttpsCa,
  // TUMBLEDEN_TEST_CONNECT_TO: "HOST:PORT:ADDRESS:PORT" entries, comma-separated, that the HTTPS
  // client connects to in place of the hosts; any other host but loopback then fails at once.
  HttpsConnectTo,
  // TUMBLEDEN_TEST_UPDATER_KEY: base64 of a public key file that update signatures are checked
  // against in place of the build's key.
  UpdaterKey,
  // TUMBLEDEN_TEST_USAGE_ENDPOINT, TUMBLEDEN_TEST_USAGE_KEY: the usage-event service's address and
  // product key in place of the build's (empty in most builds, which then send nothing).
  UsageEndpoint,
  UsageKey,
  // TUMBLEDEN_TEST_PACKAGE_TYPE: "", "deb", "rpm" or "appimage" in place of the type the build was
  // packaged as.
  PackageType,
  // TUMBLEDEN_TEST_PANIC: a message the program panics with on a worker thread 3 s after the live
  // start.
  Panic,
};

#ifdef TUMBLEDEN_TEST_HOOKS
// The hook's value from the environment, or nullptr when it is unset or empty.
const char* test_hook(TestHook hook);
#else
constexpr const char* test_hook(TestHook) { return nullptr; }
#endif

}  // namespace tumbleden
