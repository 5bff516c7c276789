#pragma once
// How amounts of water are written for people: millilitres, litres, US fluid ounces or glasses, with
// the locale's decimal separator.
#include <cstdint>
#include <string>

#include "base/spans.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {

// The fixed-point text with at most that many decimals: trailing zeros and a bare point go, and the
// point becomes the separator.
std::string format_trimmed_decimal(int decimals, char separator, double value);

// The bare number in the unit the setting resolves to ("system": litres where the locale is metric,
// else ounces).
std::string water_amount_number(std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit, const LocaleFacts& locale);

// "250 ml", "1.25 L", "8.5 oz", "1 glass", "1.1 glasses".
std::string format_water_amount(std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit, const LocaleFacts& locale);

// "0.5 of 2 L": what was drunk, the goal and the goal's unit word, both in one unit.
std::string format_water_progress(std::uint32_t drunk_ml, const WaterConfig& water, const LocaleFacts& locale);

}  // namespace tumbleden::buddy
