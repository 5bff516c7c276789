/*
 * Folds the entries of the kernel's power-supply folder into one PowerReading in a single pass.
 * Every attribute goes through read_supply_attr, and numbers then go through supply_number; a
 * failure at either step becomes none and leaves the field it feeds unset. battery_of derives the
 * battery's figures from those numbers, and the power source is settled only once the loop has
 * ended.
 */
#include "sysmon/power.hpp"

#include <cmath>
#include <system_error>

#include "sysmon/parse.hpp"

namespace tumbleden::sysmon {
namespace {

// Integer division drops the remainder: 4512900 gives 4512, while 999 gives 0 and so none. The
// range check comes before the cast, which would otherwise cut off high bits.
std::optional<std::uint32_t> mah_of(std::optional<std::uint64_t> micro) {
  if (!micro) return std::nullopt;
  const std::uint64_t mah = *micro / 1000;
  if (mah == 0 || mah > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(mah);
}

// Expects a capacity already parsed by the caller; every other attribute is optional.
BatteryReading battery_of(const std::filesystem::path& entry, std::uint64_t capacity) {
  auto number = [&](std::string_view name) -> std::optional<std::uint64_t> {
    std::optional<std::string> text = read_supply_attr(entry, name);
    return text ? supply_number(*text) : std::nullopt;
  };
  BatteryReading b;
  // The cap comes before the narrowing to 8 bits: 260 gives 100, where a bare cast would give 4.
  b.percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(capacity, 100));
  // A missing status compares unequal to every text, so it ends as Discharging, like an unknown
  // one.
  const std::optional<std::string> status = read_supply_attr(entry, "status");
  if (status == "Charging") b.state = BatteryState::Charging;
  else if (status == "Full") b.state = BatteryState::Charged;
  else if (status == "Not charging") b.state = BatteryState::NotCharging;
  else b.state = BatteryState::Discharging;

  std::optional<std::uint64_t> now, full, design, rate;
  const std::optional<std::uint64_t> power_now = number("power_now");
  const std::optional<std::uint64_t> current_now = number("current_now");
  // now, full, design and rate all come from one family, energy or charge, so that the units
  // cancel in the divisions below. A readable energy_now decides for energy, even if its
  // companions are missing.
  if (std::optional<std::uint64_t> energy = number("energy_now")) {
    now = energy;
    full = number("energy_full");
    design = number("energy_full_design");
    rate = power_now;
  } else {
    now = number("charge_now");
    full = number("charge_full");
    design = number("charge_full_design");
    rate = current_now;
  }

  std::optional<float> volts;
  // Zero volts counts as no reading, so no wattage is derived from it.
  if (std::optional<std::uint64_t> uv = number("voltage_now")) {
    const float v = static_cast<float>(*uv) / 1'000'000.0f;
    if (v > 0) volts = v;
  }
  b.voltage = volts;
  std::optional<float> watts;
  // Measured power comes first; otherwise current times voltage, so 1500000 and 12000000 give 1.5
  // × 12 = 18 W.
  if (power_now) watts = static_cast<float>(*power_now) / 1'000'000.0f;
  else if (current_now && volts) watts = static_cast<float>(*current_now) / 1'000'000.0f * *volts;
  if (watts && *watts >= 0.1f && *watts <= 300.0f) b.watts = watts;

  std::optional<double> minutes;
  // Amount over rate gives hours, times 60 minutes: 30000000 at 10000000 is 180. A zero rate gives
  // no estimate.
  if (b.state == BatteryState::Discharging && now && rate && *rate != 0) {
    minutes = static_cast<double>(*now) / static_cast<double>(*rate) * 60.0;
  } else if (b.state == BatteryState::Charging && now && full && rate && *rate != 0) {
    // Unsigned subtraction would wrap if now stood above full, so that case counts as nothing left
    // to charge.
    const std::uint64_t left = *full > *now ? *full - *now : 0;
    minutes = static_cast<double>(left) / static_cast<double>(*rate) * 60.0;
  }
  if (minutes) {
    // Rounding comes before the range test, so 0.4 minutes becomes 0 and is dropped, as is
    // anything above 2879.
    const double m = std::clamp(std::round(*minutes), 0.0, 4294967295.0);
    if (m >= 1 && m <= 2879) b.minutes_left = static_cast<std::uint32_t>(m);
  }

  if (std::optional<std::uint64_t> cycles = number("cycle_count"); cycles && *cycles != 0 && *cycles <= UINT32_MAX)
    b.cycles = static_cast<std::uint32_t>(*cycles);
  // A full charge of 45 against a design of 50 gives 90; a battery above its design is shown as
  // 100.
  if (design && full && *design != 0)
    b.health = std::min(static_cast<float>(*full) / static_cast<float>(*design) * 100.0f, 100.0f);
  // 312 becomes 31.2 degrees. A negative text does not parse, so it leaves the field unset.
  if (std::optional<std::uint64_t> tenths = number("temp")) {
    const float c = static_cast<float>(*tenths) / 10.0f;
    if (c >= 5.0f && c <= 80.0f) b.celsius = c;
  }
  // Read apart from the family chosen above: a battery with only energy attributes has no mAh
  // figures.
  b.charge_mah = mah_of(number("charge_now"));
  b.full_mah = mah_of(number("charge_full"));
  b.design_mah = mah_of(number("charge_full_design"));
  return b;
}

}  // namespace

std::optional<std::string> read_supply_attr(const std::filesystem::path& entry, std::string_view name) {
  std::optional<std::string> text = read_bounded(entry / name, kAttrLimit);
  if (!text) return std::nullopt;
  return std::string(trim_ascii(*text));
}

// Strips one plus at most: "+5" is 5, while "++5" and "-5" are none.
std::optional<std::uint64_t> supply_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_u64(text);
}

PowerReading read_power_sources(const SysRoot& root) {
  PowerReading out;
  bool adapter_online = false;
  std::error_code ec;
  // With the error code a missing folder does not throw: the loop is skipped and the default
  // reading returned. An error while advancing ends the loop and keeps what was found.
  std::filesystem::directory_iterator it(root.sys / "class" / "power_supply", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    const std::optional<std::string> type = read_supply_attr(entry, "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      std::optional<std::string> online = read_supply_attr(entry, "online");
      if (online && supply_number(*online) == 1u) adapter_online = true;
    } else if (*type == "Battery") {
      // The first usable battery wins. A supply without a scope attribute passes this test.
      if (read_supply_attr(entry, "scope") == "Device" || out.battery) continue;
      std::optional<std::string> capacity = read_supply_attr(entry, "capacity");
      std::optional<std::uint64_t> percent = capacity ? supply_number(*capacity) : std::nullopt;
      // Skipping here leaves out.battery empty, so a later battery can still be taken.
      if (!percent) continue;
      out.battery = battery_of(entry, *percent);
    }
  }
  // Directory order is unspecified, so the choice waits until all entries are seen; an online
  // adapter outranks a battery.
  if (adapter_online) out.source = PowerSource::Ac;
  else if (out.battery) out.source = PowerSource::Battery;
  return out;
}

}  // namespace tumbleden::sysmon
