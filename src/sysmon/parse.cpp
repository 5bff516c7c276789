/*
 * Turns the text of Linux's /proc files, os-release, mount tables and sensor readings into plain
 * figures. The functions take text and return values without opening files or keeping state. Most
 * of them cut the text with for_each_line and split_words and read numbers with parse_u64; what
 * cannot be read becomes none, zero or a skipped line. CPU counters only add up over time, so a
 * load needs two readings by stat_cpus_of, compared by busy_percent.
 */
#include "sysmon/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace tumbleden::sysmon {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) { return trim_ascii(s); }

// Calls f(line) for each line of the text, the last one also without a final newline.
template <class F>
void for_each_line(std::string_view text, F f) {
  // A final newline adds no empty line, but blank lines in between are passed on; cpuinfo_of ends
  // a block at them. A return inside f only skips that line.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// "Key:   value" → value, when the line's key is exactly key.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  // The key must start the line and be followed by the colon, so "SwapCached:" is not taken for
  // "Cached". The size test comes first to keep the index in range.
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
    return std::nullopt;
  return trim(line.substr(key.size() + 1));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The fields are user, nice, system, idle, iowait, irq, softirq and steal. Guest time after them
// is left out, as the kernel already counts it in user and nice. Idle and iowait are not busy: "10
// 0 5 80 5" gives total 100 and busy 15. Fields past the fourth may be missing and count as 0.
std::optional<CpuTicks> ticks_of(std::string_view rest) {
  std::vector<std::string_view> w = split_words(rest);
  if (w.size() < 4) return std::nullopt;
  std::uint64_t f[8] = {};
  for (std::size_t i = 0; i < 8 && i < w.size(); ++i) f[i] = parse_u64(w[i]).value_or(0);
  std::uint64_t total = 0;
  for (std::uint64_t v : f) total = add_sat(total, v);
  const std::uint64_t idle = add_sat(f[3], f[4]);
  return CpuTicks{total - std::min(total, idle), total};
}

}  // namespace

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  // Compared against max - b, since a + b itself would already have wrapped.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  // Dividing avoids the overflow; the test for 0 guards the division.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be digits: "12kB", "+5", " 5" and values past 64 bits give none, so
  // callers trim and take signs off first.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Needs the total line to come first, unlike stat_cpus_of, which searches for it. The groups are
// user + nice, system + irq + softirq + steal, and idle + iowait: "cpu 10 2 5 80 3 1 1 0" gives
// 12, 7 and 83.
std::optional<CpuTimes> cpu_times_of(std::string_view stat) {
  const std::string_view line = first_line(stat);
  if (!starts(line, "cpu ")) return std::nullopt;
  std::vector<std::string_view> w = split_words(line.substr(4));
  if (w.size() < 4) return std::nullopt;
  std::uint64_t f[8] = {};
  for (std::size_t i = 0; i < 8 && i < w.size(); ++i) f[i] = parse_u64(w[i]).value_or(0);
  return CpuTimes{add_sat(f[0], f[1]), add_sat(add_sat(f[2], f[5]), add_sat(f[6], f[7])), add_sat(f[3], f[4])};
}

StatCpus stat_cpus_of(std::string_view stat) {
  StatCpus out;
  for_each_line(stat, [&](std::string_view line) {
    if (!starts(line, "cpu")) return;
    if (starts(line, "cpu ")) {
      if (!out.all) out.all = ticks_of(line.substr(4));
    } else if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      // A line that cannot be read keeps its place, so core numbers stay right.
      const std::size_t space = line.find_first_of(" \t");
      out.each.push_back(space == std::string_view::npos ? CpuTicks{} : ticks_of(line.substr(space)).value_or(CpuTicks{}));
    }
  });
  return out;
}

// a is the earlier reading. Counters that stand still or run backwards give 0, as the unsigned
// differences would wrap. Busy is capped at the total, so the answer stays within 0 to 100: busy
// 15 to 40 while total goes 100 to 200 gives 25.
float busy_percent(const CpuTicks& a, const CpuTicks& b) {
  if (b.total <= a.total || b.busy < a.busy) return 0;
  const std::uint64_t dt = b.total - a.total;
  const std::uint64_t db = std::min(b.busy - a.busy, dt);
  return static_cast<float>(static_cast<double>(db) * 100.0 / static_cast<double>(dt));
}

MemInfo meminfo_of(std::string_view text) {
  MemInfo m;
  const std::pair<std::string_view, std::optional<std::uint64_t> MemInfo::*> keys[] = {
      {"MemTotal", &MemInfo::total},         {"MemFree", &MemInfo::free},     {"MemAvailable", &MemInfo::available},
      {"Buffers", &MemInfo::buffers},        {"Cached", &MemInfo::cached},    {"SReclaimable", &MemInfo::sreclaimable},
      {"Shmem", &MemInfo::shmem},            {"SwapTotal", &MemInfo::swap_total}, {"SwapFree", &MemInfo::swap_free}};
  for_each_line(text, [&](std::string_view line) {
    for (const auto& [key, member] : keys) {
      std::optional<std::string_view> value = value_of(line, key);
      if (!value) continue;
      std::vector<std::string_view> w = split_words(*value);
      if (w.empty()) break;
      // Values are in kB, so 16 becomes 16384 bytes. The first readable line for a key wins; a key
      // that never comes stays none, which memory_figures tells apart from 0.
      if (std::optional<std::uint64_t> kb = parse_u64(w[0]); kb && !(m.*member)) m.*member = mul_sat(*kb, 1024);
      break;
    }
  });
  return m;
}

MemoryFigures memory_figures(const MemInfo& m) {
  MemoryFigures f;
  f.total = m.total.value_or(0);
  if (m.available) {
    f.available = *m.available;
  } else {
    // An estimate for kernels that do not report MemAvailable. Shmem is counted inside Cached but
    // cannot simply be dropped, so it is taken off: 100 + 20 + 300 + 30 - 50 gives 400. min keeps
    // the difference from wrapping below 0.
    std::uint64_t sum = add_sat(add_sat(m.free.value_or(0), m.buffers.value_or(0)),
                                add_sat(m.cached.value_or(0), m.sreclaimable.value_or(0)));
    f.available = sum - std::min(sum, m.shmem.value_or(0));
  }
  f.swap_total = m.swap_total.value_or(0);
  f.swap_free = m.swap_free.value_or(0);
  return f;
}

LoadAverage loadavg_of(std::string_view text) {
  text = trim(text);
  double values[3] = {0, 0, 0};
  int got = 0;
  for (int piece = 0; piece < 3; ++piece) {
    const std::size_t space = text.find(' ');
    const std::string_view p = text.substr(0, space);
    double v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // from_chars also accepts "inf" and "nan", which isfinite keeps out. Values not found stay 0.
    if (!p.empty() && ec == std::errc() && end == p.data() + p.size() && std::isfinite(v)) values[got++] = v;
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return LoadAverage{values[0], values[1], values[2]};
}

std::optional<std::uint64_t> uptime_of(std::string_view text) {
  std::vector<std::string_view> w = split_words(first_line(text));
  if (w.empty()) return std::nullopt;
  return parse_u64(w[0].substr(0, w[0].find('.')));
}

std::vector<DiskLine> diskstats_of(std::string_view text) {
  std::vector<DiskLine> out;
  for_each_line(text, [&](std::string_view line) {
    std::vector<std::string_view> w = split_words(line);
    if (w.size() < 10) return;
    // Words 0 to 2 are major, minor and name; the columns skipped here hold merged requests and
    // times. Sector counts are passed on unconverted, in the kernel's 512-byte units.
    auto reads = parse_u64(w[3]), sectors_read = parse_u64(w[5]), writes = parse_u64(w[7]),
         sectors_written = parse_u64(w[9]);
    if (!reads || !sectors_read || !writes || !sectors_written) return;
    out.push_back({std::string(w[2]), *reads, *sectors_read, *writes, *sectors_written});
  });
  return out;
}

CpuInfo cpuinfo_of(std::string_view text) {
  CpuInfo info;
  // Threads of one core repeat the same physical id and core id, so the set's size is the number
  // of real cores: eight processors with core ids 0 to 3, each twice, give 4.
  std::set<std::pair<std::string, std::string>> cores;
  std::optional<std::string> physical, core;
  // Runs at a blank line, at a new processor line and at the end of the text; the resets make a
  // second run for one block harmless. Without any core id the core count stays unset.
  auto end_block = [&] {
    if (core) cores.emplace(physical.value_or("0"), *core);
    physical.reset();
    core.reset();
  };
  for_each_line(text, [&](std::string_view line) {
    if (trim(line).empty()) return end_block();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (key == "processor") {
      end_block();
    } else if (key == "model name") {
      if (!info.brand && !value.empty()) info.brand = std::string(value);
    } else if (key == "physical id") {
      physical = std::string(value);
    } else if (key == "core id") {
      core = std::string(value);
    }
  });
  end_block();
  if (!cores.empty()) info.physical_cores = static_cast<std::uint32_t>(std::min<std::size_t>(cores.size(), UINT32_MAX));
  return info;
}

OsRelease os_release_of(std::string_view text) {
  OsRelease os;
  auto unquote = [](std::string_view v) {
    std::string out;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      const bool dq = v.front() == '"';
      v = v.substr(1, v.size() - 2);
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (dq && v[i] == '\\' && i + 1 < v.size()) ++i;
        out.push_back(v[i]);
      }
      return out;
    }
    return std::string(v);
  };
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    const std::size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    std::string value = unquote(line.substr(eq + 1));
    std::optional<std::string> v = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    // A later line for the same key replaces an earlier one, and an empty value clears it.
    if (key == "NAME") os.name = std::move(v);
    else if (key == "VERSION_ID") os.version = std::move(v);
  });
  return os;
}

std::optional<PidStat> pid_stat_of(std::string_view text) {
  const std::size_t open = text.find('(');
  // The command name may itself hold spaces and parentheses, so it reaches from the first ( to the
  // last ): "42 (a) b) S" names "a) b".
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // Fields from the state (field 3) on.
  std::vector<std::string_view> w = split_words(text.substr(close + 1));
  if (w.size() < 22) return std::nullopt;
  // w[0] is field 3, so w[i] is field i + 3: fields 14 and 15 are user and system time in clock
  // ticks, 24 the resident size in pages, 22 the start time in ticks since boot.
  return PidStat{std::string(text.substr(open + 1, close - open - 1)), parse_u64(w[11]).value_or(0),
                 parse_u64(w[12]).value_or(0), parse_u64(w[21]).value_or(0), parse_u64(w[19]).value_or(0)};
}

PidStatus pid_status_of(std::string_view text) {
  PidStatus s;
  bool named = false, uid_seen = false;
  for_each_line(text, [&](std::string_view line) {
    if (!named && starts(line, "Name:")) {
      std::string_view v = line.substr(5);
      while (!v.empty() && (v.front() == '\t' || v.front() == ' ')) v.remove_prefix(1);
      s.name = std::string(v);
      named = true;
    } else if (!uid_seen && starts(line, "Uid:")) {
      uid_seen = true;
      // The first of the ids on this line is the real user id.
      std::vector<std::string_view> w = split_words(line.substr(4));
      if (!w.empty())
        if (auto u = parse_u64(w[0]); u && *u <= UINT32_MAX) s.uid = static_cast<std::uint32_t>(*u);
    }
  });
  return s;
}

PidIo pid_io_of(std::string_view text) {
  PidIo io;
  for_each_line(text, [&](std::string_view line) {
    if (auto v = value_of(line, "read_bytes")) io.read_bytes = parse_u64(*v);
    else if (auto v2 = value_of(line, "write_bytes")) io.write_bytes = parse_u64(*v2);
  });
  return io;
}

// The kernel writes blanks and backslashes in mount fields as octal codes. A decoded character is
// not looked at again, so \134040 becomes a backslash followed by 040, not a space. Other codes
// are copied as they stand.
std::string unescape_mount(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const std::string_view code = field.substr(i + 1, 3);
      char c = 0;
      if (code == "040") c = ' ';
      else if (code == "011") c = '\t';
      else if (code == "012") c = '\n';
      else if (code == "134") c = '\\';
      if (c) {
        out.push_back(c);
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<MountLine> mounts_of(std::string_view text) {
  std::vector<MountLine> out;
  for_each_line(text, [&](std::string_view line) {
    std::vector<std::string_view> w = split_words(line);
    if (w.empty()) return;
    MountLine m;
    m.device = std::string(w[0]);
    // Decoded only after the split, or a space in the path would cut it: my\040disk becomes "my
    // disk".
    if (w.size() > 1) m.mount_point = unescape_mount(w[1]);
    if (w.size() > 2) m.file_system = std::string(w[2]);
    out.push_back(std::move(m));
  });
  return out;
}

// The first match decides, so the order of the tests matters: "gpu soc" is Gpu, not Chip. Words
// split at white space only, and some must match whole while others match as a prefix: "nvme0" is
// Ssd, but "cpu-0" is Other.
std::optional<SensorGroup> classify_sensor(std::string_view label) {
  const std::string lower = ascii_lower(label);
  const std::vector<std::string_view> words = split_words(lower);
  auto word_is = [&](std::initializer_list<std::string_view> texts) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
      return std::find(texts.begin(), texts.end(), w) != texts.end();
    });
  };
  auto word_starts = [&](std::initializer_list<std::string_view> texts) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
      return std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return starts(w, t); });
    });
  };
  if (word_starts({"tcal"})) return std::nullopt;
  if (word_is({"battery"}) || lower.find("gas gauge") != std::string::npos) return SensorGroup::Battery;
  if (word_is({"nand", "ssd"}) || word_starts({"nvme", "drivetemp"})) return SensorGroup::Ssd;
  if (word_starts({"gpu", "amdgpu", "radeon", "nouveau"})) return SensorGroup::Gpu;
  if (word_starts({"pacc", "eacc"}) || word_is({"peci", "cpu"}) ||
      word_starts({"coretemp", "k10temp", "zenpower", "cpu_thermal", "x86_pkg_temp"}))
    return SensorGroup::Cpu;
  if (word_starts({"tdie"}) || word_is({"soc", "ane", "isp"})) return SensorGroup::Chip;
  if (word_starts({"tdev", "acpitz", "pch_", "iwlwifi"}) || starts(lower, "thermal zone ")) return SensorGroup::Board;
  return SensorGroup::Other;
}

std::optional<float> millidegrees_of(std::string_view text) {
  text = trim(text);
  bool negative = false;
  // parse_u64 takes no sign, so it is taken off first and put back at the end: "-5000" gives -5
  // and "42500" gives 42.5.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<std::uint64_t> v = parse_u64(text);
  if (!v) return std::nullopt;
  const double c = static_cast<double>(*v) / 1000.0;
  return static_cast<float>(negative ? -c : c);
}

}  // namespace tumbleden::sysmon
