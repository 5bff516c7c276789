// The Today glance as the notch and the flyout receive it.
#include "desktop/glance.hpp"

#include <gtest/gtest.h>

#include "core/state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

TEST(Glance, CarriesTheWaterFocusLocaleAndTheWeekStartOfItsRings) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  state->settings.lock()->focus.work_min = 50;
  state->settings.lock()->water.glass_ml = 330;

  Glance g = finish_today_view(app, build_today_view(app));
  g.locale = LocaleFacts{"en-US", '.', false, true, Weekday::Sunday};
  const Json j = write_glance(g);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"buddy", "water", "focusMin", "locale", "time", "habits"}));
  EXPECT_EQ(j["focusMin"], 50);
  EXPECT_EQ(j["water"]["glassMl"], 330);
  EXPECT_EQ(j["locale"], Json::parse(R"({"tag":"en-US","metric":false,"fahrenheit":true,"firstWeekday":6})"));
  EXPECT_EQ(j["habits"], Json::array());
  EXPECT_EQ(j["buddy"]["focus"]["phase"], nullptr);

  struct Case {
    WeekStart start;
    bool glance;
    Json time;
  };
  const Case cases[] = {
      {WeekStart::Monday, true, 0},        {WeekStart::Sunday, true, 6},
      {WeekStart::Saturday, true, 5},      {WeekStart::System, true, static_cast<int>(locale_facts().first_weekday)},
      {WeekStart::Sunday, false, nullptr},
  };
  for (const Case& c : cases) {
    state->settings.lock()->time.week_start = c.start;
    state->settings.lock()->time.glance = c.glance;
    EXPECT_EQ(write_glance(finish_today_view(app, build_today_view(app)))["time"], c.time)
        << static_cast<int>(c.start) << " " << c.glance;
  }
}

}  // namespace
}  // namespace tumbleden::desktop
