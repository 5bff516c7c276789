// How amounts of water read in each unit, and the day's progress in the goal's unit.
#include "buddy/water.hpp"

#include <gtest/gtest.h>

namespace tumbleden::buddy {
namespace {

LocaleFacts locale(char decimal, bool metric) {
  LocaleFacts l;
  l.decimal = decimal;
  l.metric = metric;
  return l;
}

TEST(Water, AmountsInEachUnit) {
  const LocaleFacts metric = locale('.', true), comma = locale(',', true), us = locale('.', false);
  struct Case {
    std::uint32_t ml, glass;
    WaterUnit unit;
    LocaleFacts locale;
    const char* text;
  } cases[] = {
      {999, 250, WaterUnit::Liters, metric, "999 ml"},
      {1000, 250, WaterUnit::Liters, metric, "1 L"},
      {1250, 250, WaterUnit::Liters, metric, "1.25 L"},
      {1500, 250, WaterUnit::Liters, comma, "1,5 L"},
      {1005, 250, WaterUnit::System, metric, "1 L"},  // two decimals at most, trimmed
      {250, 250, WaterUnit::Ounces, metric, "8.5 oz"},
      {500, 250, WaterUnit::Ounces, metric, "17 oz"},
      {296, 250, WaterUnit::Ounces, metric, "10 oz"},
      {250, 250, WaterUnit::System, us, "8.5 oz"},  // below 1000 ml too
      {250, 250, WaterUnit::Glasses, metric, "1 glass"},
      {260, 250, WaterUnit::Glasses, metric, "1 glass"},
      {270, 250, WaterUnit::Glasses, metric, "1.1 glasses"},
      {500, 250, WaterUnit::Glasses, metric, "2 glasses"},
      {500, 0, WaterUnit::Glasses, comma, "500 glasses"},  // a glass of 0 counts as 1 ml
      {375, 250, WaterUnit::Glasses, comma, "1,5 glasses"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_water_amount(c.ml, c.glass, c.unit, c.locale), c.text) << c.ml << " ml";
}

TEST(Water, ProgressUsesTheGoalsUnitWord) {
  WaterConfig water;  // goal 2000, glass 250
  water.unit = WaterUnit::Liters;
  EXPECT_EQ(format_water_progress(500, water, locale('.', true)), "0.5 of 2 L");
  EXPECT_EQ(format_water_progress(250, water, locale('.', true)), "0.25 of 2 L") << "no millilitres here";
  water.unit = WaterUnit::Glasses;
  EXPECT_EQ(format_water_progress(750, water, locale('.', true)), "3 of 8 glasses");
  water.glass_ml = 2000;
  EXPECT_EQ(format_water_progress(600, water, locale('.', true)), "0.3 of 1 glass");
  water.unit = WaterUnit::System;
  EXPECT_EQ(format_water_progress(0, water, locale('.', false)), "0 of 68 oz");
}

}  // namespace
}  // namespace tumbleden::buddy
