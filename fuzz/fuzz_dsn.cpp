// A crash-report address from the environment: any bytes are refused or give a DSN whose parts are as
// the client sends them (a 32-hex key, a host without "/" or "@", digits as the project).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"
#include "updates/crash_client.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto dsn = crash::parse_dsn(bytes);
  if (!dsn) return 0;
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (dsn->key.size() != 32 || !std::all_of(dsn->key.begin(), dsn->key.end(), hex)) __builtin_trap();
  if (dsn->project.empty() || !std::all_of(dsn->project.begin(), dsn->project.end(), digit)) __builtin_trap();
  if (dsn->host.empty() || dsn->host.find_first_of("/@?# ") != std::string::npos) __builtin_trap();
  if (!bytes.starts_with("https://")) __builtin_trap();
  return 0;
}
