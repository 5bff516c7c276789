// The processor line of /proc/stat read twice, as the notch's heat reads it: any bytes give a
// reading or none, and the usage between two readings stays a share of the time that passed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sysmon/parse.hpp"
#include "sysmon/sampler.hpp"

using namespace tumbleden::sysmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two readings split at the first NUL, or the same text twice.
  const std::size_t cut = text.find('\0');
  const std::string_view first = text.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? text : text.substr(cut + 1);
  const std::optional<CpuTimes> a = cpu_times_of(first), b = cpu_times_of(second);
  if (!a || !b) return 0;
  const CpuSplit use = cpu_usage_between(*a, *b);
  if (!use.valid) return 0;
  if (!(use.user >= 0 && use.system >= 0 && use.user + use.system <= 100.01f)) __builtin_trap();
  return 0;
}
