// The energy saver's check on a laptop-like power folder (a charger, a battery with every figure, two
// USB-C ports and a mouse's battery), the way the buddy thread runs it at most every 30 s.
#include <atomic>
#include <cstdio>
#include <string>

#include "buddy/power.hpp"
#include "figures.hpp"
#include "support/fake_sysroot.hpp"
#include "sysmon/power.hpp"

using namespace tumbleden;

int main() {
  testing::FakeSysroot tree;
  auto put = [&](const std::string& supply, const std::string& file, const std::string& value) {
    tree.put("sys/class/power_supply/" + supply + "/" + file, value + "\n");
  };
  put("AC", "type", "Mains");
  put("AC", "online", "0");
  for (const auto& [k, v] : {std::pair{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "64"},
                             {"energy_now", "35000000"}, {"energy_full", "52000000"},
                             {"energy_full_design", "57000000"}, {"power_now", "9100000"},
                             {"voltage_now", "11900000"}, {"cycle_count", "212"}, {"scope", "System"}})
    put("BAT0", k, v);
  for (const char* usb : {"ucsi-source-psy-USBC000:001", "ucsi-source-psy-USBC000:002"}) {
    put(usb, "type", "USB");
    put(usb, "online", "0");
  }
  put("hid-mouse-battery", "type", "Battery");
  put("hid-mouse-battery", "scope", "Device");
  put("hid-mouse-battery", "capacity", "80");

  const sysmon::SysRoot root = tree.root();
  std::atomic<bool> flag{false};
  int flips = 0;
  const bench::Figures f = bench::time_calls(2000, [&] {
    // Each call flips: the worst case, a change to announce every time.
    flag.store(!flag.load());
    if (buddy::update_energy_saver(flag, true, [&] { return sysmon::read_power_sources(root); })) ++flips;
  });
  std::printf("check_energy_saver on a laptop-like folder: median %.1f us, p99 %.1f us (aim: at most 1 ms); %d of "
              "2000 calls changed the flag\n",
              f.median, f.p99, flips);
  return 0;
}
