/*
 * Works out the water reminder's timing and writes amounts of water as text. Timing rests on
 * water_window, which places a minute of the day inside a window that may cross midnight; the due
 * time and the pace both start from its result. Text rests on resolve, which settles the "system"
 * unit by the locale, so that the number and its unit word are chosen for the same unit.
 */
#include "buddy/water.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tumbleden::buddy {
namespace {

constexpr double kMlPerOunce = 29.5735;

// Never answers System, so the System cases in the switches below are there only to complete them.
WaterUnit resolve(WaterUnit unit, const LocaleFacts& locale) {
  if (unit != WaterUnit::System) return unit;
  return locale.metric ? WaterUnit::Liters : WaterUnit::Ounces;
}

double glasses_of(std::uint32_t ml, std::uint32_t glass_ml) {
  // A glass size of 0 counts as 1 ml, which avoids a division by zero.
  return static_cast<double>(ml) / static_cast<double>(glass_ml == 0 ? 1 : glass_ml);
}

std::string unit_word(std::uint32_t ml, std::uint32_t glass_ml, WaterUnit resolved) {
  switch (resolved) {
    case WaterUnit::Liters:
      return "L";
    case WaterUnit::Ounces:
      return "oz";
    case WaterUnit::Glasses:
    case WaterUnit::System:
      break;
  }
  // The number is shown with one decimal, so the word follows the rounded value: 240 ml of a 250
  // ml glass is 0.96, shown as "1" and named "glass".
  return std::abs(glasses_of(ml, glass_ml) - 1) < 0.05 ? "glass" : "glasses";
}

}  // namespace

WaterWindow water_window(std::uint16_t from, std::uint16_t to, std::uint16_t minute) {
  const unsigned f = from % 1440u, t = to % 1440u, m = minute % 1440u;
  WaterWindow w;
  // Adding a day before subtracting keeps the unsigned value from wrapping. From 22:00 to 06:00
  // this is (360 + 1440 - 1320) % 1440 = 480 minutes, and at 01:00 `elapsed` is 180.
  w.length = static_cast<std::uint16_t>((t + 1440u - f) % 1440u);
  // The closing minute is outside. With from equal to to, the first form can never hold, so the
  // window stays shut.
  w.inside = f <= t ? (f <= m && m < t) : (m >= f || m < t);
  if (w.inside) w.elapsed = static_cast<std::uint16_t>((m + 1440u - f) % 1440u);
  return w;
}

std::optional<std::uint64_t> next_water_due(const WaterConfig& water, std::uint32_t drunk_ml, std::uint64_t water_base,
                                            std::uint64_t water_snooze, std::uint64_t now_secs,
                                            std::uint16_t minute_of_day) {
  // Past this line drunk_ml is below the goal, so the subtraction for ml_left cannot wrap.
  if (!water.enabled || drunk_ml >= water.goal_ml) return std::nullopt;
  const WaterWindow window = water_window(water.from, water.to, minute_of_day);
  if (!window.inside) return std::nullopt;
  const std::uint64_t opened = now_secs > window.elapsed * 60ull ? now_secs - window.elapsed * 60ull : 0;
  // A base from before today's opening is ignored, so the hours outside the window do not count
  // towards the interval.
  const std::uint64_t start = std::max(opened, water_base);
  std::uint64_t interval = water.every_min;
  // An interval of 0 asks for pacing: the time left is shared among the glasses left. With 540
  // minutes, 1500 ml to go and 250 ml glasses, that is 540 / 6 = 90 minutes.
  if (interval == 0) {
    const std::uint64_t end = now_secs + (window.length - window.elapsed) * 60ull;
    // Runs from `start`, not from now, so letting a nudge wait does not by itself shorten the
    // interval.
    const std::uint64_t minutes_left = end > start ? (end - start) / 60 : 0;
    const std::uint64_t glass = water.glass_ml == 0 ? 1 : water.glass_ml;
    const std::uint64_t ml_left = water.goal_ml - drunk_ml;
    // A part glass counts as a whole one: 260 ml left with 250 ml glasses makes 2.
    const std::uint64_t glasses_left = std::max<std::uint64_t>(1, (ml_left + glass - 1) / glass);
    interval = minutes_left / glasses_left;
    // Keeps the paced interval between 15 minutes and 2 hours, also when no time is left; a fixed
    // every_min is not limited.
    interval = interval < 16 ? 15 : std::min<std::uint64_t>(interval, 120);
  }
  // A base from the file may lie near the end of time; the due time then stays there.
  const std::uint64_t paced = start > std::numeric_limits<std::uint64_t>::max() - interval * 60
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : start + interval * 60;
  // A snooze can only put the nudge off, never bring it forward. The result may lie before now,
  // which means it is already due.
  return std::max(paced, water_snooze);
}

std::optional<std::uint64_t> water_pace_ml(const WaterConfig& water, std::uint16_t minute_of_day) {
  const WaterWindow window = water_window(water.from, water.to, minute_of_day);
  // None means there is no pace to show, unlike the 0 given in the window's first minute.
  if (!window.inside || window.length == 0) return std::nullopt;
  // 64 bits: a goal from the file times the minutes does not fit 32.
  return std::uint64_t{water.goal_ml} * window.elapsed / window.length;
}

std::string format_trimmed_decimal(int decimals, char separator, double value) {
  std::string text = fmt::format("{:.{}f}", value, decimals);
  // Trims only behind a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2", but a "10"
  // written with no decimals keeps its zero.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    while (text.back() == '.') text.pop_back();
  }
  // Comes after the trimming, which looks for '.' and would miss another separator.
  for (char& c : text)
    if (c == '.') c = separator;
  return text;
}

std::string water_amount_number(std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit, const LocaleFacts& locale) {
  switch (resolve(unit, locale)) {
    case WaterUnit::Glasses:
      return format_trimmed_decimal(1, locale.decimal, glasses_of(ml, glass_ml));
    case WaterUnit::Ounces: {
      const double oz = ml / kMlPerOunce;
      // 250 ml is about 8.45 ounces and reads "8.5"; 500 ml is about 16.9 and reads "17".
      return format_trimmed_decimal(oz < 10 ? 1 : 0, locale.decimal, oz);
    }
    case WaterUnit::Liters:
    case WaterUnit::System:
      break;
  }
  return format_trimmed_decimal(2, locale.decimal, ml / 1000.0);
}

std::string format_water_amount(std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit, const LocaleFacts& locale) {
  const WaterUnit resolved = resolve(unit, locale);
  // Small amounts read better as millilitres, but only here: water_amount_number stays in litres,
  // so that progress shows both its numbers in one unit.
  if (ml < 1000 && resolved == WaterUnit::Liters) return fmt::format("{} ml", ml);
  return water_amount_number(ml, glass_ml, unit, locale) + " " + unit_word(ml, glass_ml, resolved);
}

std::string format_water_progress(std::uint32_t drunk_ml, const WaterConfig& water, const LocaleFacts& locale) {
  // The unit word agrees with the goal, the number it stands next to, not with the amount drunk.
  return fmt::format("{} of {} {}", water_amount_number(drunk_ml, water.glass_ml, water.unit, locale),
                     water_amount_number(water.goal_ml, water.glass_ml, water.unit, locale),
                     unit_word(water.goal_ml, water.glass_ml, resolve(water.unit, locale)));
}

std::string water_button_label(std::string_view label, std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit,
                               const LocaleFacts& locale) {
  // The setting is compared unresolved, which is enough because System never resolves to glasses.
  if (unit == WaterUnit::Glasses && ml == glass_ml) return "A glass";
  return fmt::format("{} ({})", label, format_water_amount(ml, glass_ml, unit, locale));
}

}  // namespace tumbleden::buddy
