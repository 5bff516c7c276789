#include "base/test_hooks.hpp"

#ifdef TUMBLEDEN_TEST_HOOKS
#include <cstdlib>

namespace tumbleden {

const char* test_hook(TestHook hook) {
  const char* name = nullptr;
  switch (hook) {
    case TestHook::Sysroot:
      name = "TUMBLEDEN_TEST_SYSROOT";
      break;
  }
  const char* value = name ? std::getenv(name) : nullptr;
  return value && *value ? value : nullptr;
}

}  // namespace tumbleden
#endif
