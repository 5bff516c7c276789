#pragma once
// Water over the day: when the next glass is due (a fixed interval, or paced over what is left of
// the window), where the drinking should be by now, and how amounts are written for people:
// millilitres, litres, US fluid ounces or glasses, with the locale's decimal separator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/spans.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {

// The daily window on plain local minutes; from > to crosses midnight, from == to is never open.
struct WaterWindow {
  bool inside = false;
  std::uint16_t elapsed = 0;  // whole minutes since it opened (while inside)
  std::uint16_t length = 0;
};
WaterWindow water_window(std::uint16_t from, std::uint16_t to, std::uint16_t minute);

// Unix seconds of the next water nudge: none when the reminder is off, the goal met or the minute
// outside the window. The pacing counts from the later of the window's opening and `water_base`.
std::optional<std::uint64_t> next_water_due(const WaterConfig& water, std::uint32_t drunk_ml, std::uint64_t water_base,
                                            std::uint64_t water_snooze, std::uint64_t now_secs,
                                            std::uint16_t minute_of_day);

// The goal's share of the window gone by, while inside a window of some length.
std::optional<std::uint64_t> water_pace_ml(const WaterConfig& water, std::uint16_t minute_of_day);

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

// "Glass (250 ml)"; "A glass" when the unit is set to glasses and the amount is one glass.
std::string water_button_label(std::string_view label, std::uint32_t ml, std::uint32_t glass_ml, WaterUnit unit,
                               const LocaleFacts& locale);

}  // namespace tumbleden::buddy
