// A signature file against a fixed key and package: never a crash, never accepted (the fuzzer holds
// no secret key).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "updates/updater.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const UpdaterKey key = [] {
    if (sodium_init() < 0) __builtin_trap();
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    UpdaterKey k;
    crypto_sign_seed_keypair(k.key.data(), sk, seed);
    k.id.fill(0x42);
    return k;
  }();
  std::string_view minisig(reinterpret_cast<const char*>(data), size);
  if (verify_update_signature(key, "package", minisig, "9.9.9")) __builtin_trap();
  return 0;
}
