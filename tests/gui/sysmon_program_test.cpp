// The manager page asks the program for a reading of the machine: a fake one named by the test
// hook, and the real one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "app/context.hpp"
#include "app/state.hpp"
#include "app/run.hpp"
#include "base/json.hpp"
#include "gui/dbusmenu.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "gui/real_manager.hpp"
#include "support/fake_sysroot.hpp"
#include "support/temp_home.hpp"
#include "sysmon/parse.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::TempHome;

// A machine with memory half used, a CPU sensor at 48.25 °C and a battery at 57 % that lasts three
// hours at 10 W.
void fill_fake_machine(testing::FakeSysroot& tree) {
  tree.put("proc/meminfo", "MemTotal: 4000 kB\nMemAvailable: 2000 kB\n");
  tree.put("proc/stat", "cpu  1 1 1 1\ncpu0 1 1 1 1\ncpu1 1 1 1 1\ncpu2 1 1 1 1\n");
  tree.put("sys/class/hwmon/hwmon0/name", "k10temp\n");
  tree.put("sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
  tree.put("sys/class/hwmon/hwmon0/temp1_input", "48250\n");
  for (auto [k, v] : {std::pair{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"},
                      {"energy_now", "30000000"}, {"power_now", "10000000"}})
    tree.put(std::string("sys/class/power_supply/BAT0/") + k, std::string(v) + "\n");
}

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
  fill_fake_machine(tree);
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  Json got = ask_the_program(home);
  unsetenv("TUMBLEDEN_TEST_SYSROOT");

  ASSERT_TRUE(got["plain"].is_object()) << got.dump();
  const Json& r = got["plain"];
  EXPECT_EQ(r["memory"]["total"], 4000 * 1024);
  EXPECT_EQ(r["memory"]["used"], 2000 * 1024);
  EXPECT_EQ(r["cpu"]["cores"].size(), 3u);
  EXPECT_EQ(r["power"]["source"], "battery");
  EXPECT_EQ(r["power"]["battery"]["percent"], 57);
  EXPECT_EQ(r["power"]["battery"]["minutesLeft"], 180);
  EXPECT_EQ(r["power"]["battery"]["watts"], 10);
  EXPECT_EQ(r["temps"]["cpu"]["count"], 1);
  // Field by field: whether the reading was written afresh or kept, its keys may come in either order.
  EXPECT_EQ(r["temps"]["hottest"].size(), 2u);
  EXPECT_EQ(r["temps"]["hottest"]["label"], "k10temp Tctl");
  EXPECT_EQ(r["temps"]["hottest"]["celsius"], 48.25);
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

// "Turn on" in the System tab saves the setting; the tab then shows the fake machine's battery.
TEST(SysmonProgram, TheSystemTabTurnsTheMonitorOn) {
  TempHome home;
  testing::FakeSysroot tree;
  fill_fake_machine(tree);
  setenv("TUMBLEDEN_TEST_SYSROOT", tree.path().c_str(), 1);
  testing::run_real_manager(
      home, [](shell::App&, AppState& state) { *state.pending_tab.lock() = "system"; },
      [&](shell::App&, shell::Window& w, AppState& state) {
        ASSERT_TRUE(testing::page_until(w, R"(document.querySelector(".sys-off .btn")?.textContent === "Turn on")"));
        testing::js(w, R"(document.querySelector(".sys-off .btn").click();)");
        ASSERT_TRUE(testing::spin_until([&] { return state.settings.lock()->sysmon.enabled; }, testing::kPageWait));
        ASSERT_TRUE(testing::page_until(w, R"(document.getElementById("sys-tab-power") !== null)"));
        testing::js(w, R"(document.getElementById("sys-tab-power").click();)");
        EXPECT_TRUE(testing::page_until(w, R"(document.querySelector(".sys-big-value")?.textContent === "57%")"));
        EXPECT_EQ(testing::js(w, R"(return document.querySelector("#sys-tab-power .sys-item-detail").textContent;)"),
                  "3 h left");
      });
  unsetenv("TUMBLEDEN_TEST_SYSROOT");
}

// The tray's system line, as a panel reads the exported menu.
TEST(SysmonProgram, TheTrayLineShowsTheMachine) {
  TempHome home;
  testing::FakeSysroot tree;
  fill_fake_machine(tree);
  testing::write_file(home.config_dir() / "settings.json", R"({"sysmon": {"enabled": true, "trayLine": true}})");
  testing::WatcherThread watcher(true);
  testing::Program p(home, {}, {}, {{"TUMBLEDEN_TEST_SYSROOT", tree.path().string()}});
  ASSERT_TRUE(testing::eventually([&] { return !watcher.item().first.empty(); })) << p.log();
  GDBusConnection* bus = testing::new_bus_connection();
  testing::PanelClient panel(bus, watcher.item());
  std::string line;
  EXPECT_TRUE(testing::eventually([&] {
    Json menu = panel.layout();
    if (!menu.contains("children") || menu["children"].empty()) return false;
    line = menu["children"][0]["props"].value("label", "");
    return line.rfind("CPU ", 0) == 0;
  })) << line << "\n" << p.log();
  EXPECT_THAT(line, ::testing::MatchesRegex("CPU [0-9]+% \u00b7 Memory 50% \u00b7 48 \u00b0C \u00b7 Battery 57%"));
  g_object_unref(bus);
}

}  // namespace
}  // namespace tumbleden
