/*
 * Reads, writes and tidies the user's settings as JSON. Each record type has a table pairing JSON
 * keys with fields, and each enumeration a word list; read_record and write_value walk these, so
 * one entry serves both directions. Reading parses strictly, starts from default_settings() and
 * overwrites the members present, failing as a whole on the first bad value. Overloads of
 * read_value and write_value are chosen by field type and call back into the record templates for
 * nested groups. normalize_settings is a separate step that brings numbers and routine steps into
 * range.
 */
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "base/args.hpp"
#include "base/members.hpp"
#include "base/persist.hpp"
#include "base/text.hpp"

namespace tumbleden {
using json::Json;

namespace {

// ---- enumeration words -------------------------------------------------------------------------

template <class E>
struct Words;

// The words must stand in the order of the enumerators, counted from 0: word_of uses the
// enumerator as an index and read_word casts the index back. "light" is at index 1 of Theme, so it
// reads as the enumerator with value 1. Swapping two words would change the meaning of files
// already written.
#define TUMBLEDEN_WORDS(Type, ...)                                               \
  template <>                                                                    \
  struct Words<Type> {                                                           \
    static constexpr std::string_view name = #Type;                              \
    static constexpr auto list = std::to_array<std::string_view>({__VA_ARGS__}); \
  };

TUMBLEDEN_WORDS(Theme, "system", "light", "dark")
TUMBLEDEN_WORDS(Motion, "system", "full", "reduced")
TUMBLEDEN_WORDS(Activity, "calm", "normal", "lively")
TUMBLEDEN_WORDS(WalkSpeed, "slow", "normal", "fast")
TUMBLEDEN_WORDS(LookRange, "near", "normal", "far")
TUMBLEDEN_WORDS(CarePace, "relaxed", "normal", "demanding")
TUMBLEDEN_WORDS(RosterSort, "name", "added", "out")
TUMBLEDEN_WORDS(RosterFilter, "all", "out", "home")
TUMBLEDEN_WORDS(WaterUnit, "system", "liters", "glasses", "ounces")
TUMBLEDEN_WORDS(TemperatureUnit, "system", "celsius", "fahrenheit")
TUMBLEDEN_WORDS(WeekStart, "system", "monday", "sunday", "saturday")
TUMBLEDEN_WORDS(TitleSpan, "day", "week", "month", "quarter", "year")
TUMBLEDEN_WORDS(ScenePet::Kind, "auto", "hidden", "pet")
#undef TUMBLEDEN_WORDS

template <class E>
std::string_view word_of(E e) {
  // The index isn't checked, so an enumerator added without its word would read past the list.
  return Words<E>::list[static_cast<std::size_t>(e)];
}

template <class E>
std::string expected_words() {
  std::string out;
  for (std::string_view w : Words<E>::list) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", w);
  return out;
}

// Words match exactly, with no folding of case: "Dark" is an unknown variant, and the message
// lists the words that would do.
template <class E>
Result<E> read_word(const Json& v) {
  if (!v.is_string())
    return make_error(fmt::format("invalid type: {}, expected enum {}", json::describe(v), Words<E>::name));
  const std::string& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < Words<E>::list.size(); ++i)
    if (Words<E>::list[i] == s) return static_cast<E>(i);
  return make_error(fmt::format("unknown variant `{}`, expected one of {}", s, expected_words<E>()));
}

// ---- the records' members, in key order --------------------------------------------------------

template <class T>
struct Record;

// True for the types that have a Record table. It keeps the generic record overloads apart from
// those for plain values, so a new group needs only its table to be read and written.
template <class T>
concept IsRecord = requires {
  Record<T>::members;
};

// A member is optional unless marked: when its key is left out, the field keeps the value it had
// before reading.
template <class T, class M>
constexpr members::Member<T, M> m(std::string_view key, M T::*field, bool required = false) {
  return members::member(key, field, required);
}

template <>
struct Record<WaterConfig> {
  using T = WaterConfig;
  static constexpr std::string_view name = "WaterConfig";
  // The strings are the keys in the file. Renaming one makes the old key unknown, so its saved
  // value is skipped and the default takes its place.
  static constexpr auto members = std::make_tuple(
      m("enabled", &T::enabled), m("everyMin", &T::every_min), m("goalMl", &T::goal_ml), m("glassMl", &T::glass_ml),
      m("bottleMl", &T::bottle_ml), m("unit", &T::unit), m("from", &T::from), m("to", &T::to));
};

template <>
struct Record<RoutineConfig> {
  using T = RoutineConfig;
  static constexpr std::string_view name = "RoutineConfig";
  static constexpr auto members =
      std::make_tuple(m("enabled", &T::enabled), m("time", &T::time), m("steps", &T::steps));
};

template <>
struct Record<FocusConfig> {
  using T = FocusConfig;
  static constexpr std::string_view name = "FocusConfig";
  static constexpr auto members =
      std::make_tuple(m("workMin", &T::work_min), m("breakMin", &T::break_min), m("longBreakMin", &T::long_break_min),
                      m("longEvery", &T::long_every));
};

template <>
struct Record<TimerConfig> {
  using T = TimerConfig;
  static constexpr std::string_view name = "TimerConfig";
  static constexpr auto members = std::make_tuple(m("sound", &T::sound));
};

template <>
struct Record<SysmonConfig> {
  using T = SysmonConfig;
  static constexpr std::string_view name = "SysmonConfig";
  static constexpr auto members =
      std::make_tuple(m("enabled", &T::enabled), m("trayLine", &T::tray_line), m("refreshSecs", &T::refresh_secs),
                      m("temperature", &T::temperature));
};

template <>
struct Record<NotchConfig> {
  using T = NotchConfig;
  static constexpr std::string_view name = "NotchConfig";
  static constexpr auto members =
      std::make_tuple(m("enabled", &T::enabled), m("status", &T::status), m("nudges", &T::nudges),
                      m("hover", &T::hover), m("reactions", &T::reactions));
};

template <>
struct Record<TrayConfig> {
  using T = TrayConfig;
  static constexpr std::string_view name = "TrayConfig";
  static constexpr auto members = std::make_tuple(m("panel", &T::panel), m("live", &T::live));
};

template <>
struct Record<TimeConfig> {
  using T = TimeConfig;
  static constexpr std::string_view name = "TimeConfig";
  static constexpr auto members = std::make_tuple(m("weekStart", &T::week_start), m("trayRows", &T::tray_rows),
                                                  m("glance", &T::glance), m("title", &T::title), m("pet", &T::pet));
};

template <>
struct Record<HabitsConfig> {
  using T = HabitsConfig;
  static constexpr std::string_view name = "HabitsConfig";
  static constexpr auto members =
      std::make_tuple(m("sound", &T::sound), m("cheer", &T::cheer), m("glance", &T::glance), m("tray", &T::tray));
};

template <>
struct Record<BreakConfig> {
  using T = BreakConfig;
  static constexpr std::string_view name = "BreakConfig";
  static constexpr auto members = std::make_tuple(m("enabled", &T::enabled), m("afterMin", &T::after_min));
};

template <>
struct Record<Collection> {
  using T = Collection;
  static constexpr std::string_view name = "Collection";
  // A collection without an id or a name is refused, which fails the whole settings read; the
  // other two may be left out.
  static constexpr auto members = std::make_tuple(m("id", &T::id, true), m("name", &T::name, true),
                                                  m("collapsed", &T::collapsed), m("pets", &T::pets));
};

template <>
struct Record<Settings> {
  using T = Settings;
  static constexpr std::string_view name = "Settings";
  // A field of Settings that isn't listed here is neither read nor written, so its value would be
  // lost at the next save. The order here is also the order in which members are written into the
  // object.
  static constexpr auto members = std::make_tuple(
      m("theme", &T::theme), m("motion", &T::motion), m("launchAtLogin", &T::launch_at_login), m("wander", &T::wander),
      m("activity", &T::activity), m("walkSpeed", &T::walk_speed), m("gravity", &T::gravity),
      m("dockEdges", &T::dock_edges), m("lookAtCursor", &T::look_at_cursor), m("lookRange", &T::look_range),
      m("showDockIcon", &T::show_dock_icon), m("hiddenZarvo", &T::hidden_zarvo), m("petScales", &T::pet_scales),
      m("runFlipped", &T::run_flipped), m("petLanes", &T::pet_lanes), m("collections", &T::collections),
      m("unsortedCollapsed", &T::unsorted_collapsed), m("care", &T::care), m("carePace", &T::care_pace),
      m("hoverCard", &T::hover_card), m("quest", &T::quest), m("questSound", &T::quest_sound),
      m("questVolume", &T::quest_volume), m("questCoins", &T::quest_coins), m("water", &T::water),
      m("morning", &T::morning), m("evening", &T::evening), m("focus", &T::focus), m("timers", &T::timers),
      m("sysmon", &T::sysmon), m("notch", &T::notch), m("tray", &T::tray), m("time", &T::time), m("habits", &T::habits),
      m("hideFromCapture", &T::hide_from_capture), m("hideInFullScreen", &T::hide_in_full_screen),
      m("hideHotkey", &T::hide_hotkey), m("captureHotkey", &T::capture_hotkey), m("quietCalls", &T::quiet_calls),
      m("hideInCalls", &T::hide_in_calls), m("breaks", &T::breaks), m("rosterSort", &T::roster_sort),
      m("rosterFilter", &T::roster_filter), m("energySaver", &T::energy_saver), m("tabOrder", &T::tab_order),
      m("hiddenTabs", &T::hidden_tabs), m("autoUpdate", &T::auto_update), m("crashReports", &T::crash_reports),
      m("usageStats", &T::usage_stats));
};

template <class T, class F>
void for_each_member(F&& f) {
  // The callback gets the member and its position in the table; read_record relies on that
  // position for its record of keys seen.
  members::for_each(Record<T>::members, f);
}

// ---- reading -----------------------------------------------------------------------------------

template <class T>
requires IsRecord<T> Result<T> read_record(const Json& v, T out);

// Every reader stores into `out` only when the value reads.
template <class R, class T>
Result<void> store(Result<R> r, T& out) {
  // The old value of out survives a failed read, and the reader's message is passed on unchanged.
  if (!r) return make_error(r.error());
  out = std::move(r).value();
  return {};
}

Result<void> read_value(const Json& v, bool& out) { return store(json::read_bool(v), out); }
Result<void> read_value(const Json& v, std::uint8_t& out) { return store(json::read_u8(v), out); }
Result<void> read_value(const Json& v, std::uint16_t& out) { return store(json::read_u16(v), out); }
Result<void> read_value(const Json& v, std::uint32_t& out) { return store(json::read_u32(v), out); }
Result<void> read_value(const Json& v, std::string& out) { return store(json::read_text(v), out); }
Result<void> read_value(const Json& v, std::vector<std::string>& out) {
  return store(read_arg(v, ArgTag<std::vector<std::string>>{}), out);
}

template <class E>
requires std::is_enum_v<E> Result<void> read_value(const Json& v, E& out) { return store(read_word<E>(v), out); }

// null is a value of its own here and clears the field, which differs from leaving the key out:
// that keeps the default.
Result<void> read_value(const Json& v, std::optional<TitleSpan>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  return store(read_word<TitleSpan>(v), out);
}

Result<void> read_value(const Json& v, ScenePet& out) {
  if (!v.is_object())
    return make_error(fmt::format("invalid type: {}, expected internally tagged enum ScenePet", json::describe(v)));
  auto kind = v.find("kind");
  if (kind == v.end()) return make_error("missing field `kind`");
  Result<ScenePet::Kind> k = read_word<ScenePet::Kind>(*kind);
  if (!k) return make_error(k.error());
  ScenePet pet{*k, {}};
  // The key is asked for with the "pet" kind alone; with "auto" or "hidden" a key is ignored and
  // pet.key stays empty.
  if (pet.kind == ScenePet::Kind::Pet) {
    auto key = v.find("key");
    if (key == v.end()) return make_error("missing field `key`");
    if (Result<void> r = read_value(*key, pet.key); !r) return r;
  }
  // Assigned at the end, so a missing or bad key doesn't leave a half-changed pet behind.
  out = std::move(pet);
  return {};
}

Result<void> read_value(const Json& v, std::unordered_map<std::string, double>& out) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  // Filled aside and moved in at the end: one value that isn't a number fails the whole map and
  // leaves out as it was. A number out of range doesn't fail, it is clamped.
  std::unordered_map<std::string, double> map;
  for (const auto& [key, value] : v.items()) {
    Result<double> d = json::read_f64(value);
    if (!d) return make_error(d.error());
    // A size outside what the pet menu offers would draw a pet too small to catch or too large to fit.
    map[key] = clamp_pet_scale(*d);
  }
  out = std::move(map);
  return {};
}

Result<void> read_value(const Json& v, std::unordered_map<std::string, Lane>& out) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  std::unordered_map<std::string, Lane> map;
  for (const auto& [key, value] : v.items()) {
    // An unknown lane fails the map as a whole; entries aren't skipped one by one.
    Result<Lane> lane = read_arg(value, ArgTag<Lane>{});
    if (!lane) return make_error(lane.error());
    map[key] = *lane;
  }
  out = std::move(map);
  return {};
}

Result<void> read_value(const Json& v, std::vector<Collection>& out) {
  if (!v.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  std::vector<Collection> list;
  list.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    Result<Collection> c = read_record(v[i], Collection{});
    // The position joins the message, counted from 0: a third collection without its id gives
    // "[2]: missing field `id`", and read_record puts "collections: " in front of that.
    if (!c) return make_error(fmt::format("[{}]: {}", i, c.error()));
    list.push_back(std::move(c).value());
  }
  out = std::move(list);
  return {};
}

template <class T>
requires IsRecord<T> Result<void> read_value(const Json& v, T& out) {
  // A group that is present takes its own defaults for the keys it leaves out.
  return store(read_record(v, T{}), out);
}

// out comes by value and carries the starting values, so the caller's own record is untouched when
// a member fails. The top level passes default_settings(), a nested group its own T{}.
template <class T>
requires IsRecord<T> Result<T> read_record(const Json& v, T out) {
  if (!v.is_object())
    return make_error(fmt::format("invalid type: {}, expected struct {}", json::describe(v), Record<T>::name));
  // One flag per table entry, at the same position; it tells a key that was given from a field
  // that merely holds its default.
  std::array<bool, std::tuple_size_v<decltype(Record<T>::members)>> seen{};
  for (const auto& item : v.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    // Keys are matched exactly; a key that is no member is skipped with its value.
    Result<void> read;
    // The return leaves only this callback, not the loop over the members, so the other entries
    // are still compared. If no key matches, read keeps its initial success and the loop moves on
    // to the next item.
    for_each_member<T>([&](const auto& member, std::size_t i) {
      if (member.key != key) return;
      seen[i] = true;
      // The field's type picks the read_value overload at compile time, which is why a new field
      // type needs an overload of its own.
      read = read_value(value, out.*(member.field));
    });
    // Each level puts its key in front, so the message grows into a path: a bad time in the
    // morning routine reads "morning: time: ..." followed by the reason.
    if (!read) return make_error(fmt::format("{}: {}", key, read.error()));
  }
  // Only the first missing member in table order is named: an empty collection object complains
  // about `id`, not about `name`.
  std::optional<std::string_view> missing;
  for_each_member<T>([&](const auto& member, std::size_t i) {
    if (member.required && !seen[i] && !missing) missing = member.key;
  });
  if (missing) return make_error(fmt::format("missing field `{}`", *missing));
  return out;
}

// ---- writing -----------------------------------------------------------------------------------

Json write_value(bool b) { return b; }
Json write_value(std::uint8_t n) { return n; }
Json write_value(std::uint16_t n) { return n; }
Json write_value(std::uint32_t n) { return n; }
Json write_value(const std::string& s) { return s; }
Json write_value(const std::vector<std::string>& list) { return Json(list); }

template <class E>
requires std::is_enum_v<E> Json write_value(E e) { return std::string(word_of(e)); }

Json write_value(const std::optional<TitleSpan>& span) {
  // Written as null when there is no span, which the reader turns back into an empty optional.
  return span ? Json(std::string(word_of(*span))) : Json(nullptr);
}

Json write_value(const ScenePet& pet) {
  Json j = Json::object();
  j["kind"] = std::string(word_of(pet.kind));
  // Matches the reader, which demands a key for this kind and ignores it for the others.
  if (pet.kind == ScenePet::Kind::Pet) j["key"] = pet.key;
  return j;
}

// A scale that is not a finite number is written as null, which the read-back check refuses.
Json write_value(const std::unordered_map<std::string, double>& map) {
  Json j = Json::object();
  for (const auto& [key, scale] : map) j[key] = std::isfinite(scale) ? Json(scale) : Json(nullptr);
  return j;
}

Json write_value(const std::unordered_map<std::string, Lane>& map) {
  Json j = Json::object();
  // Lanes are written by name, and lane_name must give a word that read_arg for Lane accepts, or
  // the saved file would fail its read-back check.
  for (const auto& [key, lane] : map) j[key] = std::string(lane_name(lane));
  return j;
}

// Declared ahead because the two depend on each other: the list overload below writes each
// collection through this template, and the template writes a Settings field through the list
// overload.
template <class T>
requires IsRecord<T> Json write_value(const T& record);

Json write_value(const std::vector<Collection>& list) {
  Json j = Json::array();
  for (const Collection& c : list) j.push_back(write_value(c));
  return j;
}

// Every member in the table is written, defaults included, so a saved file spells out the full
// record and a later change of a default doesn't alter it.
template <class T>
requires IsRecord<T> Json write_value(const T& record) {
  Json j = Json::object();
  for_each_member<T>(
      [&](const auto& member, std::size_t) { j[std::string(member.key)] = write_value(record.*(member.field)); });
  return j;
}

// ---- normalising -------------------------------------------------------------------------------

template <class N>
N clamp_to(N value, N low, N high) {
  // Callers name N explicitly, so plain int literals convert to the field's type; std::clamp needs
  // all three arguments to have one type.
  return std::clamp(value, low, high);
}

template <class N>
N one_of_or(N value, std::initializer_list<N> allowed, N fallback) {
  // A value off the list becomes the fallback, not its nearest neighbour.
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
}

// Steps are cleaned, blank and repeated ones dropped, and at most eight kept.
std::vector<std::string> clean_steps(const std::vector<std::string>& steps) {
  std::vector<std::string> kept;
  for (const std::string& step : steps) {
    // The limit counts steps kept, not steps given: ten steps of which two are blank still yield
    // eight.
    if (kept.size() == 8) break;
    // Cleaned before comparing, so two steps that differ only in what clean_name removes count as
    // a repeat. The first one stays, and the order is kept.
    std::string cleaned = clean_name(step, 60);
    if (cleaned.empty() || std::find(kept.begin(), kept.end(), cleaned) != kept.end()) continue;
    kept.push_back(std::move(cleaned));
  }
  return kept;
}

}  // namespace

// An explicit choice of unit wins; the locale is asked only when the setting is System.
bool uses_fahrenheit(TemperatureUnit unit, const LocaleFacts& locale) {
  return unit == TemperatureUnit::Fahrenheit || (unit == TemperatureUnit::System && locale.fahrenheit);
}

Settings default_settings() { return Settings{}; }

// NaN needs its own case: its comparisons are all false, so std::clamp would hand it back
// unchanged. Infinities are clamped to the nearer limit.
double clamp_pet_scale(double scale) {
  if (std::isnan(scale)) return kDefaultPetScale;
  return std::clamp(scale, kMinPetScale, kMaxPetScale);
}

// The view points into a static word list, so it stays valid after the call.
std::string_view theme_word(Theme theme) { return word_of(theme); }
std::string_view motion_word(Motion motion) { return word_of(motion); }
std::string_view water_unit_word(WaterUnit unit) { return word_of(unit); }

Result<Settings> deserialize_settings(std::string_view bytes) {
  json::ParseOptions options;
  // A pet key given twice in these maps is not an error: the later value wins.
  options.repeats_replace_in = {{"petScales"}, {"petLanes"}};
  Result<Json> doc = json::parse_strict(bytes, options);
  if (!doc) return make_error(doc.error());
  // Parsed text takes the same path as a value that is already JSON, so both are held to the same
  // rules.
  return deserialize_settings_arg(*doc);
}

// Tests that the text reads, not that its numbers are in range: a goalMl of 1 passes, since
// normalising isn't part of reading.
bool is_valid_settings_json(std::string_view bytes) { return deserialize_settings(bytes).ok(); }

// Starting from the defaults is what lets an older file without some keys still load.
Result<Settings> deserialize_settings_arg(const Json& value) { return read_record(value, default_settings()); }

Json settings_to_json(const Settings& settings) { return write_value(settings); }

std::string serialize_settings(const Settings& settings) {
  // Every text in the record came through the strict reader or our own code, so it is UTF-8.
  return settings_to_json(settings).dump();
}

Json serialize_theme_entry(Theme theme) { return write_value(theme); }
Json serialize_motion_entry(Motion motion) { return write_value(motion); }
Json serialize_water_config(const WaterConfig& water) { return write_value(water); }

void write_settings_file(const std::filesystem::path& path, const Settings& settings) {
  // The check runs the full reader, so a record that could not be loaded again, such as one with a
  // scale written as null, doesn't pass as valid.
  persist::save_state_file(path, settings_to_json(settings), is_valid_settings_json);
}

// Changes the record in place and can't fail: values out of range are moved into it. The readers
// above don't call this, so whoever takes in settings has to. A second run changes none of the
// numbers again.
void normalize_settings(Settings& s) {
  WaterConfig& w = s.water;
  // 0 is let through as a value of its own; anything else is held to 15 to 240, so 5 becomes 15.
  if (w.every_min != 0) w.every_min = clamp_to<std::uint16_t>(w.every_min, 15, 240);
  w.goal_ml = clamp_to<std::uint32_t>(w.goal_ml, 250, 10000);
  w.glass_ml = clamp_to<std::uint32_t>(w.glass_ml, 50, 2000);
  w.bottle_ml = clamp_to<std::uint32_t>(w.bottle_ml, 50, 3000);
  // Times wrap into 0 to 1439 where the amounts are clamped: 1440 becomes 0 and 1500 becomes 60.
  w.from %= 1440;
  w.to %= 1440;
  s.morning.time %= 1440;
  s.evening.time %= 1440;
  s.morning.steps = clean_steps(s.morning.steps);
  s.evening.steps = clean_steps(s.evening.steps);
  FocusConfig& f = s.focus;
  f.work_min = clamp_to<std::uint16_t>(f.work_min, 5, 120);
  f.break_min = clamp_to<std::uint16_t>(f.break_min, 1, 30);
  f.long_break_min = clamp_to<std::uint16_t>(f.long_break_min, 5, 60);
  // Only the top is limited, so 0 stays 0.
  f.long_every = std::min<std::uint8_t>(f.long_every, 12);
  // 50 and 89 both become 60, the fallback, although 45 and 90 are nearer.
  s.breaks.after_min = one_of_or<std::uint16_t>(s.breaks.after_min, {30, 45, 60, 90}, 60);
  // The same rule with 2 as the fallback: 3 and 10 both become 2.
  s.sysmon.refresh_secs = one_of_or<std::uint8_t>(s.sysmon.refresh_secs, {1, 2, 5}, 2);
  // The type is unsigned, so the upper limit is enough: 250 becomes 100.
  s.quest_volume = std::min<std::uint8_t>(s.quest_volume, 100);
}

}  // namespace tumbleden
