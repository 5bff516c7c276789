/*
 * Pins the JSON text a system sample turns into, and the parsing of the argument that picks a
 * process list. A sample filled by hand goes through sample_json and is compared as one string, so
 * key order, nulls and number formats are fixed together. The number helpers are then tried on
 * their own, with chosen values and random bit patterns. The last test runs read_arg over accepted
 * and refused JSON.
 */
#include "sysmon/sample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <cstring>

namespace tumbleden::sysmon {
namespace {

// Dereferences the result without a check, so j must be a value that to_compact can write.
std::string compact(const json::Json& j) { return *json::to_compact(j); }

TEST(SysmonSample, TheWholeRecordInOrderWithNulls) {
  SysmonSample s;
  s.overview.chip = "Fake <b>CPU</b>";
  s.overview.os_name = "Fake OS";
  s.overview.physical_cores = 2;
  s.overview.memory_bytes = 8192000;
  s.overview.uptime_secs = 3600;
  s.cpu.usage = 12.3f;
  s.cpu.cores = {{0.1f, CoreKind::Unknown}, {100.0f, CoreKind::Efficiency}};
  // The load averages are doubles, so the zero comes out as 0.0, while the float 5.0f below comes
  // out as 5.
  s.cpu.load = LoadAverage{0.5, 0.25, 0};
  s.cpu.user = 15.0f;
  s.cpu.system = 5.0f;
  s.memory = {1024, 512, 0, 0};
  s.temps.cpu = TempGroup{57.5f, 57.5f, 1};
  s.temps.ssd = 40.0f;
  s.temps.hottest = SensorReading{"k10temp Tctl", 57.5f};
  // A NaN reading keeps its label and its place in the list; its celsius becomes null.
  s.temps.sensors = {{"k10temp Tctl", 57.5f}, {"broken", std::numeric_limits<float>::quiet_NaN()}};
  s.disks.volumes = {{"System", "/", 100, 50, true}};
  s.disks.reads_per_sec = 0.1f;
  // The largest unsigned 64-bit value, 2^64 - 1. Passing through a double would round it up to
  // 2^64 and change the digits.
  s.disks.read_total = 18446744073709551615u;
  s.network.rx_total = 10;
  s.network.interface = "enp3s0";
  s.network.ipv4 = "10.0.0.2";
  s.power.source = PowerSource::Battery;
  // state is left at its default, which the expected text shows as discharging. Unset fields
  // become null, and so does the infinite health.
  BatteryReading b;
  b.percent = 57;
  b.minutes_left = 180;
  b.watts = 10.0f;
  b.health = std::numeric_limits<float>::infinity();
  b.voltage = 11.4f;
  s.power.battery = b;
  s.processes = ProcessList{{{7, "a\"b", 0.1f, 4096}}, 3};
  EXPECT_EQ(compact(sample_json(s)),
            R"({"overview":{"chip":"Fake <b>CPU</b>","model":null,"osName":"Fake OS","osVersion":null,)"
            R"("performanceCores":null,"efficiencyCores":null,"physicalCores":2,"memoryBytes":8192000,"uptimeSecs":3600},)"
            R"("cpu":{"usage":12.3,"cores":[{"usage":0.1,"kind":"unknown"},{"usage":100,"kind":"efficiency"}],)"
            R"("load":{"one":0.5,"five":0.25,"fifteen":0.0},"user":15,"system":5},)"
            R"("memory":{"total":1024,"used":512,"swapTotal":0,"swapUsed":0,"app":null,"wired":null,"compressed":null,)"
            R"("cached":null,"pressure":null},)"
            R"("temps":{"chip":null,"cpu":{"avg":57.5,"max":57.5,"count":1},"gpu":null,"board":null,"ssd":40,)"
            R"("battery":null,"hottest":{"label":"k10temp Tctl","celsius":57.5},)"
            R"("sensors":[{"label":"k10temp Tctl","celsius":57.5},{"label":"broken","celsius":null}],"thermal":null},)"
            R"("gpus":[],)"
            R"("disks":{"volumes":[{"name":"System","mount":"/","total":100,"available":50,"startup":true}],)"
            R"("readRate":null,"writeRate":null,"readsPerSec":0.1,"writesPerSec":null,)"
            R"("readTotal":18446744073709551615,"writeTotal":null},)"
            R"("network":{"rxRate":null,"txRate":null,"rxTotal":10,"txTotal":0,"packetsIn":null,"packetsOut":null,)"
            R"("interface":"enp3s0","ipv4":"10.0.0.2"},)"
            R"("power":{"source":"battery","battery":{"percent":57,"state":"discharging","minutesLeft":180,"cycles":null,)"
            R"("health":null,"condition":null,"celsius":null,"watts":10,"voltage":11.4,"chargeMah":null,"fullMah":null,)"
            R"("designMah":null},"lowPowerMode":false,"adapterWatts":null},)"
            R"("processes":{"list":[{"pid":7,"name":"a\"b","cpu":0.1,"memory":4096,"diskRead":null,"diskWrite":null,)"
            R"("gpu":null,"netIn":null,"netOut":null}],"total":3,"gpu":false,"network":false}})");
  // The last 17 characters are exactly "processes":null} so a sample without a process list still
  // writes the key.
  SysmonSample empty;
  EXPECT_EQ(compact(sample_json(empty)).substr(compact(sample_json(empty)).size() - 17), R"("processes":null})");
}

// A float goes out as the digits that read back to it, not as the double it widens to.
TEST(SysmonSample, FloatsInTheirOwnShortestForm) {
  struct Case {
    float value;
    const char* want;
  } cases[] = {{0.1f, "0.1"},     {57.5f, "57.5"}, {12.3f, "12.3"}, {5.0f, "5"},
               {1e-7f, "1e-07"},  {3.4028235e38f, "3.4028235e+38"}, {-2.5f, "-2.5"}};
  for (const Case& c : cases) EXPECT_EQ(compact(f32_json(c.value)), c.want) << c.want;
  // JSON has no NaN or infinity, so these become null.
  EXPECT_EQ(f32_json(std::numeric_limits<float>::quiet_NaN()), nullptr);
  EXPECT_EQ(f32_json(-std::numeric_limits<float>::infinity()), nullptr);
  EXPECT_EQ(f64_json(std::numeric_limits<double>::infinity()), nullptr);
  // Whatever the float, its text reads back to it.
  std::mt19937 random(7);
  // The fixed seed gives the same 20000 patterns on each run, and a failure prints the bits that
  // caused it.
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t bits = random();
    float f;
    // Copying raw bits reaches tiny subnormal and huge values alike, which a uniform range would
    // rarely hit.
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    EXPECT_EQ(std::strtof(compact(f32_json(f)).c_str(), nullptr), f) << bits;
  }
}

// A kind may be a lower-case string, or an object with a single key whose value is null. Two keys,
// no key, or a value of 1 are refused.
TEST(SysmonSample, TheProcessKindArgument) {
  struct Case {
    const char* json;
    std::optional<ProcessKind> want;
  } cases[] = {
      {R"("cpu")", ProcessKind::Cpu},        {R"("network")", ProcessKind::Network},
      {R"({"gpu":null})", ProcessKind::Gpu}, {R"("CPU")", std::nullopt},
      {"3", std::nullopt},                    {"true", std::nullopt},
      {"[]", std::nullopt},                   {"{}", std::nullopt},
      {R"({"gpu":1})", std::nullopt},         {R"({"gpu":null,"cpu":null})", std::nullopt},
      {R"({"GPU":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<ProcessKind> r = read_arg(json::Json::parse(c.json), ArgTag<ProcessKind>{});
    // An error is turned into nullopt, so one comparison covers both accepted and refused input.
    EXPECT_EQ(r.ok() ? std::optional<ProcessKind>(*r) : std::nullopt, c.want) << c.json;
  }
  EXPECT_EQ(read_arg(json::Json("CPU"), ArgTag<ProcessKind>{}).error(),
            "unknown variant `CPU`, expected one of `cpu`, `memory`, `disk`, `gpu`, `network`");
}

}  // namespace
}  // namespace tumbleden::sysmon
