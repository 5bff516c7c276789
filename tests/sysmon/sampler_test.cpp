#include "sysmon/sampler.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/fake_sysroot.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;
using testing::FakeSysEnv;
using testing::FakeSysroot;
using testing::ipv4;

// A small machine: two CPUs, memory, one disk with a partition, a loop and a mapper device, two
// network cards and loopback, one sensor, mounts and a battery.
class Sampler : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.put("proc/stat", "cpu  100 0 50 850 0 0 0 0\ncpu0 50 0 25 425\ncpu1 50 0 25 425\nintr 1\n");
    tree.put("proc/meminfo", "MemTotal: 8000 kB\nMemFree: 1000 kB\nMemAvailable: 6000 kB\nSwapTotal: 100 kB\nSwapFree: 40 kB\n");
    tree.put("proc/loadavg", "0.50 0.25 0.10 1/200 300\n");
    tree.put("proc/uptime", "3600.99 100.00\n");
    tree.put("proc/cpuinfo", "processor : 0\nmodel name : Fake CPU\ncore id : 0\n\nprocessor : 1\ncore id : 1\n");
    tree.put("etc/os-release", "NAME=\"Fake OS\"\nVERSION_ID=\"1.2\"\n");
    disks(100, 200);
    tree.dir("sys/block/sda/device");
    tree.dir("sys/block/loop0");
    tree.dir("sys/block/dm-0");
    card("enp3s0", 1000, 1000);
    card("wlp2s0", 1500, 500);
    card("lo", 99999, 99999);
    env.addresses = {{"lo", ipv4(127, 0, 0, 1)}, {"enp3s0", ipv4(10, 0, 0, 2)}, {"wlp2s0", ipv4(192, 168, 1, 5)}};
    sensor("hwmon0", "k10temp", 1, "Tctl", "55000");
    tree.put("proc/mounts", "/dev/sda2 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    env.volumes["/"] = {4096, 1000, 500, false};
    tree.process(env.pid, "tumbleden", 1000, 10, 5, 100);
  }
  void disks(std::uint64_t sectors_read, std::uint64_t reads) {
    tree.put("proc/diskstats", fmt::format("   8 0 sda {} 0 {} 0 {} 0 {} 0 0 0 0\n"
                                           "   8 1 sda1 7 0 7 0 7 0 7 0 0 0 0\n"
                                           "   7 0 loop0 7 0 7 0 7 0 7 0 0 0 0\n"
                                           " 253 0 dm-0 7 0 7 0 7 0 7 0 0 0 0\n",
                                           reads, sectors_read, reads, sectors_read));
  }
  void card(const std::string& name, std::uint64_t rx, std::uint64_t tx) {
    const std::string s = "sys/class/net/" + name + "/statistics/";
    tree.put(s + "rx_bytes", std::to_string(rx));
    tree.put(s + "tx_bytes", std::to_string(tx));
    tree.put(s + "rx_packets", std::to_string(rx / 10));
    tree.put(s + "tx_packets", std::to_string(tx / 10));
  }
  void sensor(const std::string& chip, const std::string& name, int n, std::optional<std::string> label,
              const std::string& millis) {
    const std::string d = "sys/class/hwmon/" + chip + "/";
    tree.put(d + "name", name + "\n");
    if (label) tree.put(d + fmt::format("temp{}_label", n), *label + "\n");
    tree.put(d + fmt::format("temp{}_input", n), millis + "\n");
  }
  SysmonSampler make() { return create_sysmon_sampler(env, tree.root()); }

  FakeSysroot tree;
  FakeSysEnv env;
};

TEST_F(Sampler, CreationReadsTheMachineAndPausesOnce) {
  SysmonSampler s = make();
  EXPECT_EQ(env.slept(), std::vector<std::chrono::milliseconds>{250ms});
  EXPECT_EQ(s.overview.chip, "Fake CPU");
  EXPECT_EQ(s.overview.os_name, "Fake OS");
  EXPECT_EQ(s.overview.os_version, "1.2");
  EXPECT_EQ(s.overview.physical_cores, 2u);
  EXPECT_EQ(s.overview.memory_bytes, 8000u * 1024);
  EXPECT_EQ(s.own_uid, 1000u);
  EXPECT_EQ(s.prev_cpu, (CpuTimes{100, 50, 850}));
  EXPECT_FALSE(s.cpu_split.valid);
  ASSERT_TRUE(s.disk_baseline);
  // Only the whole disk counts: sda1, loop0 and dm-0 have no device entry.
  EXPECT_EQ(s.disk_baseline->second, (DiskCounters{100 * 512, 100 * 512, 200, 200}));
}

TEST_F(Sampler, AFullReading) {
  SysmonSampler s = make();
  tree.put("proc/stat", "cpu  130 0 60 1010 0 0 0 0\ncpu0 80 0 25 425\ncpu1 50 0 35 585\n");
  disks(300, 400);
  card("enp3s0", 1500, 1500);
  SysmonSample r = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(env.slept().size(), 1u);  // the creation's pause only
  EXPECT_EQ(r.cpu.user, 15.0f);
  EXPECT_EQ(r.cpu.system, 5.0f);
  EXPECT_EQ(r.cpu.usage, 20.0f);
  ASSERT_EQ(r.cpu.cores.size(), 2u);
  EXPECT_EQ(r.cpu.cores[0].usage, 100.0f);
  EXPECT_EQ(r.cpu.cores[1].kind, CoreKind::Unknown);
  EXPECT_EQ(r.cpu.load, (LoadAverage{0.5, 0.25, 0.1}));
  EXPECT_EQ(r.overview.uptime_secs, 3600u);
  EXPECT_EQ(r.memory.total, 8000u * 1024);
  EXPECT_EQ(r.memory.used, 2000u * 1024);
  EXPECT_EQ(r.memory.swap_used, 60u * 1024);
  EXPECT_EQ(r.gpus.size(), 0u);
  EXPECT_EQ(r.processes, std::nullopt);
  // Rates over the creation's 250 ms.
  EXPECT_EQ(r.disks.read_total, 300u * 512);
  EXPECT_EQ(r.disks.read_rate, 200u * 512 * 4);
  EXPECT_EQ(r.disks.reads_per_sec, 800.0f);
  EXPECT_EQ(r.network.rx_total, 3000u);
  EXPECT_EQ(r.network.rx_rate, 2000u);
  EXPECT_EQ(r.network.packets_in, 200.0f);
  // enp3s0 carries more bytes now.
  EXPECT_EQ(r.network.interface, "enp3s0");
  EXPECT_EQ(r.network.ipv4, "10.0.0.2");
  ASSERT_EQ(r.disks.volumes.size(), 1u);
  EXPECT_EQ(r.disks.volumes[0], (VolumeReading{"System", "/", 4096000, 2048000, true}));
  ASSERT_TRUE(r.temps.cpu);
  EXPECT_EQ(r.temps.hottest, (SensorReading{"k10temp Tctl", 55.0f}));
}

TEST_F(Sampler, ReuseAndTheSinglePause) {
  SysmonSampler s = make();
  env.clear_slept();
  SysmonSample first = take_sysmon_sample(s, ProcessKind::Cpu);
  EXPECT_TRUE(env.slept().empty());  // the table is 250 ms old from the creation
  ASSERT_TRUE(first.processes);

  // Another kind 0.1 s later: a new reading, after one pause (the table is only 0.1 s old).
  env.advance(100ms);
  tree.put("proc/meminfo", "MemTotal: 1 kB\n");
  SysmonSample other = take_sysmon_sample(s, ProcessKind::Memory);
  EXPECT_EQ(env.slept(), std::vector<std::chrono::milliseconds>{250ms});
  EXPECT_EQ(other.memory.total, 1024u);

  // Within 500 ms with no kind or the same one: an exact copy, processes included, nothing read.
  env.clear_slept();
  env.advance(300ms);
  tree.put("proc/meminfo", "MemTotal: 2 kB\n");
  EXPECT_EQ(take_sysmon_sample(s, std::nullopt), other);
  EXPECT_EQ(take_sysmon_sample(s, ProcessKind::Memory), other);
  EXPECT_TRUE(env.slept().empty());

  // After 40 s of silence: every baseline restarts, still one pause, and rates cover it.
  env.advance(40s);
  disks(100 + 50, 200);
  SysmonSample late = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(env.slept(), std::vector<std::chrono::milliseconds>{250ms});
  EXPECT_EQ(late.disks.read_rate, 0u);  // the baseline was taken again just before the pause
  EXPECT_EQ(late.network.rx_rate, 0u);
}

TEST_F(Sampler, RatesOnlyForWindowsOfAFifthOfASecondToHalfAMinute) {
  SysmonSampler s = make();
  take_sysmon_sample(s, std::nullopt);
  env.advance(1s);
  // Baselines 0.15 s old: totals, but no rates.
  s.disk_baseline->first = env.now() - 150ms;
  s.network_refresh_at = env.now() - 150ms;
  SysmonSample quick = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(quick.disks.read_rate, std::nullopt);
  EXPECT_EQ(quick.disks.writes_per_sec, std::nullopt);
  EXPECT_EQ(quick.disks.read_total, 100u * 512);
  EXPECT_EQ(quick.network.rx_rate, std::nullopt);
  EXPECT_EQ(quick.network.packets_out, std::nullopt);
  EXPECT_EQ(quick.network.rx_total, 2500u);
  // A process table 31 s old gives no disk rates either.
  s.process_refresh_at = env.now() - 31s;
  ProcessList list = build_process_list(s, env.now());
  ASSERT_EQ(list.list.size(), 1u);
  EXPECT_EQ(list.list[0].disk_read, std::nullopt);
  // A disk that went away: its counters fell, so those rates are null on their own.
  env.advance(1s);
  disks(10, 999);
  SysmonSample fell = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(fell.disks.read_rate, std::nullopt);
  EXPECT_TRUE(fell.disks.reads_per_sec);
}

TEST_F(Sampler, TheInterfaceChoice) {
  card("wlp2s0", 1000, 1000);  // equal to enp3s0: the smaller name wins
  card("docker0", 1 << 30, 1 << 30);
  env.addresses.push_back({"docker0", ipv4(172, 17, 0, 1)});
  SysmonSampler s = make();
  SysmonSample r = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(r.network.interface, "enp3s0");
  EXPECT_EQ(r.network.rx_total, 2000u);  // docker0 and lo never count

  // Link-local, loopback and zero addresses are never chosen, but still counted.
  env.addresses = {{"enp3s0", ipv4(169, 254, 3, 4)}, {"wlp2s0", ipv4(0, 0, 0, 0)}, {"eth9", ipv4(127, 0, 0, 2)}};
  card("eth9", 5, 5);
  env.advance(1s);
  r = take_sysmon_sample(s, std::nullopt);
  EXPECT_EQ(r.network.interface, std::nullopt);
  EXPECT_EQ(r.network.ipv4, std::nullopt);
  EXPECT_EQ(r.network.rx_total, 2005u);
  EXPECT_TRUE(is_physical_interface("wwan0"));
  EXPECT_FALSE(is_physical_interface("veth12"));
}

TEST_F(Sampler, SensorsSortGroupAndDrop) {
  tree.remove("sys/class/hwmon");
  sensor("hwmon0", "k10temp", 1, "Tctl", "60000");
  sensor("hwmon0", "k10temp", 2, "Tccd1", "4900");    // below 5: dropped
  sensor("hwmon0", "k10temp", 3, "Tccd2", "130500");  // above 130: dropped
  sensor("hwmon1", "amdgpu", 1, "edge", "5000");      // 5 stays
  sensor("hwmon1", "amdgpu", 2, "junction", "130000");
  sensor("hwmon2", "nvme", 1, "Composite", "40000");
  sensor("hwmon2", "nvme", 2, std::nullopt, "55000");
  tree.put("sys/class/hwmon/hwmon2/device/model", "Disk X\n");
  sensor("hwmon3", "b", 1, std::nullopt, "60000");
  sensor("hwmon4", "tcal", 1, "x", "70000");
  sensor("hwmon5", "chip", 1, std::string(10000, 'L'), "20000");  // a label too long to read
  sensor("hwmon6", "chip", 1, "\xff\xfe", "21000");                 // not UTF-8
  tree.put("sys/class/thermal/thermal_zone0/type", "acpitz\n");
  tree.put("sys/class/thermal/thermal_zone0/temp", "99000\n");
  SysmonSampler s = make();
  TempReading t = read_sensor_temps(s.components);
  std::vector<SensorReading> want = {
      {"amdgpu junction", 130.0f},        {"b temp1", 60.0f},       {"k10temp Tctl", 60.0f},
      {"nvme Disk X", 55.0f},             {"nvme Composite Disk X", 40.0f},
      {"chip \xEF\xBF\xBD\xEF\xBF\xBD", 21.0f}, {"chip temp1", 20.0f}, {"amdgpu edge", 5.0f}};
  EXPECT_EQ(t.sensors, want);
  EXPECT_EQ(t.hottest, want[0]);
  EXPECT_EQ(t.cpu, (TempGroup{60.0f, 60.0f, 1}));
  EXPECT_EQ(t.gpu, (TempGroup{67.5f, 130.0f, 2}));
  EXPECT_EQ(t.ssd, 55.0f);
  EXPECT_EQ(t.chip, std::nullopt);
  EXPECT_EQ(t.board, std::nullopt);
  EXPECT_EQ(t.thermal, std::nullopt);

  // Thermal zones only when no hwmon sensor exists; none at all gives empty groups.
  tree.remove("sys/class/hwmon");
  EXPECT_EQ(read_sensor_temps(make().components).board, (TempGroup{99.0f, 99.0f, 1}));
  tree.remove("sys/class/thermal");
  EXPECT_EQ(read_sensor_temps(make().components), TempReading{});
}

TEST_F(Sampler, VolumesAreShownAndMeasuredOnlyWhereTheyCanBe) {
  tree.put("proc/mounts",
           "overlay / overlay rw 0 0\n"
           "tmpfs /data tmpfs rw 0 0\n"
           "/dev/sdb1 /opt/games ext4 rw 0 0\n"
           "/dev/sdb2 /homework ext4 rw 0 0\n"
           "/dev/sdb3 /mnt ext4 rw 0 0\n"
           "/dev/sdb4 /mnt/backup ext4 rw 0 0\n"
           "/dev/sdc1 /run/media/user/STICK vfat rw 0 0\n"
           "portal /run/user/1000/doc fuse.portal rw 0 0\n"
           "host:/x /net/host fuse.sshfs rw 0 0\n"
           "/dev/sdd1 /media/user/My\\040Disk ext4 rw 0 0\n"
           "/dev/sdd2 /media/ro ext4 ro 0 0\n"
           "/dev/sde1 /media/x ext4 rw 0 0\n"
           "/dev/sde1 /media/x ext4 rw 0 0\n"
           "/dev/sdf1 /media/x ext4 rw 0 0\n"
           "/dev/sdg1 /home/Data ext4 rw 0 0\n"
           "/dev/sdh1 /srv/empty ext4 rw 0 0\n");
  for (const char* m : {"/", "/homework", "/mnt", "/mnt/backup", "/run/media/user/STICK", "/media/user/My Disk",
                        "/media/x", "/home/Data", "/opt/games", "/net/host"})
    env.volumes[m] = {1000, 100, 300, false};
  env.volumes["/media/ro"] = {1000, 100, 50, true};
  env.volumes["/srv/empty"] = {1000, 0, 0, false};
  SysmonSampler s = make();
  std::vector<VolumeReading> got = sample_volumes(s, env.now());
  std::vector<std::string> names, mounts;
  for (const VolumeReading& v : got) {
    names.push_back(v.name);
    mounts.push_back(v.mount);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"System", "Data", "My Disk", "STICK", "backup", "homework", "x"}));
  EXPECT_EQ(mounts[2], "/media/user/My Disk");
  EXPECT_EQ(got[0].available, got[0].total);  // available is never above the total
  // No statvfs on a mount that could never be shown (a hung network mount would hold the reading).
  for (const std::string& call : env.statvfs_calls)
    for (const char* never : {"/opt/games", "/net/host", "/run/user/1000/doc", "/data", "/mnt"})
      EXPECT_NE(call, never);
  // /media/x: mounted three times, measured once.
  EXPECT_EQ(std::count(env.statvfs_calls.begin(), env.statvfs_calls.end(), "/media/x"), 2);

  // Kept for 30 s.
  tree.put("proc/mounts", "/dev/sda2 / ext4 rw 0 0\n");
  env.advance(10s);
  EXPECT_EQ(sample_volumes(s, env.now()), got);
  env.advance(20s);
  EXPECT_EQ(sample_volumes(s, env.now()).size(), 1u);
}

TEST_F(Sampler, BadMountTables) {
  tree.put("proc/mounts", std::string("/dev/a /media/\\0 ext4\n") + std::string(4096, 'x') + "\n\n/dev/b\n/dev/c /media/c\n" +
                              std::string("/dev/d /media/d\0e ext4 rw\n", 26));
  env.volumes["/media/\\0"] = {1, 1, 1, false};
  SysmonSampler s = make();
  std::vector<VolumeReading> got = sample_volumes(s, env.now());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "\\0");
  // A table larger than the limit reads as no table.
  tree.put("proc/mounts", std::string(kTableLimit + 1, '\n'));
  EXPECT_TRUE(list_mounted_volumes(tree.root(), env).empty());
}

TEST_F(Sampler, TheProcessList) {
  // 40 busy processes, 40 large ones, 10 idle and empty, and another user's.
  for (std::uint32_t i = 0; i < 40; ++i) tree.process(5000 + i, fmt::format("busy{}", i), 1000, 0, 0, 0);
  for (std::uint32_t i = 0; i < 40; ++i) tree.process(6000 + i, fmt::format("big{}", i), 1000, 0, 0, 1000 + i);
  for (std::uint32_t i = 0; i < 10; ++i) tree.process(7000 + i, "idle", 1000);
  tree.process(8000, "root thing", 0, 0, 0, 99999);
  SysmonSampler s = make();
  for (std::uint32_t i = 0; i < 40; ++i) tree.process(5000 + i, fmt::format("busy{}", i), 1000, 10 + i, 0, 0, 0, 4096 * i);
  tree.process(8000, "root thing", 0, 500, 0, 99999);
  tree.remove("proc/7009");  // gone since
  tree.put("proc/7008/stat", "");  // vanished between its status and stat
  ProcessList list = build_process_list(s, env.now());
  EXPECT_EQ(list.total, 1 + 40 + 40 + 8 + 1);
  EXPECT_FALSE(list.gpu);
  EXPECT_FALSE(list.network);
  std::set<std::string> names;
  for (const ProcessRow& r : list.list) names.insert(r.name);
  // The 30 busiest (also the 30 that wrote the most) and the 30 largest; nothing idle and nothing
  // of another user.
  EXPECT_EQ(list.list.size(), 60u);
  EXPECT_TRUE(names.contains("busy39"));
  EXPECT_TRUE(names.contains("busy10"));   // 30th busiest
  EXPECT_FALSE(names.contains("busy9"));   // 31st by cpu, and by storage
  EXPECT_TRUE(names.contains("big39"));
  EXPECT_FALSE(names.contains("big9"));
  EXPECT_FALSE(names.contains("idle"));
  EXPECT_FALSE(names.contains("root thing"));
  for (const ProcessRow& r : list.list) {
    if (r.name != "busy39") continue;
    // 49 ticks at 100 a second over 0.25 s: 196 % of one core.
    EXPECT_EQ(r.cpu, 196.0f);
    EXPECT_EQ(r.disk_read, 0u);
    EXPECT_EQ(r.gpu, std::nullopt);
  }
  // Rows keep the table's order, whatever the keys.
  for (std::size_t i = 1; i < list.list.size(); ++i) EXPECT_LT(list.list[i - 1].pid, list.list[i].pid);
}

TEST_F(Sampler, AReusedPidIsANewProcess) {
  tree.process(9000, "old", 1000, 400, 0, 1, 0, 8192);
  SysmonSampler s = make();
  // The same pid, started later: its ticks and bytes are its own, not growth since the old one.
  tree.process(9000, "new", 1000, 500, 0, 1, 0, 1 << 20, 200);
  env.advance(750ms);
  ProcessList list = build_process_list(s, env.now());
  const ProcessRow* row = nullptr;
  for (const ProcessRow& r : list.list)
    if (r.pid == 9000) row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, "new");
  EXPECT_EQ(row->cpu, 0.0f);
  EXPECT_EQ(row->disk_write, 0u);
  // The same process later: growth over the second.
  tree.process(9000, "new", 1000, 600, 0, 1, 0, (1 << 20) + 1000, 200);
  env.advance(1s);
  list = build_process_list(s, env.now());
  for (const ProcessRow& r : list.list)
    if (r.pid == 9000) row = &r;
  EXPECT_EQ(row->cpu, 100.0f);
  EXPECT_EQ(row->disk_write, 1000u);
}

TEST_F(Sampler, WithoutItsOwnProcessTheListIsEmpty) {
  env.pid = 1;
  tree.process(77, "mine", 1000, 0, 0, 5);
  SysmonSampler s = make();
  EXPECT_EQ(s.own_uid, std::nullopt);
  ProcessList list = build_process_list(s, env.now());
  EXPECT_TRUE(list.list.empty());
  EXPECT_EQ(list.total, 2u);
}

TEST_F(Sampler, AHundredThousandProcesses) {
  const std::string status = "Name:\tx\nUid:\t0\t0\t0\t0\n";
  for (std::uint32_t pid = 10000; pid < 110000; ++pid) {
    const std::string folder = (tree.path() / "proc" / std::to_string(pid)).native();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const int fd = ::open((folder + "/status").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, status.data(), status.size()), static_cast<ssize_t>(status.size()));
    ::close(fd);
  }
  SysmonSampler s = make();
  ProcessList list = build_process_list(s, env.now());
  EXPECT_EQ(list.total, 100001u);
  EXPECT_EQ(list.list.size(), 1u);
}

TEST_F(Sampler, UnreadableSourcesLeaveTheirFieldsEmpty) {
  for (const char* f : {"proc/stat", "proc/meminfo", "proc/loadavg", "proc/uptime", "proc/diskstats", "proc/cpuinfo",
                        "proc/mounts", "etc/os-release"})
    tree.remove(f);
  tree.put("proc/stat", std::string(kTableLimit + 1, '1'));  // a file over the limit reads as none
  tree.remove("sys");
  SysmonSampler s = make();
  SysmonSample r = take_sysmon_sample(s, ProcessKind::Disk);
  EXPECT_EQ(r.overview.chip, std::nullopt);
  EXPECT_EQ(r.overview.uptime_secs, 7u);  // the system call's figure
  EXPECT_EQ(r.cpu.usage, 0.0f);
  EXPECT_TRUE(r.cpu.cores.empty());
  EXPECT_EQ(r.cpu.load, LoadAverage{});
  EXPECT_EQ(r.cpu.user, std::nullopt);
  EXPECT_EQ(r.memory, MemoryReading{});
  EXPECT_EQ(r.disks, DiskReading{});
  EXPECT_EQ(r.network.rx_total, 0u);
  EXPECT_EQ(r.network.interface, std::nullopt);
  EXPECT_EQ(r.power, PowerReading{});
  ASSERT_TRUE(r.processes);
  EXPECT_EQ(r.processes->total, 1u);
}

}  // namespace
}  // namespace tumbleden::sysmon
