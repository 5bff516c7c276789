/*
 * Builds the process list of a sample. The sampler's table is refreshed, the entries of the
 * sampler's own user become rows, and a row stays if it ranks among the first 30 for at least one
 * key. The time since the previous refresh turns byte counters into rates, so it must be taken
 * before the timestamp is replaced.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "base/encoding.hpp"
#include "sysmon/sampler.hpp"

namespace tumbleden::sysmon {
namespace {

// The limit holds for each key, so five keys can keep up to 150 rows when no row ranks twice.
constexpr std::size_t kTopPerKey = 30;

double or_zero(const std::optional<float>& v) { return v ? static_cast<double>(*v) : 0.0; }
double or_zero(const std::optional<std::uint64_t>& v) { return v ? static_cast<double>(*v) : 0.0; }

using ProcessKey = double (*)(const ProcessRow&);
// The passes only add marks, so their order does not change the result. If kProcessKinds grows
// without a new key here, the last slot is a null pointer that build_process_list would call.
constexpr std::array<ProcessKey, kProcessKinds> kKeys = {process_key_cpu, process_key_memory, process_key_disk,
                                                         process_key_gpu, process_key_network};

// Descending in the floats' total order (a NaN above every number, as a key never is one).
bool key_greater(double a, double b) {
  // Negative values get all bits but the sign flipped, so that a larger magnitude sorts lower;
  // positive ones stay as they are. Plain > on doubles would break the sort's ordering rules if a
  // NaN appeared.
  auto bits = [](double d) {
    std::int64_t i;
    static_assert(sizeof i == sizeof d);
    __builtin_memcpy(&i, &d, sizeof i);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
  };
  return bits(a) > bits(b);
}

}  // namespace

double process_key_cpu(const ProcessRow& r) { return or_zero(r.cpu); }
double process_key_memory(const ProcessRow& r) { return or_zero(r.memory); }
// A missing half counts as 0, so a row with only one direction still ranks.
double process_key_disk(const ProcessRow& r) { return or_zero(r.disk_read) + or_zero(r.disk_write); }
double process_key_gpu(const ProcessRow& r) { return or_zero(r.gpu); }
double process_key_network(const ProcessRow& r) { return or_zero(r.net_in) + or_zero(r.net_out); }

// elapsed is the seconds between the last two refreshes. GPU and network fields are not filled
// here.
std::vector<ProcessRow> own_process_rows(const SysmonSampler& s, double elapsed) {
  std::vector<ProcessRow> rows;
  if (!s.own_uid) return rows;
  // Outside the rate window the disk fields are left unset instead of being given a rate.
  const bool rates = in_rate_window(elapsed);
  // The table is keyed by pid already, so each process id occurs once.
  for (const auto& [pid, e] : s.reader.processes) {
    if (e.uid != s.own_uid) continue;
    ProcessRow r;
    r.pid = pid;
    r.name = lossy_utf8(e.name);
    r.cpu = std::isfinite(e.cpu) ? e.cpu : 0.0f;
    r.memory = e.rss_bytes;
    if (rates) {
      // A counter that went back gives 0; the unsigned difference would wrap to a huge rate.
      r.disk_read = rate_of(e.read_now > e.read_prev ? e.read_now - e.read_prev : 0, elapsed);
      r.disk_write = rate_of(e.write_now > e.write_prev ? e.write_now - e.write_prev : 0, elapsed);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

ProcessList build_process_list(SysmonSampler& s, MonoTime now) {
  // Must read the old process_refresh_at before it is overwritten below.
  const double elapsed = seconds_between(s.process_refresh_at, now);
  s.reader.refresh_processes(now);
  s.process_refresh_at = now;
  std::vector<ProcessRow> rows = own_process_rows(s, elapsed);

  std::vector<char> marked(rows.size(), 0);
  std::vector<std::size_t> order(rows.size());
  std::vector<double> keys(rows.size());
  for (ProcessKey key : kKeys) {
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = key(rows[i]);
    // Starts each pass from table order again, so ties do not depend on the previous key's sort.
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t top = std::min(kTopPerKey, order.size());
    // Only the first 30 are looked at; a stable order among equal keys keeps the table's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key_greater(keys[a], keys[b]); });
    // A key of 0 earns no mark: if three processes use the disk, that pass marks three rows, not
    // 30.
    for (std::size_t i = 0; i < top; ++i)
      if (keys[order[i]] > 0) marked[order[i]] = 1;
  }
  ProcessList list;
  // The kept rows come out in table order, not ranked.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (marked[i]) list.list.push_back(std::move(rows[i]));
  // Counts the whole table, other users' processes included.
  list.total = static_cast<std::uint32_t>(s.reader.processes.size());
  return list;
}

}  // namespace tumbleden::sysmon
