// A release document from the update host: any bytes are refused with a reason or give a release
// above the running version whose address is https and whose signature is text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/encoding.hpp"
#include "base/log.hpp"
#include "updates/updater.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const SemVer running = *parse_semver("1.0.0");
  static const std::vector<std::string> keys = platform_keys("x86_64", "deb");
  auto got = read_release_doc(bytes, running, keys);
  if (!got || !got->has_value()) return 0;
  const Release& r = **got;
  std::optional<SemVer> v = parse_semver(r.version);
  if (!v || compare_semver(*v, running) <= 0) __builtin_trap();
  if (!r.url.starts_with("https://") || !is_utf8(r.signature)) __builtin_trap();
  return 0;
}
