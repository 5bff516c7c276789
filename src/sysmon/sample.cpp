/*
 * Turns a SysmonSample into the JSON record, and reads a ProcessKind back from JSON. sample_json
 * calls one writer per section, and these share the helpers for optional values, enums and floats.
 * A missing value is written as null, so the keys of each object stay the same from sample to
 * sample. The kind names sit in one table used in both directions.
 */
#include "sysmon/sample.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tumbleden::sysmon {
namespace {

using json::Json;

// Indexed by the enum's numeric value and cast back from the index, so the order must match
// ProcessKind.
constexpr const char* kKindTexts[kProcessKinds] = {"cpu", "memory", "disk", "gpu", "network"};

// For optionals whose value has a direct JSON form; structs and enums go through opt_with.
template <class T>
Json opt(const std::optional<T>& v) {
  if (!v) return nullptr;
  // Floats need their own branch: converted directly, 0.1f would widen to 0.10000000149011612.
  if constexpr (std::is_same_v<T, float>) return f32_json(*v);
  else if constexpr (std::is_same_v<T, double>) return f64_json(*v);
  else return Json(*v);
}

// write runs only when there is a value, so writers need not handle none.
template <class T, class Write>
Json opt_with(const std::optional<T>& v, Write write) {
  return v ? write(*v) : Json(nullptr);
}

// Without a default case, compilers that check switches over enums can point out a new enumerator.
// A value outside the enum falls through to the last return.
const char* core_kind_text(CoreKind k) {
  switch (k) {
    case CoreKind::Performance: return "performance";
    case CoreKind::Efficiency: return "efficiency";
    case CoreKind::Unknown: break;
  }
  return "unknown";
}

// The normal case shares the return after the switch with values outside the enum.
const char* pressure_text(MemoryPressure p) {
  switch (p) {
    case MemoryPressure::Warning: return "warning";
    case MemoryPressure::Critical: return "critical";
    case MemoryPressure::Normal: break;
  }
  return "normal";
}

const char* thermal_text(ThermalState t) {
  switch (t) {
    case ThermalState::Fair: return "fair";
    case ThermalState::Serious: return "serious";
    case ThermalState::Critical: return "critical";
    case ThermalState::Nominal: break;
  }
  return "nominal";
}

// Anything but battery or ups is written as "ac"; an unknown source is handled by the caller, as
// null.
const char* source_text(PowerSource s) {
  switch (s) {
    case PowerSource::Battery: return "battery";
    case PowerSource::Ups: return "ups";
    case PowerSource::Ac: break;
  }
  return "ac";
}

const char* battery_state_text(BatteryState s) {
  switch (s) {
    case BatteryState::Charging: return "charging";
    case BatteryState::Charged: return "charged";
    case BatteryState::NotCharging: return "notCharging";
    case BatteryState::Discharging: break;
  }
  return "discharging";
}

// avg and max are plain floats, yet can still be written as null: f32_json does so for NaN and
// infinity.
Json group_json(const TempGroup& g) {
  Json o = Json::object();
  o["avg"] = f32_json(g.avg);
  o["max"] = f32_json(g.max);
  o["count"] = g.count;
  return o;
}

Json sensor_json(const SensorReading& s) {
  Json o = Json::object();
  o["label"] = s.label;
  o["celsius"] = f32_json(s.celsius);
  return o;
}

// Memory size and uptime are plain numbers here, so 0 is written as 0 and never as null.
Json overview_json(const SysmonOverview& v) {
  Json o = Json::object();
  o["chip"] = opt(v.chip);
  o["model"] = opt(v.model);
  o["osName"] = opt(v.os_name);
  o["osVersion"] = opt(v.os_version);
  o["performanceCores"] = opt(v.performance_cores);
  o["efficiencyCores"] = opt(v.efficiency_cores);
  o["physicalCores"] = opt(v.physical_cores);
  o["memoryBytes"] = v.memory_bytes;
  o["uptimeSecs"] = v.uptime_secs;
  return o;
}

Json cpu_json(const CpuReading& c) {
  Json o = Json::object();
  o["usage"] = opt(c.usage);
  // Always an array: a reading without cores gives an empty one, not null.
  Json cores = Json::array();
  for (const CoreReading& core : c.cores) {
    Json e = Json::object();
    e["usage"] = f32_json(core.usage);
    e["kind"] = core_kind_text(core.kind);
    cores.push_back(std::move(e));
  }
  o["cores"] = std::move(cores);
  // The three averages stand or fall together: without a load the whole object is null.
  o["load"] = opt_with(c.load, [](const LoadAverage& l) {
    Json e = Json::object();
    e["one"] = f64_json(l.one);
    e["five"] = f64_json(l.five);
    e["fifteen"] = f64_json(l.fifteen);
    return e;
  });
  o["user"] = opt(c.user);
  o["system"] = opt(c.system);
  return o;
}

Json memory_json(const MemoryReading& m) {
  Json o = Json::object();
  o["total"] = m.total;
  o["used"] = m.used;
  o["swapTotal"] = m.swap_total;
  o["swapUsed"] = m.swap_used;
  o["app"] = opt(m.app);
  o["wired"] = opt(m.wired);
  o["compressed"] = opt(m.compressed);
  o["cached"] = opt(m.cached);
  // The lambda turns the text into Json, because both arms of the conditional in opt_with must
  // have one type.
  o["pressure"] = opt_with(m.pressure, [](MemoryPressure p) { return Json(pressure_text(p)); });
  return o;
}

// Groups become objects, while ssd and battery are written as bare values. The sensors array is
// present even when empty.
Json temps_json(const TempReading& t) {
  Json o = Json::object();
  o["chip"] = opt_with(t.chip, group_json);
  o["cpu"] = opt_with(t.cpu, group_json);
  o["gpu"] = opt_with(t.gpu, group_json);
  o["board"] = opt_with(t.board, group_json);
  o["ssd"] = opt(t.ssd);
  o["battery"] = opt(t.battery);
  o["hottest"] = opt_with(t.hottest, sensor_json);
  Json sensors = Json::array();
  for (const SensorReading& s : t.sensors) sensors.push_back(sensor_json(s));
  o["sensors"] = std::move(sensors);
  o["thermal"] = opt_with(t.thermal, [](ThermalState s) { return Json(thermal_text(s)); });
  return o;
}

// No GPU gives an empty array; a GPU with unknown figures still gets its entry, with nulls.
Json gpus_json(const std::vector<GpuReading>& gpus) {
  Json a = Json::array();
  for (const GpuReading& g : gpus) {
    Json o = Json::object();
    o["model"] = opt(g.model);
    o["cores"] = opt(g.cores);
    o["usage"] = opt(g.usage);
    o["renderer"] = opt(g.renderer);
    o["tiler"] = opt(g.tiler);
    o["memoryInUse"] = opt(g.memory_in_use);
    a.push_back(std::move(o));
  }
  return a;
}

// Volumes hold plain values, while the rates and totals of the whole reading may each be null.
Json disks_json(const DiskReading& d) {
  Json o = Json::object();
  Json volumes = Json::array();
  for (const VolumeReading& v : d.volumes) {
    Json e = Json::object();
    e["name"] = v.name;
    e["mount"] = v.mount;
    e["total"] = v.total;
    e["available"] = v.available;
    e["startup"] = v.startup;
    volumes.push_back(std::move(e));
  }
  o["volumes"] = std::move(volumes);
  o["readRate"] = opt(d.read_rate);
  o["writeRate"] = opt(d.write_rate);
  o["readsPerSec"] = opt(d.reads_per_sec);
  o["writesPerSec"] = opt(d.writes_per_sec);
  o["readTotal"] = opt(d.read_total);
  o["writeTotal"] = opt(d.write_total);
  return o;
}

// The byte totals are plain numbers, but rates, packet counts, interface and address can be null.
Json network_json(const NetworkReading& n) {
  Json o = Json::object();
  o["rxRate"] = opt(n.rx_rate);
  o["txRate"] = opt(n.tx_rate);
  o["rxTotal"] = n.rx_total;
  o["txTotal"] = n.tx_total;
  o["packetsIn"] = opt(n.packets_in);
  o["packetsOut"] = opt(n.packets_out);
  o["interface"] = opt(n.interface);
  o["ipv4"] = opt(n.ipv4);
  return o;
}

Json battery_json(const BatteryReading& b) {
  Json o = Json::object();
  o["percent"] = b.percent;
  // Always a text, as the state is not optional.
  o["state"] = battery_state_text(b.state);
  o["minutesLeft"] = opt(b.minutes_left);
  o["cycles"] = opt(b.cycles);
  o["health"] = opt(b.health);
  o["condition"] = opt(b.condition);
  o["celsius"] = opt(b.celsius);
  o["watts"] = opt(b.watts);
  o["voltage"] = opt(b.voltage);
  o["chargeMah"] = opt(b.charge_mah);
  o["fullMah"] = opt(b.full_mah);
  o["designMah"] = opt(b.design_mah);
  return o;
}

Json power_json(const PowerReading& p) {
  Json o = Json::object();
  o["source"] = opt_with(p.source, [](PowerSource s) { return Json(source_text(s)); });
  // Null when there is no battery, so a reader must test this before its fields.
  o["battery"] = opt_with(p.battery, battery_json);
  o["lowPowerMode"] = p.low_power_mode;
  o["adapterWatts"] = opt(p.adapter_watts);
  return o;
}

// Keeps the order of the list it is given. total comes from the reading and can exceed the length
// of list.
Json processes_json(const ProcessList& p) {
  Json o = Json::object();
  Json list = Json::array();
  for (const ProcessRow& r : p.list) {
    Json e = Json::object();
    e["pid"] = r.pid;
    e["name"] = r.name;
    e["cpu"] = opt(r.cpu);
    e["memory"] = opt(r.memory);
    e["diskRead"] = opt(r.disk_read);
    e["diskWrite"] = opt(r.disk_write);
    e["gpu"] = opt(r.gpu);
    e["netIn"] = opt(r.net_in);
    e["netOut"] = opt(r.net_out);
    list.push_back(std::move(e));
  }
  o["list"] = std::move(list);
  o["total"] = p.total;
  o["gpu"] = p.gpu;
  o["network"] = p.network;
  return o;
}

}  // namespace

// The remainder keeps a value past the last kind inside the table: 5 gives index 0, "cpu".
const char* process_kind_text(ProcessKind kind) { return kKindTexts[static_cast<int>(kind) % kProcessKinds]; }

// The match is exact, case included: "CPU" gives none.
std::optional<ProcessKind> process_kind_from_text(std::string_view text) {
  for (int i = 0; i < kProcessKinds; ++i)
    if (text == kKindTexts[i]) return static_cast<ProcessKind>(i);
  return std::nullopt;
}

// Takes two forms, "cpu" or {"cpu": null}; every other shape is an error whose text names what was
// found.
Result<ProcessKind> read_arg(const json::Json& value, ArgTag<ProcessKind>) {
  const std::string expected = "expected one of `cpu`, `memory`, `disk`, `gpu`, `network`";
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (auto kind = process_kind_from_text(text)) return *kind;
    return make_error(fmt::format("unknown variant `{}`, {}", text, expected));
  }
  // The size test also makes begin() valid to read; an empty object goes on to the last error.
  if (value.is_object() && value.size() == 1) {
    auto it = value.begin();
    std::optional<ProcessKind> kind = process_kind_from_text(it.key());
    if (!kind) return make_error(fmt::format("unknown variant `{}`, {}", it.key(), expected));
    // The key is checked first, so {"foo": 1} reports an unknown variant and {"cpu": 1} a wrong
    // type.
    if (!it.value().is_null())
      return make_error(fmt::format("invalid type: {}, expected unit", json::describe(it.value())));
    return *kind;
  }
  return make_error(fmt::format("invalid type: {}, expected enum ProcessKind", json::describe(value)));
}

// Goes through the float's shortest text, so 0.1f is written as 0.1. NaN and infinity have no JSON
// number and become null.
json::Json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[32];
  // Writes the fewest digits that read back as the same float. to_chars adds no terminator, which
  // strtod needs, so one is set by hand; the shortest text of a float leaves ample room in the
  // buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  *end = '\0';
  // Parsed as a double, so the digits are kept instead of the float's widened error.
  const double shortest = std::strtod(buf, nullptr);
  // Whole numbers as integers, so that 5 is written 5 and not 5.0.
  if (shortest == std::trunc(shortest) && std::fabs(shortest) < 9007199254740992.0 && !std::signbit(shortest))
    return static_cast<std::int64_t>(shortest);
  // Reached by fractions, by magnitudes of 2^53 and up, and by anything with the sign bit set,
  // such as -0.0, which an integer could not hold.
  return shortest;
}

// No detour through text: the value is a double already. Unlike f32_json, it leaves whole numbers
// as doubles.
json::Json f64_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

json::Json sample_json(const SysmonSample& s) {
  Json o = Json::object();
  o["overview"] = overview_json(s.overview);
  o["cpu"] = cpu_json(s.cpu);
  o["memory"] = memory_json(s.memory);
  o["temps"] = temps_json(s.temps);
  o["gpus"] = gpus_json(s.gpus);
  o["disks"] = disks_json(s.disks);
  o["network"] = network_json(s.network);
  o["power"] = power_json(s.power);
  // Null when the sample carries no process list, which differs from an object with an empty list.
  o["processes"] = opt_with(s.processes, processes_json);
  return o;
}

}  // namespace tumbleden::sysmon
