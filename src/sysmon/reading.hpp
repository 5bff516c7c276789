#pragma once
// One reading for the page: taken on a thread of its own on the shared sampler, waited for at most
// 10 s. The sampler's lock is only tried, so overlapping calls answer "no reading" at once.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "sysmon/sampler.hpp"

namespace tumbleden::sysmon {

using SamplerSlot = Guarded<std::optional<SysmonSampler>>;
using TakeReading = std::function<SysmonSample(SysmonSampler&, std::optional<ProcessKind>)>;

inline constexpr std::string_view kSysmonCommandTarget = "tumbleden_lib::commands::sysmon";
inline constexpr std::string_view kReadingFailed = "the system reading failed";
inline constexpr std::size_t kWorkerStack = 2 * 1024 * 1024;

// Where a reading happens. keep holds whatever owns the slot and the flag alive for the worker,
// which may outlive the call.
struct ReadingPlace {
  std::shared_ptr<void> keep;
  SamplerSlot* slot = nullptr;
  const std::atomic<bool>* monitor_on = nullptr;
  SysEnv* env = &real_sys_env();
  const SysRoot* root = &sysroot_in_use();
  TakeReading take = take_sysmon_sample;
};

// A record, none (no reading now), or the failure's text.
Result<std::optional<SysmonSample>> read_with_deadline(const ReadingPlace& place, std::optional<ProcessKind> kind);
// The page's answer: the record as JSON, null for no reading, or the failure's text.
Result<json::Json> sysmon_answer(const ReadingPlace& place, std::optional<ProcessKind> kind);

}  // namespace tumbleden::sysmon
