/*
 * Hands literal text in the form of Linux's /proc and related files to the parsing functions and
 * compares what they return, so no test needs a file tree or a fixture. Much of it pins down what
 * bad input becomes, which differs by parser: a zero in its place, a missing value, a dropped line
 * or a value held at the top of its range. The rest checks the arithmetic on parsed figures, such
 * as percentages between two readings, and the grouping of sensor labels.
 */
#include "sysmon/parse.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "sysmon/sampler.hpp"

namespace tumbleden::sysmon {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(SysmonParse, CpuTimesComeFromTheAggregateFirstLineOnly) {
  // The wanted figures are user, system and idle. In the second case user is 1+2 = 3 (with nice),
  // idle is 4+5 = 9 (with iowait) and system is 3+6+7+8 = 24; the two guest columns, 9 and 10, are
  // left out. Fewer than four columns give no value.
  struct Case {
    const char* stat;
    std::optional<CpuTimes> want;
  } cases[] = {
      {"cpu  10 20 30 40\ncpu0 1 2 3 4\n", CpuTimes{30, 30, 40}},
      {"cpu  1 2 3 4 5 6 7 8 9 10\n", CpuTimes{3, 24, 9}},
      {"cpu  1 2 3\n", std::nullopt},
      {"cpu0 1 2 3 4\ncpu  1 2 3 4\n", std::nullopt},
      {"intr 1\ncpu  1 2 3 4\n", std::nullopt},
      {"", std::nullopt},
      {"cpu  x 2 3 4", CpuTimes{2, 3, 4}},                     // a piece that is no number is 0 in its place
      {"cpu  -5 2 3 4", CpuTimes{2, 3, 4}},
      {"cpu  18446744073709551616 1 1 1", CpuTimes{1, 1, 1}},  // 2^64 is no u64
      {"cpu  18446744073709551615 18446744073709551615 0 0", CpuTimes{kMax, 0, 0}},  // sums saturate
  };
  for (const Case& c : cases) EXPECT_EQ(cpu_times_of(c.stat), c.want) << c.stat;
}

TEST(SysmonParse, CpuUsageBetweenTwoReadings) {
  // The steps are 30 user, 10 system and 160 idle, 200 in all, hence 15% and 5%.
  CpuSplit split = cpu_usage_between({100, 50, 850}, {130, 60, 1010});
  EXPECT_TRUE(split.valid);
  EXPECT_EQ(split.user, 15.0f);
  EXPECT_EQ(split.system, 5.0f);
  EXPECT_FALSE(cpu_usage_between({100, 50, 850}, {130, 60, 849}).valid);  // idle went back
  EXPECT_FALSE(cpu_usage_between({1, 2, 3}, {1, 2, 3}).valid);            // no time passed
  // Counters near the top neither wrap nor overflow the numerator.
  CpuSplit huge = cpu_usage_between({0, 0, 0}, {kMax, 0, 0});
  EXPECT_TRUE(huge.valid);
  EXPECT_EQ(huge.user, 100.0f);
}

TEST(SysmonParse, PerCpuLinesKeepTheirPlaces) {
  // Busy is 4+0+4 = 8 of 16 ticks. The unreadable cpu1 line stays as a zero entry; if it were
  // dropped, cpu2 would move to index 1.
  StatCpus cpus = stat_cpus_of("cpu  4 0 4 8\ncpu0 2 0 2 4\ncpu1 x\ncpu2 1 1 1 1\nintr 5\n");
  ASSERT_TRUE(cpus.all);
  EXPECT_EQ(*cpus.all, (CpuTicks{8, 16}));
  ASSERT_EQ(cpus.each.size(), 3u);
  EXPECT_EQ(cpus.each[1], CpuTicks{});
  // 4 more busy ticks out of 8 more in all.
  EXPECT_EQ(busy_percent({8, 16}, {12, 24}), 50.0f);
  EXPECT_EQ(busy_percent({8, 16}, {4, 24}), 0.0f);  // went back
}

TEST(SysmonParse, MemoryFigures) {
  MemoryFigures with = memory_figures(meminfo_of("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\n"
                                                 "SwapTotal: 50 kB\nSwapFree: 20 kB\n"));
  // The files count in kB and the figures in bytes: 1000 * 1024.
  EXPECT_EQ(with.total, 1024000u);
  EXPECT_EQ(with.available, 614400u);
  EXPECT_EQ(with.swap_free, 20480u);
  // Without MemAvailable: free + buffers + cached + reclaimable - shared, floored at 0.
  MemoryFigures without = memory_figures(
      meminfo_of("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 200 kB\nSReclaimable: 5 kB\nShmem: 15 kB\n"));
  // 100 + 10 + 200 + 5 - 15 = 300 kB.
  EXPECT_EQ(without.available, 300u * 1024);
  EXPECT_EQ(memory_figures(meminfo_of("MemFree: 1 kB\nShmem: 9 kB\n")).available, 0u);
  // 2^60 kB is more bytes than a u64 holds.
  EXPECT_EQ(memory_figures(meminfo_of("MemTotal: 1152921504606846976 kB\n")).total, kMax);
  EXPECT_EQ(memory_figures(meminfo_of("MemTotal: -5 kB\nMemTotal:\n")).total, 0u);
}

TEST(SysmonParse, LoadAndUptime) {
  // Only the first three pieces count, and a bad one is skipped instead of becoming 0 in its
  // place: 0.30 moves up to second and the third is left at 0, not filled with the later 300.
  LoadAverage load = loadavg_of("0.50 x 0.30 1/200 300\n");
  EXPECT_EQ(load, (LoadAverage{0.5, 0.3, 0}));
  EXPECT_EQ(loadavg_of(""), LoadAverage{});
  EXPECT_EQ(loadavg_of("1.5 2.5 3.5 1/2 3"), (LoadAverage{1.5, 2.5, 3.5}));
  // The fraction is cut off, not rounded.
  EXPECT_EQ(uptime_of("12345.67 999.00\n"), 12345u);
  EXPECT_EQ(uptime_of("nope 1"), std::nullopt);
}

TEST(SysmonParse, DiskStatsNeedTenFieldsAndFourCounters) {
  // The sda1 line is dropped because its first counter is no number, and loop0 because it has nine
  // fields. Sectors read are the sixth field and sectors written the tenth, counted from the major
  // number.
  std::vector<DiskLine> lines = diskstats_of(
      "   8       0 sda 10 0 20 0 30 0 40 0 0 0 0\n"
      "   8       1 sda1 x 0 20 0 30 0 40 0 0\n"
      "   7       0 loop0 1 0 2 0 3 0\n"
      "  253      0 dm-0 1 0 2 0 3 0 4 0 0 0\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "sda");
  EXPECT_EQ(lines[0].sectors_read, 20u);
  EXPECT_EQ(lines[0].sectors_written, 40u);
  EXPECT_EQ(lines[1].name, "dm-0");
}

TEST(SysmonParse, CpuInfoBrandAndPhysicalCores) {
  // The first model name is the brand, trimmed. Cores are counted as distinct pairs of physical id
  // and core id: (0,0) twice, (0,1) and (1,1) make 3, so two threads of one core count once.
  CpuInfo info = cpuinfo_of(
      "processor\t: 0\nmodel name\t:  Ryzen Thing 7  \nphysical id\t: 0\ncore id\t: 0\n\n"
      "processor\t: 1\nmodel name\t: other\nphysical id\t: 0\ncore id\t: 0\n\n"
      "processor\t: 2\nphysical id\t: 0\ncore id\t: 1\n\n"
      "processor\t: 3\nphysical id\t: 1\ncore id\t: 1\n");
  EXPECT_EQ(info.brand, "Ryzen Thing 7");
  EXPECT_EQ(info.physical_cores, 3u);
  EXPECT_EQ(cpuinfo_of("processor : 0\nmodel name : \n"), CpuInfo{});
}

TEST(SysmonParse, OsRelease) {
  // Values may stand in double quotes, in single quotes or bare; an empty one counts as missing.
  OsRelease os = os_release_of("# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\n");
  EXPECT_EQ(os.name, "Debian GNU/Linux");
  EXPECT_EQ(os.version, "12");
  EXPECT_EQ(os_release_of("NAME=\"a \\\"b\\\"\"\n").name, "a \"b\"");
  EXPECT_EQ(os_release_of("NAME=\nVERSION_ID").name, std::nullopt);
}

TEST(SysmonParse, ProcessFiles) {
  // The name may hold spaces and parentheses: the fields start after the last ")".
  std::optional<PidStat> stat =
      pid_stat_of("7 (a (b) c) S 1 1 1 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 100 1000 33 0 0");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->utime, 11u);
  EXPECT_EQ(stat->stime, 22u);
  // Resident pages are the field after the virtual size, which is the 1000 here.
  EXPECT_EQ(stat->rss_pages, 33u);
  EXPECT_EQ(stat->start_ticks, 100u);
  EXPECT_EQ(stat->comm, "a (b) c");
  EXPECT_EQ(pid_stat_of("7 (x) S 1 2"), std::nullopt);
  EXPECT_EQ(pid_stat_of("no parenthesis"), std::nullopt);

  PidStatus status = pid_status_of("Name:\tmy prog\nUid:\t1000\t0\t0\t0\n");
  EXPECT_EQ(status.name, "my prog");
  // The first number of the line, the real uid, is used, even though the effective one beside it
  // is 0.
  EXPECT_EQ(status.uid, 1000u);
  // 4294967296 is 2^32, one past a 32-bit uid. Wrapped, it would read as 0, which is root.
  EXPECT_EQ(pid_status_of("Name:\tx\nUid:\t4294967296\n").uid, std::nullopt);
  EXPECT_EQ(pid_status_of("Uid:\n").uid, std::nullopt);

  PidIo io = pid_io_of("rchar: 5\nread_bytes: 4096\nwrite_bytes: x\n");
  EXPECT_EQ(io.read_bytes, 4096u);
  // A bad counter is missing, not 0, and leaves the other one intact.
  EXPECT_EQ(io.write_bytes, std::nullopt);
}

TEST(SysmonParse, MountPointsUnescapeInOnePass) {
  // An escape is a backslash and three octal digits: \040 is 32, a space. One that is too short or
  // has digits outside 0 to 7 stays as written.
  struct Case {
    const char* field;
    const char* want;
  } cases[] = {
      {"/media/user/My\\040Disk", "/media/user/My Disk"},
      {"/media/a\\134040b", "/media/a\\040b"},  // the backslash it gives starts no escape
      {"/x\\011y\\012z", "/x\ty\nz"},
      {"/a\\0", "/a\\0"},
      {"/a\\04", "/a\\04"},
      {"/a\\999", "/a\\999"},
      {"\\", "\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape_mount(c.field), c.want) << c.field;

  std::vector<MountLine> lines = mounts_of("/dev/sda1 / ext4 rw 0 0\n\n/dev/sdb1 /mnt/x\nonly\n");
  // The blank line is skipped, but lines with too few fields are kept with the absent ones empty.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].file_system, "");
  EXPECT_EQ(lines[2].mount_point, "");
}

TEST(SysmonParse, SensorLabelsFallIntoGroups) {
  using G = SensorGroup;
  // No value is an answer distinct from Other: "tcal sensor" gets no group at all, while an
  // unmatched or even empty label falls to Other.
  struct Case {
    const char* label;
    std::optional<SensorGroup> want;
  } cases[] = {
      {"k10temp Tctl", G::Cpu},        {"amdgpu edge", G::Gpu},         {"nvme Composite", G::Ssd},
      {"acpitz temp1", G::Board},      {"Thermal Zone x86", G::Board},  {"BAT0 Battery", G::Battery},
      {"SoC Die", G::Chip},            {"coretempPackage", G::Cpu},     {"tcal sensor", std::nullopt},
      {"iwlwifi_1", G::Board},         {"nct6798 SYSTIN", G::Other},    {"max gas gauge", G::Battery},
      {"drivetemp sda", G::Ssd},       {"nouveau temp1", G::Gpu},       {"PECI Agent", G::Cpu},
      {"cpu_thermal temp1", G::Cpu},   {"Tdie", G::Chip},               {"pch_cannonlake temp1", G::Board},
      {"thermal zonex", G::Other},     {"gp", G::Other},                {"", G::Other},
      // The first rule that holds decides: a battery sensor on a GPU board is the battery's.
      {"gpu battery", G::Battery},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_sensor(c.label), c.want) << c.label;
}

TEST(SysmonParse, RatesRoundHalvesAwayAndSaturate) {
  // 5 / 2.0 = 2.5 gives 3, where rounding halves to even would give 2.
  EXPECT_EQ(rate_of(5, 2.0), 3u);
  EXPECT_EQ(rate_of(kMax, 0.2), kMax);
  // No elapsed time gives a rate of 0 instead of a division by zero.
  EXPECT_EQ(rate_of(1, 0), 0u);
  EXPECT_FALSE(in_rate_window(0.15));
  // Both ends belong to the window, 0.2 and 30 seconds.
  EXPECT_TRUE(in_rate_window(0.2));
  EXPECT_TRUE(in_rate_window(30));
  EXPECT_FALSE(in_rate_window(31));
  EXPECT_EQ(millidegrees_of("45500\n"), 45.5f);
  EXPECT_EQ(millidegrees_of("-1000"), -1.0f);
  // The whole text must be a number; the leading 4 is not used alone.
  EXPECT_EQ(millidegrees_of("4x"), std::nullopt);
}

}  // namespace
}  // namespace tumbleden::sysmon
