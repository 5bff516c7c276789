// The habits view for the manager: habits.json loaded as at start-up, the command habits_view, the
// event "habits-changed", and the habits' day turning at 04:00 across the clock changes.
#include "app/habits_view.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "base/persist.hpp"
#include "habits/habits.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

namespace tumbleden {
namespace {

using json::Json;

class HabitsViewTest : public testing::TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    app_.manage(state_);
    state_->settings.lock()->time.week_start = WeekStart::Monday;
  }
  void at(std::int64_t unix_seconds) { clock_.set_unix(unix_seconds); }

  testing::TempHome home_;
  testing::FakeApp app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(StatePaths::in(home_.config_dir(), home_.data_dir()));
  FakeClock clock_;
  ScopedClock scoped_{clock_};
};

TEST_F(HabitsViewTest, TheManagerAsksForTheViewOfTheFileAsLoaded) {
  ASSERT_TRUE(use_zone("UTC"));
  at(1750420800);  // 2025-06-20 12:00 UTC, a Friday
  // Missed five days, two done, a rest, two done; today still open. And one stored as {id, name}.
  testing::write_file(state_->paths.habits, R"({"habits":[
      {"id":1,"name":"Read","created":"2025-06-10","plans":[{"from":"2025-06-10","schedule":{"kind":"daily"},"target":1}],
       "log":{"2025-06-15":1,"2025-06-16":1,"2025-06-18":1,"2025-06-19":1},"rests":["2025-06-17"]},
      {"id":2,"name":"Walk"}],"seen":"2025-06-19"})");
  *state_->habits.lock() = habits::load_habits_file(state_->paths.habits, buddy::read_buddy_clock().day);

  const std::string answer = testing::call_command(app_, state_, "habits_view", "{}", "manager");
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  const Json view = Json::parse(answer.substr(3));
  EXPECT_EQ(view["today"], "2025-06-20");
  const Json& read = view["habits"][0];
  const std::string cells = read["cells"];
  EXPECT_EQ(cells.substr(cells.size() - 11), "MMMMMDDRDDO");
  EXPECT_EQ(read["streak"], 4);
  EXPECT_EQ(read["best"], 4);
  EXPECT_EQ(read["rate"], 44);
  EXPECT_EQ(read["total"], 4);
  const Json& walk = view["habits"][1];
  EXPECT_EQ(walk["created"], "2025-06-20");
  EXPECT_EQ(walk["schedule"], Json::parse(R"({"kind":"daily"})"));
  EXPECT_EQ(walk["cells"].get<std::string>().back(), 'O');
  EXPECT_EQ(persist::read_whole_file(state_->paths.habits).bytes.find("2025-06-20"), std::string::npos)
      << "the tidy writes nothing";
}

TEST_F(HabitsViewTest, TheEventGoesToTheManagerOnly) {
  ASSERT_TRUE(use_zone("UTC"));
  at(1750420800);
  const habits::HabitsView view = build_habits_view(*state_);
  emit_habits_changed(app_, view);
  EXPECT_TRUE(app_.events_named("habits-changed").empty()) << "no manager window, nothing sent";
  ASSERT_TRUE(app_.create_window({.label = "manager"}).ok());
  emit_habits_changed(app_, view);
  const auto sent = app_.events_named("habits-changed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "manager");
  EXPECT_EQ(sent[0].payload, R"({"today":"2025-06-20","weekStart":0,"habits":[],"portrait":null,"shelf":[]})");
}

TEST_F(HabitsViewTest, TheDayTurnsAtFourOnBothClockChangeDays) {
  if (!use_zone("Europe/Berlin")) GTEST_SKIP() << "no zone data for Europe/Berlin";
  const struct {
    std::int64_t at;
    const char* today;
  } rows[] = {
      {1743299940, "2025-03-29"},  // 2025-03-30 03:59 CEST, an hour after the clocks went forward
      {1743300000, "2025-03-30"},  // 04:00 CEST
      {1761447540, "2025-10-25"},  // 2025-10-26 03:59 CET, after the clocks went back
      {1761447600, "2025-10-26"},  // 04:00 CET
  };
  for (const auto& row : rows) {
    state_->habits.lock()->seen.clear();
    at(row.at);
    EXPECT_EQ(build_habits_view(*state_).today, row.today) << row.at;
  }
  // A clock set back leaves the habits on the day they last saw.
  state_->habits.lock()->seen = "2025-10-26";
  at(1761447540);
  EXPECT_EQ(build_habits_view(*state_).today, "2025-10-26");
}

}  // namespace
}  // namespace tumbleden
