/*
 * Builds one machine reading from the text files under proc and sys. Most figures there are
 * running counters, so a rate or a percentage is the growth between two reads, and SysmonSampler
 * carries the earlier read, with its time, from one call to the next. create_sysmon_sampler must
 * run first: it takes the first baselines and pauses so that they have some age.
 * take_sysmon_sample then renews baselines that are too old, waits if it must, measures against
 * them, leaves the new counters as the next baselines and keeps the finished reading for quick
 * repeat calls.
 */
#include "sysmon/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "sysmon/power.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// These spans depend on each other. kPause is no shorter than kCpuRefresh, so a CPU baseline
// restarted just before a pause is due again after it, and it exceeds the 0.2 second floor of
// in_rate_window, so rates exist right after a restart. kStale equals that window's 30 second
// ceiling.
constexpr auto kCpuRefresh = 250ms;
constexpr auto kPause = 250ms;
constexpr auto kStale = 30s;
constexpr auto kReuse = 500ms;

// A small attribute, trimmed; none when missing or empty.
std::optional<std::string> attr(const fs::path& path) {
  std::optional<std::string> text = read_bounded(path, kAttrLimit);
  if (!text) return std::nullopt;
  std::string_view t = trim_ascii(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// A missing, empty or unparsable counter file reads as 0, so one absent file does not stop the
// refresh of the other interfaces.
std::uint64_t counter(const fs::path& path) {
  std::optional<std::string> text = attr(path);
  return text ? parse_u64(*text).value_or(0) : 0;
}

// Entries of a folder by name; empty when it cannot be listed.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error_code forms do not throw. If listing fails part way, the loop ends and the entries
  // found so far are still returned.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    out.push_back(it->path());
  // Directory order is unspecified, so sorting keeps sensors and interfaces in the same order from
  // one run to the next.
  std::sort(out.begin(), out.end());
  return out;
}

// Picks the process folders out of proc. The empty string is refused explicitly because all_of is
// true for an empty range.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> text_or_none(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return lossy_utf8(*raw);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The counters and their time must move together: network_reading divides growth by the time since
// network_refresh_at.
void refresh_networks_at(SysmonSampler& s, MonoTime now) {
  s.reader.refresh_networks();
  s.network_refresh_at = now;
}

void refresh_processes_at(SysmonSampler& s, MonoTime now) {
  s.reader.refresh_processes(now);
  s.process_refresh_at = now;
}

NetworkReading network_reading(SysmonSampler& s, MonoTime now) {
  // The age must be taken first, because the refresh on the next line overwrites
  // network_refresh_at with now and would make it zero.
  const double elapsed = seconds_between(s.network_refresh_at, now);
  refresh_networks_at(s, now);
  NetworkReading n;
  std::uint64_t rx = 0, tx = 0, rxp = 0, txp = 0;
  // A counter that went backwards, as after an interface reset, counts as no growth instead of
  // wrapping to a huge unsigned number.
  auto grow = [](std::uint64_t now_v, std::uint64_t prev_v) { return now_v > prev_v ? now_v - prev_v : 0; };
  const auto add = add_sat;
  // Points into the reader's map, which stays valid because nothing changes the map between the
  // refresh above and the end of this function.
  const std::pair<const std::string, NetEntry>* chosen = nullptr;
  std::uint64_t chosen_bytes = 0;
  std::uint32_t chosen_ip = 0;
  for (const auto& entry : s.reader.networks) {
    const auto& [name, e] = entry;
    if (!is_physical_interface(name)) continue;
    n.rx_total = add(n.rx_total, e.now.rx_bytes);
    n.tx_total = add(n.tx_total, e.now.tx_bytes);
    rx = add(rx, grow(e.now.rx_bytes, e.prev.rx_bytes));
    tx = add(tx, grow(e.now.tx_bytes, e.prev.tx_bytes));
    rxp = add(rxp, grow(e.now.rx_packets, e.prev.rx_packets));
    txp = add(txp, grow(e.now.tx_packets, e.prev.tx_packets));
    // The traffic has been added by now, so the skips from here on only keep an interface from
    // being the one shown. Of those left, the one with the most total bytes wins.
    if (e.ipv4.empty()) continue;
    const std::uint32_t ip = e.ipv4.front();
    if (ip == 0 || (ip >> 16) == 0xA9FE || (ip >> 24) == 127) continue;
    const std::uint64_t bytes = add(e.now.rx_bytes, e.now.tx_bytes);
    // The map is in name order, so on a tie the first (smaller) name stays.
    if (!chosen || bytes > chosen_bytes) {
      chosen = &entry;
      chosen_bytes = bytes;
      chosen_ip = ip;
    }
  }
  // Outside the window the rates stay absent, which differs from a rate of 0; the totals are
  // filled in either way.
  if (in_rate_window(elapsed)) {
    n.rx_rate = rate_of(rx, elapsed);
    n.tx_rate = rate_of(tx, elapsed);
    n.packets_in = static_cast<float>(rate_of(rxp, elapsed));
    n.packets_out = static_cast<float>(rate_of(txp, elapsed));
  }
  if (chosen) {
    n.interface = lossy_utf8(chosen->first);
    n.ipv4 = fmt::format("{}.{}.{}.{}", chosen_ip >> 24, (chosen_ip >> 16) & 255, (chosen_ip >> 8) & 255, chosen_ip & 255);
  }
  return n;
}

// Fills the totals from the current counters and the rates from their growth since disk_baseline.
// The first call after a failed read has no baseline and so gives totals without rates.
void disk_reading(SysmonSampler& s, MonoTime now, DiskReading& d) {
  std::optional<DiskCounters> current = read_disk_counters(s.root());
  if (current) {
    d.read_total = current->read_bytes;
    d.write_total = current->written_bytes;
  }
  if (current && s.disk_baseline) {
    const double elapsed = seconds_between(s.disk_baseline->first, now);
    const DiskCounters& before = s.disk_baseline->second;
    if (in_rate_window(elapsed)) {
      auto rate = [&](std::uint64_t a, std::uint64_t b) -> std::optional<std::uint64_t> {
        if (a < b) return std::nullopt;  // a disk went away
        return rate_of(a - b, elapsed);
      };
      d.read_rate = rate(current->read_bytes, before.read_bytes);
      d.write_rate = rate(current->written_bytes, before.written_bytes);
      if (auto r = rate(current->reads, before.reads)) d.reads_per_sec = static_cast<float>(*r);
      if (auto w = rate(current->writes, before.writes)) d.writes_per_sec = static_cast<float>(*w);
    }
  }
  // Runs after the rates, since before refers into the baseline replaced here. A failed read
  // clears it, so a later rate does not span the gap.
  if (current) s.disk_baseline = std::make_pair(now, *current);
  else s.disk_baseline.reset();
}

// Gives the mean, the highest value and the count; an empty group yields none, which also avoids
// dividing by zero. For 40, 50 and 60 the result is 50, 60 and 3.
std::optional<TempGroup> group_of(const std::vector<float>& temps) {
  if (temps.empty()) return std::nullopt;
  float sum = 0;
  for (float t : temps) sum += t;
  return TempGroup{sum / static_cast<float>(temps.size()), *std::max_element(temps.begin(), temps.end()),
                   static_cast<std::uint32_t>(temps.size())};
}

}  // namespace

// Turns the text of proc's stat file into busy percentages against the previous call. Without an
// earlier total, or with empty text after a failed read, the overall usage is 0.
void SystemReader::refresh_cpu(std::string_view stat_text) {
  StatCpus cpus = stat_cpus_of(stat_text);
  usage = all_prev && cpus.all ? busy_percent(*all_prev, *cpus.all) : 0;
  all_prev = cpus.all;
  core_usage.assign(cpus.each.size(), 0.0f);
  // Cores are matched by position, so when their number changes the old values cannot be paired
  // and each core reads 0 for this round.
  if (each_prev.size() == cpus.each.size())
    for (std::size_t i = 0; i < cpus.each.size(); ++i) core_usage[i] = busy_percent(each_prev[i], cpus.each[i]);
  each_prev = std::move(cpus.each);
}

void SystemReader::refresh_memory() {
  std::optional<std::string> text = read_bounded(root.proc / "meminfo", kTableLimit);
  memory = memory_figures(text ? meminfo_of(*text) : MemInfo{});
}

// Builds a fresh table from the process folders, borrowing baselines from the old one, and swaps
// it in at the end. Processes that have exited drop out because they are not carried over.
void SystemReader::refresh_processes(MonoTime now) {
  const double elapsed = processes_at ? seconds_between(*processes_at, now) : 0;
  const double ticks_per_second = static_cast<double>(env->clock_ticks_per_second());
  const std::uint64_t page = env->page_size();
  std::map<std::uint32_t, ProcEntry> next;
  std::error_code ec;
  for (fs::directory_iterator it(root.proc, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!all_digits(name)) continue;
    const std::optional<std::uint64_t> pid = parse_u64(name);
    // A name made of digits can still be too large for a 32-bit pid, so the cast below relies on
    // this check.
    if (!pid || *pid > UINT32_MAX) continue;
    const fs::path folder = it->path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) continue;  // gone
    const auto old = processes.find(static_cast<std::uint32_t>(*pid));
    ProcEntry e;
    e.owner = st.st_uid;
    // The status file is the dearest of a process's files: read it for a process not seen before,
    // or whose folder changed hands, and keep its user id otherwise.
    if (old != processes.end() && old->second.owner == e.owner) {
      e.uid = old->second.uid;
      e.name = old->second.name;
    } else {
      std::optional<std::string> status_text = read_bounded(folder / "status", kProcFileLimit);
      if (!status_text) continue;  // gone, or not a process
      PidStatus status = pid_status_of(*status_text);
      e.name = std::move(status.name);
      e.uid = status.uid;
    }
    // With detail_uid set, other users' processes keep only their name and ids, which saves
    // reading stat and io for each of them.
    if (!detail_uid || e.uid == detail_uid) {
      std::optional<std::string> stat_text = read_bounded(folder / "stat", kProcFileLimit);
      std::optional<PidStat> stat = stat_text ? pid_stat_of(*stat_text) : std::nullopt;
      if (!stat) continue;  // vanished between the two reads
      // The name from stat replaces the one carried over, so a process that renamed itself or ran
      // another program is shown under its current name.
      e.name = std::move(stat->comm);
      e.rss_bytes = mul_sat(stat->rss_pages, page);
      e.ticks = stat->utime + stat->stime;
      e.start_ticks = stat->start_ticks;
      // Only the same process (not a new one under a reused pid) has a baseline.
      const ProcEntry* before =
          old != processes.end() && old->second.start_ticks == e.start_ticks ? &old->second : nullptr;
      // Processor seconds used per second of wall time, as a percentage of one core, so a process
      // with several busy threads can pass 100. With 100 ticks per second, 50 more ticks over 2
      // seconds give 0.5 / 2 * 100 = 25.
      if (before && elapsed > 0 && e.ticks >= before->ticks)
        e.cpu = static_cast<float>(static_cast<double>(e.ticks - before->ticks) / ticks_per_second / elapsed * 100.0);
      std::optional<std::string> io_text = read_bounded(folder / "io", kProcFileLimit);
      PidIo io = io_text ? pid_io_of(*io_text) : PidIo{};
      e.read_now = io.read_bytes.value_or(0);
      e.write_now = io.write_bytes.value_or(0);
      // A process seen for the first time starts from its own counters: no traffic yet.
      e.read_prev = before ? before->read_now : e.read_now;
      e.write_prev = before ? before->write_now : e.write_now;
    }
    next.emplace(static_cast<std::uint32_t>(*pid), std::move(e));
  }
  // The old table must live until here because the loop looks up baselines in it. processes_at
  // moves along with it and is the start of the next elapsed time.
  processes = std::move(next);
  processes_at = now;
}

void SystemReader::refresh_networks() {
  std::map<std::string, std::vector<std::uint32_t>> addresses;
  for (InterfaceAddress& a : env->ipv4_addresses()) addresses[a.name].push_back(a.ipv4);
  std::map<std::string, NetEntry> next;
  for (const fs::path& folder : entries_of(root.sys / "class" / "net")) {
    std::string name = folder.filename().native();
    NetEntry e;
    if (auto it = addresses.find(name); it != addresses.end()) e.ipv4 = it->second;
    // Only physical interfaces count, so only theirs are read.
    if (is_physical_interface(name)) {
      const fs::path st = folder / "statistics";
      e.now = {counter(st / "rx_bytes"), counter(st / "tx_bytes"), counter(st / "rx_packets"), counter(st / "tx_packets")};
    }
    auto old = networks.find(name);
    // An interface seen for the first time is its own baseline, so bytes it carried earlier do not
    // show up as a burst.
    e.prev = old != networks.end() ? old->second.now : e.now;
    next.emplace(std::move(name), std::move(e));
  }
  networks = std::move(next);
}

// Lists each temperature input with a label put together from the chip, sensor and device names.
// read_sensor_temps later classifies by that label alone, so changing its wording can move a
// sensor to another group or drop it.
std::vector<Component> SystemReader::list_components() const {
  std::vector<Component> out;
  for (const fs::path& chip : entries_of(root.sys / "class" / "hwmon")) {
    const std::string chip_name = attr(chip / "name").value_or("");
    const std::optional<std::string> model = attr(chip / "device" / "model");
    std::vector<std::pair<std::uint64_t, fs::path>> inputs;
    for (const fs::path& file : entries_of(chip)) {
      const std::string f = file.filename().native();
      // "temp" and "_input" take 10 characters, so a longer name leaves at least one for the
      // number. For temp12_input the size is 12 and substr(4, 2) gives "12".
      if (f.size() <= 10 || f.compare(0, 4, "temp") != 0 || f.compare(f.size() - 6, 6, "_input") != 0) continue;
      if (auto n = parse_u64(std::string_view(f).substr(4, f.size() - 10))) inputs.emplace_back(*n, file);
    }
    // Sorts by number, because the listing's name order would put temp10 before temp2.
    std::sort(inputs.begin(), inputs.end());
    for (const auto& [n, input] : inputs) {
      const std::optional<std::string> label = attr(chip / fmt::format("temp{}_label", n));
      std::string text;
      if (label && model) text = fmt::format("{} {} {}", chip_name, *label, *model);
      else if (label) text = fmt::format("{} {}", chip_name, *label);
      else if (model) text = fmt::format("{} {}", chip_name, *model);
      else text = fmt::format("{} {}{}", chip_name, "temp", n);
      out.push_back({lossy_utf8(text), input});
    }
  }
  // Thermal zones are a fallback, used only when hwmon gave no inputs; listing both could report
  // one sensor twice.
  if (!out.empty()) return out;
  for (const fs::path& zone : entries_of(root.sys / "class" / "thermal")) {
    if (zone.filename().native().rfind("thermal_zone", 0) != 0) continue;
    out.push_back({lossy_utf8(attr(zone / "type").value_or("")), zone / "temp"});
  }
  return out;
}

// Takes the first baselines and the facts that later readings copy unchanged, such as the chip and
// system names. The env is kept by pointer, so it must outlive the sampler.
SysmonSampler create_sysmon_sampler(SysEnv& env, const SysRoot& root) {
  SysmonSampler s;
  s.reader.root = root;
  s.reader.env = &env;
  const MonoTime start = env.now();
  std::optional<std::string> stat = read_bounded(root.proc / "stat", kTableLimit);
  s.reader.refresh_cpu(stat ? *stat : std::string());
  s.reader.refresh_memory();
  s.reader.refresh_processes(start);

  const std::optional<std::string> cpuinfo = read_bounded(root.proc / "cpuinfo", kTableLimit);
  const CpuInfo info = cpuinfo ? cpuinfo_of(*cpuinfo) : CpuInfo{};
  s.overview.chip = text_or_none(info.brand);
  const std::optional<std::string> os_text = read_bounded(root.etc / "os-release", kProcFileLimit);
  const OsRelease os = os_text ? os_release_of(*os_text) : OsRelease{};
  s.overview.os_name = text_or_none(os.name);
  s.overview.os_version = text_or_none(os.version);
  s.overview.physical_cores = info.physical_cores;
  s.overview.memory_bytes = s.reader.memory.total;

  s.components = s.reader.list_components();
  s.reader.refresh_networks();
  const MonoTime t = env.now();
  if (std::optional<DiskCounters> disks = read_disk_counters(root)) s.disk_baseline = std::make_pair(t, *disks);
  // Parsed from the same text as refresh_cpu above, so the core figures and the user and system
  // split start from one moment.
  s.prev_cpu = stat ? cpu_times_of(*stat) : std::nullopt;
  // The user is found by looking up this program's own pid in the first process pass, so that pass
  // has to come earlier. Later passes then read details for this user's processes.
  if (auto own = s.reader.processes.find(env.own_pid()); own != s.reader.processes.end()) s.own_uid = own->second.uid;
  s.reader.detail_uid = s.own_uid;
  // Gives the baselines 250 ms of age. The times set below use t, taken before the pause, so a
  // reading taken at once already has a usable span.
  env.sleep(kPause);
  s.last_cpu_at = s.process_refresh_at = s.network_refresh_at = t;
  return s;
}

// Reads stat once and feeds both the usage figures and the user and system split. A failed read
// leaves prev_cpu empty, so the next call has no split either and starts over.
void refresh_sysmon_cpu(SysmonSampler& s, MonoTime now) {
  std::optional<std::string> stat = read_bounded(s.root().proc / "stat", kTableLimit);
  s.reader.refresh_cpu(stat ? *stat : std::string());
  std::optional<CpuTimes> next = stat ? cpu_times_of(*stat) : std::nullopt;
  s.cpu_split = s.prev_cpu && next ? cpu_usage_between(*s.prev_cpu, *next) : CpuSplit{};
  s.prev_cpu = next;
  s.last_cpu_at = now;
}

std::optional<CpuTimes> read_cpu_times(const SysRoot& root) {
  std::optional<std::string> stat = read_bounded(root.proc / "stat", kTableLimit);
  return stat ? cpu_times_of(*stat) : std::nullopt;
}

CpuSplit cpu_usage_between(const CpuTimes& a, const CpuTimes& b) {
  // If any of the three counters went backwards the difference means nothing, so the empty split
  // is returned.
  if (b.user < a.user || b.system < a.system || b.idle < a.idle) return {};
  const std::uint64_t du = b.user - a.user, ds = b.system - a.system, di = b.idle - a.idle;
  // In 128 bits, so that huge counters neither wrap nor lose the integer numerator.
  const unsigned __int128 total = static_cast<unsigned __int128>(du) + ds + di;
  if (total == 0) return {};
  const float t = static_cast<float>(total);
  // The shares are of user, system and idle growth together: growths of 30, 10 and 60 total 100
  // and give 30 and 10 percent.
  return CpuSplit{true, static_cast<float>(static_cast<unsigned __int128>(du) * 100) / t,
                  static_cast<float>(static_cast<unsigned __int128>(ds) * 100) / t};
}

std::optional<DiskCounters> read_disk_counters(const SysRoot& root) {
  std::optional<std::string> text = read_bounded(root.proc / "diskstats", kTableLimit);
  if (!text) return std::nullopt;
  DiskCounters sum;
  bool any = false;
  auto add = [](std::uint64_t& a, std::uint64_t b) { a = add_sat(a, b); };
  // The kernel counts diskstats sectors in units of 512 bytes whatever the drive's own sector
  // size.
  auto bytes = [](std::uint64_t sectors) { return mul_sat(sectors, 512); };
  for (const DiskLine& line : diskstats_of(*text)) {
    // A device name is one path component, never a way out of /sys/block.
    if (line.name.find('/') != std::string::npos || line.name == "." || line.name == "..") continue;
    std::error_code ec;
    // Partitions have no entry directly under block, and virtual devices such as loop have no
    // device link. Skipping both keeps the same transfer from being counted twice.
    if (!fs::exists(root.sys / "block" / line.name / "device", ec)) continue;
    any = true;
    add(sum.reads, line.reads);
    add(sum.read_bytes, bytes(line.sectors_read));
    add(sum.writes, line.writes);
    add(sum.written_bytes, bytes(line.sectors_written));
  }
  // No matching device gives none, so callers can tell it from a disk that has counters at 0.
  if (!any) return std::nullopt;
  return sum;
}

TempReading read_sensor_temps(const std::vector<Component>& components) {
  struct Classified {
    SensorGroup group;
    std::string label;
    float celsius;
  };
  std::vector<Classified> kept;
  for (const Component& c : components) {
    std::optional<std::string> text = read_bounded(c.input, kAttrLimit);
    std::optional<float> celsius = text ? millidegrees_of(*text) : std::nullopt;
    // Readings that are not finite or lie outside 5 to 130 degrees are dropped as implausible, so
    // an idle sensor reporting 0 does not pull an average down.
    if (!celsius || !std::isfinite(*celsius) || *celsius < 5.0f || *celsius > 130.0f) continue;
    std::optional<SensorGroup> group = classify_sensor(c.label);
    if (!group) continue;
    kept.push_back({*group, c.label, *celsius});
  }
  // Hottest first, with equal temperatures in label order. The front() calls below rely on this to
  // give the highest value of a group and of the whole list.
  std::stable_sort(kept.begin(), kept.end(), [](const Classified& a, const Classified& b) {
    if (a.celsius != b.celsius) return a.celsius > b.celsius;
    return a.label < b.label;
  });
  TempReading t;
  // Indexed by the numeric value of SensorGroup, so each of its values must stay below 7; adding a
  // group may mean enlarging this.
  std::vector<float> by_group[7];
  for (const Classified& c : kept) by_group[static_cast<int>(c.group)].push_back(c.celsius);
  t.chip = group_of(by_group[static_cast<int>(SensorGroup::Chip)]);
  t.cpu = group_of(by_group[static_cast<int>(SensorGroup::Cpu)]);
  t.gpu = group_of(by_group[static_cast<int>(SensorGroup::Gpu)]);
  t.board = group_of(by_group[static_cast<int>(SensorGroup::Board)]);
  if (auto& ssd = by_group[static_cast<int>(SensorGroup::Ssd)]; !ssd.empty()) t.ssd = ssd.front();
  if (auto& bat = by_group[static_cast<int>(SensorGroup::Battery)]; !bat.empty()) t.battery = bat.front();
  // Must come before the next loop, which moves the labels out of kept.
  if (!kept.empty()) t.hottest = SensorReading{kept.front().label, kept.front().celsius};
  for (Classified& c : kept) t.sensors.push_back({std::move(c.label), c.celsius});
  return t;
}

// Restarts each baseline that is 30 seconds old or more and returns whether any was restarted,
// which tells the caller to pause before measuring. Process baselines are left alone unless a list
// is wanted, since reading them is costly.
bool refresh_stale_baselines(SysmonSampler& s, MonoTime now, bool with_processes) {
  bool restarted = false;
  if (now - s.last_cpu_at >= kStale) {
    refresh_sysmon_cpu(s, now);
    restarted = true;
  }
  if (with_processes && now - s.process_refresh_at >= kStale) {
    refresh_processes_at(s, now);
    restarted = true;
  }
  if (now - s.network_refresh_at >= kStale) {
    refresh_networks_at(s, now);
    restarted = true;
  }
  // A missing disk baseline counts as stale. If the counters still cannot be read, restarted is
  // left as it was, so a machine without disks does not cause a pause on every reading.
  if (!s.disk_baseline || now - s.disk_baseline->first >= kStale) {
    std::optional<DiskCounters> counters = read_disk_counters(s.root());
    if (counters) {
      s.disk_baseline = std::make_pair(now, *counters);
      restarted = true;
    } else {
      s.disk_baseline.reset();
    }
  }
  return restarted;
}

// Goes by name prefix: enp3s0, eth0, wlan0 and wwan0 pass, while lo, docker0 and veth1 do not.
bool is_physical_interface(std::string_view name) {
  for (std::string_view prefix : {"en", "eth", "wl", "ww"})
    if (name.substr(0, prefix.size()) == prefix) return true;
  return false;
}

// Growth per second, rounded: 1500 over 0.5 seconds is 3000. The negated comparisons also catch
// NaN.
std::uint64_t rate_of(std::uint64_t growth, double elapsed) {
  if (!(elapsed > 0)) return 0;
  const double r = std::round(static_cast<double>(growth) / elapsed);
  if (!(r > 0)) return 0;
  // The constant is 2 to the 64th. Converting a double that large to a 64-bit integer is
  // undefined, so it is capped first.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

// Below 0.2 seconds small jitter would dominate a rate, and above 30 an average no longer tells
// the current speed. Both ends are included.
bool in_rate_window(double elapsed) { return elapsed >= 0.2 && elapsed <= 30.0; }

SysmonSample take_sysmon_sample(SysmonSampler& s, std::optional<ProcessKind> kind) {
  SysEnv& env = s.env();
  MonoTime now = env.now();
  bool restarted;
  if (s.last_reading && now - s.last_reading_at < kReuse) {
    // Within 500 ms a caller that wants no list gets the last reading as it is, even if it carries
    // one. Asking for a different kind falls through to a new reading.
    if (!kind || kind == s.last_reading_kind) return *s.last_reading;
    restarted = refresh_stale_baselines(s, now, true);
  } else {
    restarted = refresh_stale_baselines(s, now, kind.has_value());
  }
  // CPU shares of processes need a baseline at least 250 ms old. The clock is read again after the
  // pause so that the elapsed times below include it.
  if (restarted || (kind && now - s.process_refresh_at < kCpuRefresh)) {
    env.sleep(kPause);
    now = env.now();
  }

  SysmonSample out;
  // A younger CPU baseline is left in place, and the percentages from the last refresh are
  // reported again.
  if (now - s.last_cpu_at >= kCpuRefresh) refresh_sysmon_cpu(s, now);
  const std::size_t n_cores = s.reader.core_usage.size();
  const bool kinds_known = s.overview.performance_cores &&
                           *s.overview.performance_cores + s.overview.efficiency_cores.value_or(0) == n_cores;
  for (std::size_t i = 0; i < n_cores; ++i) {
    CoreKind k = CoreKind::Unknown;
    if (kinds_known) k = i < s.overview.efficiency_cores.value_or(0) ? CoreKind::Efficiency : CoreKind::Performance;
    out.cpu.cores.push_back({finite_or_zero(s.reader.core_usage[i]), k});
  }
  out.cpu.usage = finite_or_zero(s.reader.usage);
  if (s.cpu_split.valid) {
    out.cpu.user = s.cpu_split.user;
    out.cpu.system = s.cpu_split.system;
  }
  std::optional<std::string> load = read_bounded(s.root().proc / "loadavg", kAttrLimit);
  out.cpu.load = load ? loadavg_of(*load) : LoadAverage{};

  if (kind) out.processes = build_process_list(s, now);

  out.overview = s.overview;
  std::optional<std::string> uptime = read_bounded(s.root().proc / "uptime", kAttrLimit);
  std::optional<std::uint64_t> up = uptime ? uptime_of(*uptime) : std::nullopt;
  out.overview.uptime_secs = up ? *up : env.uptime_fallback().value_or(0);
  s.reader.refresh_memory();
  const MemoryFigures& m = s.reader.memory;
  out.memory.total = m.total;
  // The min keeps the unsigned subtraction from wrapping when available exceeds total, giving 0
  // used; total 16 and available 6 give 10. Swap is handled the same way.
  out.memory.used = m.total - std::min(m.total, m.available);
  out.memory.swap_total = m.swap_total;
  out.memory.swap_used = m.swap_total - std::min(m.swap_total, m.swap_free);

  out.temps = read_sensor_temps(s.components);
  out.disks.volumes = sample_volumes(s, now);
  disk_reading(s, now, out.disks);
  out.network = network_reading(s, now);
  out.power = read_power_sources(s.root());

  // Stored last, when every part is filled in, with the time and kind that the reuse check at the
  // top compares.
  s.last_reading = out;
  s.last_reading_at = now;
  s.last_reading_kind = kind;
  return out;
}

}  // namespace tumbleden::sysmon
