#include "buddy/water.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tumbleden::buddy {
namespace {

constexpr double kMlPerOunce = 29.5735;

WaterUnit resolve(WaterUnit unit, const LocaleFacts& locale) {
  if (unit != WaterUnit::System) return unit;
  return locale.metric ? WaterUnit::Liters : WaterUnit::Ounces;
}

double glasses_of(std::uint32_t ml, std::uint32_t glass_ml) {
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
  return std::abs(glasses_of(ml, glass_ml) - 1) < 0.05 ? "glass" : "glasses";
}

}  // namespace

std::string format_trimmed_decimal(int decimals, char separator, double value) {
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    while (text.back() == '.') text.pop_back();
  }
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
  if (ml < 1000 && resolved == WaterUnit::Liters) return fmt::format("{} ml", ml);
  return water_amount_number(ml, glass_ml, unit, locale) + " " + unit_word(ml, glass_ml, resolved);
}

std::string format_water_progress(std::uint32_t drunk_ml, const WaterConfig& water, const LocaleFacts& locale) {
  return fmt::format("{} of {} {}", water_amount_number(drunk_ml, water.glass_ml, water.unit, locale),
                     water_amount_number(water.goal_ml, water.glass_ml, water.unit, locale),
                     unit_word(water.goal_ml, water.glass_ml, resolve(water.unit, locale)));
}

}  // namespace tumbleden::buddy
