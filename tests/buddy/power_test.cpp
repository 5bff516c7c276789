// The energy saver over fake power-supply folders: which machines count as on battery, and that the
// folder is left alone while the setting is off.
#include "buddy/power.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_sysroot.hpp"
#include "sysmon/power.hpp"

namespace tumbleden::buddy {
namespace {

using Tree = std::function<void(testing::FakeSysroot&)>;

// Writes one small file per key, with the newline that the kernel's sysfs attributes end in, so
// the reader has to strip it before it compares a type or a number.
void supply(testing::FakeSysroot& t, const std::string& name, std::vector<std::pair<std::string, std::string>> files) {
  for (const auto& [k, v] : files) t.put("sys/class/power_supply/" + name + "/" + k, v + "\n");
}

// Each case builds a folder tree, reads it through the real sysmon reader and passes the reading
// to update_energy_saver. The flag starts out wrong, so the first call must report a change.
TEST(EnergySaver, FollowsWhatThePowerFolderSays) {
  const struct {
    const char* name;
    Tree tree;
    bool on;
  } cases[] = {
      {"mains online", [](auto& t) {
         supply(t, "BAT0", {{"type", "Battery"}, {"capacity", "40"}});
         supply(t, "AC", {{"type", "Mains"}, {"online", "1"}});
       }, false},
      {"battery only", [](auto& t) {
         // A full battery still counts as on battery: the offline mains decides, not the charge.
         supply(t, "BAT0", {{"type", "Battery"}, {"capacity", "100"}});
         supply(t, "AC", {{"type", "Mains"}, {"online", "0"}});
       }, true},
      {"usb charger online beside a battery", [](auto& t) {
         supply(t, "BAT0", {{"type", "Battery"}, {"capacity", "40"}});
         // USB power that is online counts like mains, so the battery beside it doesn't turn the
         // saver on.
         supply(t, "ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}});
       }, false},
      {"only a mouse's battery", [](auto& t) {
         // Scope "Device" marks a battery that powers a peripheral, so it says nothing about the
         // machine itself.
         supply(t, "hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}});
       }, false},
      {"no supply at all", [](auto&) {}, false},
      {"mains without online, unknown types", [](auto& t) {
         supply(t, "BAT0", {{"type", "Battery"}, {"capacity", "40"}});
         supply(t, "AC", {{"type", "Mains"}});
         // An unknown type is passed over even with online at 1. The mains has no online file to
         // vouch for it, so BAT0 alone decides and the answer is true.
         supply(t, "odd", {{"type", "Unknown"}, {"online", "1"}});
       }, true},
      {"unreadable files", [](auto& t) {
         t.dir("sys/class/power_supply/AC/online");  // a folder where the file belongs
         t.put("sys/class/power_supply/AC/type", "Mains\n");
         // One mebibyte of the letter B is no known type, and neither is the empty file below, so
         // no battery is recognised and the saver stays off.
         t.put("sys/class/power_supply/BAT0/type", std::string(1 << 20, 'B'));
         t.put("sys/class/power_supply/BAT1/type", "");
       }, false},
      {"mains online behind a link", [](auto& t) {
         supply(t, "BAT0", {{"type", "Battery"}, {"capacity", "40"}});
         supply(t, "real-ac", {{"type", "Mains"}, {"online", "1"}});
         std::filesystem::create_directory_symlink(t.path() / "sys/class/power_supply/real-ac",
                                                   t.path() / "sys/class/power_supply/AC");
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSysroot tree;
    tree.dir("sys/class/power_supply");
    c.tree(tree);
    // Starting from the opposite of the expected value makes the first call return that value.
    // Starting equal, it would return nullopt and show nothing.
    std::atomic<bool> flag{!c.on};
    EXPECT_EQ(update_energy_saver(flag, true, [&] { return sysmon::read_power_sources(tree.root()); }), c.on);
    EXPECT_EQ(flag.load(), c.on);
    EXPECT_EQ(update_energy_saver(flag, true, [&] { return sysmon::read_power_sources(tree.root()); }), std::nullopt)
        << "nothing changed";
  }
}

// With the setting off a flag left on is cleared and reported once, without calling the reader.
// The counter shows that the same reader runs once the setting is on.
TEST(EnergySaver, SettingOffLeavesThePowerSupplyUnread) {
  std::atomic<bool> flag{true};
  int reads = 0;
  auto read = [&] {
    ++reads;
    sysmon::PowerReading r;
    r.source = sysmon::PowerSource::Battery;
    return r;
  };
  EXPECT_EQ(update_energy_saver(flag, false, read), false);
  EXPECT_EQ(update_energy_saver(flag, false, read), std::nullopt);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(update_energy_saver(flag, true, read), true);
  EXPECT_EQ(reads, 1);
}

// Low power mode turns the saver on even though the source is Ac.
TEST(EnergySaver, LowPowerModeCountsOnMains) {
  std::atomic<bool> flag{false};
  sysmon::PowerReading r;
  r.source = sysmon::PowerSource::Ac;
  r.low_power_mode = true;
  EXPECT_EQ(update_energy_saver(flag, true, [&] { return r; }), true);
}

}  // namespace
}  // namespace tumbleden::buddy
