/*
 * Writes a fake sysfs power_supply folder and runs the power reader over it, checking which source
 * is reported and how the battery's raw attributes turn into percent, watts, minutes and health.
 * The files are the only input, so a test changes them and reads again to see the effect.
 * Attributes left by an earlier step would count in the next reading, so tests that reuse a
 * battery name remove the folder first.
 */
#include "sysmon/power.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_sysroot.hpp"

namespace tumbleden::sysmon {
namespace {

using testing::FakeSysroot;
using Attrs = std::map<std::string, std::string>;

class Power : public ::testing::Test {
 protected:
  // Makes one supply: a folder with a file per attribute, each ending in a newline as sysfs writes
  // them. It removes nothing that is already there.
  void supply(const std::string& name, const Attrs& attrs) {
    tree.dir("sys/class/power_supply/" + name);
    for (const auto& [k, v] : attrs) tree.put("sys/class/power_supply/" + name + "/" + k, v + "\n");
  }
  PowerReading read() { return read_power_sources(tree.root()); }
  FakeSysroot tree;
};

TEST_F(Power, NoSupplyFolderOrAnEmptyOne) {
  EXPECT_EQ(read(), PowerReading{});
  tree.dir("sys/class/power_supply");
  EXPECT_EQ(read(), PowerReading{});
}

// The battery says it is discharging, yet the online adapter decides the source; the battery's own
// state is reported unchanged beside it.
TEST_F(Power, AdapterOnlineWins) {
  supply("AC", {{"type", "Mains"}, {"online", "1"}});
  supply("BAT0", {{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"}});
  PowerReading p = read();
  EXPECT_EQ(p.source, PowerSource::Ac);
  ASSERT_TRUE(p.battery);
  EXPECT_EQ(p.battery->percent, 57);
  EXPECT_EQ(p.battery->state, BatteryState::Discharging);
  EXPECT_FALSE(p.low_power_mode);
  EXPECT_EQ(p.adapter_watts, std::nullopt);
}

TEST_F(Power, BatteryFigures) {
  // Energy, charge, power, current and voltage are in millionths of their units. Each case is
  // written as BAT0 and its check looks at the figures that case is about. In "over two days", 60
  // Wh at 1 W would be 60 hours, or 3600 minutes, past the 2880 of two days, so no time is given.
  struct Case {
    const char* what;
    Attrs attrs;
    void (*check)(const BatteryReading&);
  } cases[] = {
      {"energy and power",
       {{"status", "Discharging"}, {"energy_now", "30000000"}, {"power_now", "10000000"}},
       [](const BatteryReading& b) {
         // 30 Wh at 10 W last 3 hours.
         EXPECT_EQ(b.minutes_left, 180u);
         EXPECT_EQ(b.watts, 10.0f);
         EXPECT_EQ(b.charge_mah, std::nullopt);  // the mAh fields only come from charge files
       }},
      {"charging in charge",
       {{"status", "Charging"}, {"charge_now", "2000000"}, {"charge_full", "5000000"}, {"current_now", "1500000"},
        {"voltage_now", "12000000"}},
       [](const BatteryReading& b) {
         EXPECT_EQ(b.state, BatteryState::Charging);
         // While charging, the time is what is still missing: (5000 - 2000) mAh at 1500 mA is 2
         // hours.
         EXPECT_EQ(b.minutes_left, 120u);
         // Without power_now the watts come from current times voltage: 1.5 A * 12 V.
         EXPECT_EQ(b.watts, 18.0f);
         EXPECT_EQ(b.voltage, 12.0f);
         EXPECT_EQ(b.charge_mah, 2000u);
         EXPECT_EQ(b.full_mah, 5000u);
       }},
      {"rate 0", {{"status", "Discharging"}, {"energy_now", "30000000"}, {"power_now", "0"}},
       [](const BatteryReading& b) {
         // A rate of 0 would mean dividing by zero, so neither a time nor a wattage is given.
         EXPECT_EQ(b.minutes_left, std::nullopt);
         EXPECT_EQ(b.watts, std::nullopt);
       }},
      {"over two days", {{"status", "Discharging"}, {"energy_now", "60000000"}, {"power_now", "1000000"}},
       [](const BatteryReading& b) { EXPECT_EQ(b.minutes_left, std::nullopt); }},
      {"full", {{"status", "Full"}, {"energy_now", "1"}, {"power_now", "1"}},
       [](const BatteryReading& b) {
         EXPECT_EQ(b.state, BatteryState::Charged);
         EXPECT_EQ(b.minutes_left, std::nullopt);
       }},
      {"not charging", {{"status", "Not charging"}},
       [](const BatteryReading& b) { EXPECT_EQ(b.state, BatteryState::NotCharging); }},
      {"unknown status", {{"status", "Unknown"}},
       [](const BatteryReading& b) { EXPECT_EQ(b.state, BatteryState::Discharging); }},
      {"capped capacity and health",
       {{"energy_now", "1"}, {"energy_full", "45000000"}, {"energy_full_design", "50000000"}, {"temp", "315"},
        {"cycle_count", "0"}, {"charge_full_design", "999"}},
       [](const BatteryReading& b) {
         // 45 Wh of the designed 50 Wh. The temperature below is in tenths of a degree, so 315 is
         // 31.5.
         EXPECT_EQ(b.health, 90.0f);
         EXPECT_EQ(b.celsius, 31.5f);
         // A cycle count of 0 is reported as missing.
         EXPECT_EQ(b.cycles, std::nullopt);
         EXPECT_EQ(b.design_mah, std::nullopt);
       }},
      {"health at most 100, cold battery",
       {{"energy_now", "1"}, {"energy_full", "60"}, {"energy_full_design", "50"}, {"temp", "40"}, {"cycle_count", "+12"}},
       [](const BatteryReading& b) {
         // 60 of 50 would be 120%.
         EXPECT_EQ(b.health, 100.0f);
         EXPECT_EQ(b.celsius, std::nullopt);
         EXPECT_EQ(b.cycles, 12u);
       }},
      {"signs and fractions are no numbers",
       {{"status", "Discharging"}, {"energy_now", "-5"}, {"charge_now", "57.5"}, {"power_now", "1000000"}},
       [](const BatteryReading& b) {
         EXPECT_EQ(b.minutes_left, std::nullopt);
         // The 57.5 is refused whole, not cut to 57.
         EXPECT_EQ(b.charge_mah, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, files of the case before would remain; its power_now, for example, could give
    // this one a wattage.
    tree.remove("sys/class/power_supply");
    Attrs attrs = c.attrs;
    attrs["type"] = "Battery";
    // Set for each case, so every one also checks that a capacity above 100 is reported as 100.
    attrs["capacity"] = "104";
    supply("BAT0", attrs);
    PowerReading p = read();
    EXPECT_EQ(p.source, PowerSource::Battery);
    ASSERT_TRUE(p.battery);
    EXPECT_EQ(p.battery->percent, 100);
    c.check(*p.battery);
  }
}

TEST_F(Power, WhichBatteryIsReported) {
  // Capacity that is no plain number: the battery is not reported at all.
  for (const char* capacity : {"-1", "57.5", ""}) {
    tree.remove("sys/class/power_supply");
    supply("BAT0", {{"type", "Battery"}, {"capacity", capacity}});
    EXPECT_EQ(read(), PowerReading{}) << capacity;
  }
  tree.remove("sys/class/power_supply");
  // The scope Device marks a battery that powers a peripheral, not the computer. Its 10% differs
  // from the other two, so the percentage tells which battery was picked.
  supply("hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}});
  supply("BAT1", {{"type", "Battery"}, {"capacity", "33"}});
  supply("BAT2", {{"type", "Battery"}, {"capacity", "44"}});
  supply("ucsi", {{"type", "USB"}, {"online", "0"}});
  PowerReading p = read();
  // The USB supply is offline, so it does not make the source Ac.
  EXPECT_EQ(p.source, PowerSource::Battery);
  ASSERT_TRUE(p.battery);
  // The first kept battery in directory order: BAT1 or BAT2, never the mouse.
  EXPECT_NE(p.battery->percent, 10);
}

TEST_F(Power, AttributesAreTrimmedAndBounded) {
  supply("BAT0", {{"type", "Battery"}});
  // Blanks around the number and a leading plus are accepted.
  tree.put("sys/class/power_supply/BAT0/capacity", "  +42 \n");
  EXPECT_EQ(read().battery->percent, 42);
  tree.put("sys/class/power_supply/BAT0/status", std::string(10000, 'C'));
  // An attribute this long yields no value instead of a cut-off one, and the state then falls back
  // to Discharging, as for an unknown status.
  EXPECT_EQ(read_supply_attr(tree.path() / "sys/class/power_supply/BAT0", "status"), std::nullopt);
  EXPECT_EQ(read().battery->state, BatteryState::Discharging);
}

}  // namespace
}  // namespace tumbleden::sysmon
