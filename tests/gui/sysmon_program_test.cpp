// The manager page asks the program for a reading of the machine: a fake one named by the test
// hook, and the real one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "app/context.hpp"
#include "app/run.hpp"
#include "base/json.hpp"
#include "gui/gui_support.hpp"
#include "support/fake_sysroot.hpp"
#include "support/temp_home.hpp"
#include "sysmon/parse.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::TempHome;

// Two readings from the manager page, without and with a process list.
Json ask_the_program(const TempHome& home) {
  testing::write_file(home.config_dir() / "settings.json", R"({"sysmon": {"enabled": true}})");
  auto context = std::make_shared<const AppContext>(generated_context());
  Json got;
  EXPECT_EQ(testing::run_driven(shell_options(context),
                                [&](shell::App& app) {
                                  std::shared_ptr<shell::Window> w;
                                  ASSERT_TRUE(testing::spin_until(
                                      [&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
                                  got = testing::run_js(*w, R"JS(
const call = async (cmd, args = {}) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd, json: JSON.stringify(args)}));
  return "err" in reply ? {err: reply.err} : reply.ok;
};
return {plain: await call("sysmon_sample"), procs: await call("sysmon_sample", {processes: "cpu"})};
)JS");
                                }),
            0);
  return got;
}

TEST(SysmonProgram, AFakeMachineThroughTheTestHook) {
  TempHome home;
  testing::FakeSysroot tree;
  tree.put("proc/meminfo", "MemTotal: 4000 kB\nMemAvailable: 1000 kB\n");
  tree.put("proc/stat", "cpu  1 1 1 1\ncpu0 1 1 1 1\ncpu1 1 1 1 1\ncpu2 1 1 1 1\n");
  tree.put("sys/class/hwmon/hwmon0/name", "k10temp\n");
  tree.put("sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
  tree.put("sys/class/hwmon/hwmon0/temp1_input", "48250\n");
  for (auto [k, v] : {std::pair{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"},
                      {"energy_now", "30000000"}, {"power_now", "10000000"}})
    tree.put(std::string("sys/class/power_supply/BAT0/") + k, std::string(v) + "\n");
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  Json got = ask_the_program(home);
  unsetenv("TUMBLEDEN_TEST_SYSROOT");

  ASSERT_TRUE(got["plain"].is_object()) << got.dump();
  const Json& r = got["plain"];
  EXPECT_EQ(r["memory"]["total"], 4000 * 1024);
  EXPECT_EQ(r["memory"]["used"], 3000 * 1024);
  EXPECT_EQ(r["cpu"]["cores"].size(), 3u);
  EXPECT_EQ(r["power"]["source"], "battery");
  EXPECT_EQ(r["power"]["battery"]["percent"], 57);
  EXPECT_EQ(r["power"]["battery"]["minutesLeft"], 180);
  EXPECT_EQ(r["power"]["battery"]["watts"], 10);
  EXPECT_EQ(r["temps"]["cpu"]["count"], 1);
  EXPECT_EQ(r["temps"]["hottest"], Json::parse(R"({"label":"k10temp Tctl","celsius":48.25})"));
  EXPECT_EQ(r["processes"], nullptr);
  // The program finds no process of its own in the fake table: an empty list.
  ASSERT_TRUE(got["procs"]["processes"].is_object()) << got.dump();
  EXPECT_EQ(got["procs"]["processes"]["list"], Json::array());
}

TEST(SysmonProgram, TheRealMachine) {
  TempHome home;
  Json got = ask_the_program(home);
  ASSERT_TRUE(got["plain"].is_object()) << got.dump();
  const std::string meminfo = testing::read_file("/proc/meminfo");
  const std::string stat = testing::read_file("/proc/stat");
  EXPECT_EQ(got["plain"]["memory"]["total"], *sysmon::meminfo_of(meminfo).total);
  EXPECT_EQ(got["plain"]["cpu"]["cores"].size(), sysmon::stat_cpus_of(stat).each.size());
  EXPECT_EQ(got["plain"]["overview"]["memoryBytes"], *sysmon::meminfo_of(meminfo).total);
  // Its own processes are there, the program among them.
  ASSERT_TRUE(got["procs"]["processes"].is_object()) << got.dump();
  EXPECT_GE(got["procs"]["processes"]["total"], 1);
}

}  // namespace
}  // namespace tumbleden
