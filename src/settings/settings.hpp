#pragma once
// The user's settings: one record with its nested groups, kept in settings.json in the
// configuration folder and sent to the pages in a compact form (app/settings_apply applies them).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/instance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/spans.hpp"
#include "quest/care.hpp"

namespace tumbleden {

namespace shell {
class App;
}

// Enumerations without data; each is written as one lower-case word (see settings.cpp for the words).
enum class Theme : std::uint8_t { System, Light, Dark };
enum class Motion : std::uint8_t { System, Full, Reduced };
enum class Activity : std::uint8_t { Calm, Normal, Lively };
enum class WalkSpeed : std::uint8_t { Slow, Normal, Fast };
enum class LookRange : std::uint8_t { Near, Normal, Far };
enum class RosterSort : std::uint8_t { Name, Added, Out };
enum class RosterFilter : std::uint8_t { All, Out, Home };
enum class WaterUnit : std::uint8_t { System, Liters, Glasses, Ounces };
enum class TemperatureUnit : std::uint8_t { System, Celsius, Fahrenheit };
// Whether temperatures show in Fahrenheit: asked for, or System in a locale that uses it.
bool uses_fahrenheit(TemperatureUnit unit, const LocaleFacts& locale);
// CarePace ("relaxed", "normal", "demanding") is care's, in care.hpp.
// WeekStart ("system", "monday", "sunday", "saturday") is the calendar's, in spans.hpp.
// The span shown beside the tray icon: "day", "week", "month", "quarter", "year".
using TitleSpan = SpanKind;

// The pet shown with the time: {"kind": "auto" | "hidden" | "pet", "key"?}.
struct ScenePet {
  enum class Kind : std::uint8_t { Auto, Hidden, Pet };
  Kind kind = Kind::Auto;
  std::string key;  // only for Pet
  bool operator==(const ScenePet&) const = default;
};

// Times of day are minutes after midnight (480 is 08:00).
struct WaterConfig {
  bool enabled = false;
  std::uint16_t every_min = 0;  // 0: reminders paced to reach the daily goal
  std::uint32_t goal_ml = 2000;
  std::uint32_t glass_ml = 250;
  std::uint32_t bottle_ml = 500;
  WaterUnit unit = WaterUnit::System;
  std::uint16_t from = 540;
  std::uint16_t to = 1260;
  bool operator==(const WaterConfig&) const = default;
};

// The group default, for morning and evening alike; the record's own routines differ.
struct RoutineConfig {
  bool enabled = false;
  std::uint16_t time = 480;
  std::vector<std::string> steps;
  bool operator==(const RoutineConfig&) const = default;
};

struct FocusConfig {
  std::uint16_t work_min = 25;
  std::uint16_t break_min = 5;
  std::uint16_t long_break_min = 15;
  std::uint8_t long_every = 4;  // 0: no long breaks
  bool operator==(const FocusConfig&) const = default;
};

struct TimerConfig {
  bool sound = true;
  bool operator==(const TimerConfig&) const = default;
};

struct SysmonConfig {
  bool enabled = false;
  bool tray_line = false;
  std::uint8_t refresh_secs = 2;
  TemperatureUnit temperature = TemperatureUnit::System;
  bool operator==(const SysmonConfig&) const = default;
};

struct NotchConfig {
  bool enabled = true;
  bool status = true;
  bool nudges = true;
  bool hover = true;
  bool reactions = true;
  bool operator==(const NotchConfig&) const = default;
};

struct TrayConfig {
  bool panel = true;
  bool live = true;
  bool operator==(const TrayConfig&) const = default;
};

struct TimeConfig {
  WeekStart week_start = WeekStart::System;
  bool tray_rows = true;
  bool glance = true;
  std::optional<TitleSpan> title;
  ScenePet pet;
  bool operator==(const TimeConfig&) const = default;
};

struct HabitsConfig {
  bool sound = true;
  bool cheer = true;
  bool glance = true;
  bool tray = true;
  bool operator==(const HabitsConfig&) const = default;
};

struct BreakConfig {
  bool enabled = true;
  std::uint16_t after_min = 60;
  bool operator==(const BreakConfig&) const = default;
};

struct Collection {
  std::string id;    // required when read
  std::string name;  // required when read
  bool collapsed = false;
  std::vector<std::string> pets;
  bool operator==(const Collection&) const = default;
};

// The 49 fields in the order of their keys in settings.json and in the compact form.
struct Settings {
  Theme theme = Theme::System;
  Motion motion = Motion::System;
  bool launch_at_login = false;
  bool wander = true;
  Activity activity = Activity::Normal;
  WalkSpeed walk_speed = WalkSpeed::Normal;
  bool gravity = true;
  bool dock_edges = true;
  bool look_at_cursor = true;
  LookRange look_range = LookRange::Normal;
  bool show_dock_icon = true;
  std::vector<std::string> hidden_zarvo;
  std::unordered_map<std::string, double> pet_scales;
  std::vector<std::string> run_flipped;
  std::unordered_map<std::string, Lane> pet_lanes;
  std::vector<Collection> collections;
  bool unsorted_collapsed = false;
  bool care = true;
  CarePace care_pace = CarePace::Normal;
  bool hover_card = true;
  bool quest = true;
  bool quest_sound = true;
  std::uint8_t quest_volume = 70;
  bool quest_coins = true;
  WaterConfig water;
  RoutineConfig morning{false, 480, {"Drink a glass of water", "Stretch for two minutes", "Pick today's top three"}};
  RoutineConfig evening{false, 1320, {"Tidy your desk", "Write down tomorrow's first task", "Screens off soon"}};
  FocusConfig focus;
  TimerConfig timers;
  SysmonConfig sysmon;
  NotchConfig notch;
  TrayConfig tray;
  TimeConfig time;
  HabitsConfig habits;
  bool hide_from_capture = false;
  bool hide_in_full_screen = true;
  bool hide_hotkey = true;
  bool capture_hotkey = true;
  bool quiet_calls = true;
  bool hide_in_calls = false;
  BreakConfig breaks;
  RosterSort roster_sort = RosterSort::Name;
  RosterFilter roster_filter = RosterFilter::All;
  bool energy_saver = true;
  std::vector<std::string> tab_order;
  std::vector<std::string> hidden_tabs;
  bool auto_update = true;
  bool crash_reports = true;
  bool usage_stats = true;

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Pet sizes are kept within these bounds wherever they are read or used.
inline constexpr double kMinPetScale = 0.25;
inline constexpr double kMaxPetScale = 1.5;
inline constexpr double kDefaultPetScale = 0.5;
double clamp_pet_scale(double scale);

// The words of the enumerations, in declaration order.
std::string_view theme_word(Theme theme);
std::string_view motion_word(Motion motion);
std::string_view water_unit_word(WaterUnit unit);

// settings.json: one object read strictly (repeated keys, wrong types, unknown words and numbers
// outside their width refuse it; unknown keys are skipped; absent keys take their defaults).
Result<Settings> deserialize_settings(std::string_view bytes);
bool is_valid_settings_json(std::string_view bytes);
// The same rules for an already parsed value (the argument of update_settings).
Result<Settings> deserialize_settings_arg(const json::Json& value);

// The record as a JSON object, keys in field order; settings.json is its pretty text.
json::Json settings_to_json(const Settings& settings);
// The compact form sent to the pages.
std::string serialize_settings(const Settings& settings);
// The entries that other windows' payloads carry in the same form.
json::Json serialize_theme_entry(Theme theme);
json::Json serialize_motion_entry(Motion motion);
json::Json serialize_water_config(const WaterConfig& water);

// Hands settings.json to the saver with its read-back check.
void write_settings_file(const std::filesystem::path& path, const Settings& settings);

// What update_settings does to a record the page sent: out-of-range values brought into range,
// routine steps cleaned. Never fails.
void normalize_settings(Settings& settings);

}  // namespace tumbleden
