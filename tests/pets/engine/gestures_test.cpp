/*
 * Checks the rules that turn pointer and wheel input into meaning, and those that decide how long
 * the controller may sleep. A press ends as a tap, a drag or nothing, a throw gets its speed from
 * the latest samples, and stroking counts travel over time. Further tests cover the limits of the
 * pet's scale and which changes of mode count as coming to rest. Times are plain numbers passed
 * in, so no test waits on a real clock.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pets/engine/gestures.hpp"
#include "pets/engine/schedule.hpp"

namespace {

namespace engine = tumbleden::pets::engine;
using engine::EventType;
using engine::Mode;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Both limits belong to the longer side: 4 points is already a drag and 250 ms already a hold,
// while 3.9 points and 249 ms are still a tap. A hold gives no event at all.
TEST(PetGestures, APressIsATapAHoldOrADrag) {
  struct Case {
    const char* name;
    double move_x, up_at;
    std::optional<EventType> event;
  } cases[] = {
      {"quick tap", 0, 100, EventType::Tap},
      {"a wobble below 4 points is still a tap", 3.9, 249, EventType::Tap},
      {"long hold", 0, 250, std::nullopt},
      {"drag", 4, 100, EventType::Release},
  };
  for (const Case& c : cases) {
    engine::Press p(0, 100, 100, 500, 900);
    // True only when this move starts the drag, so it must agree with a Release at the end.
    bool started = p.move(10, 100 + c.move_x, 100);
    EXPECT_EQ(started, c.event == EventType::Release) << c.name;
    std::optional<engine::Event> ev = p.release(c.up_at);
    ASSERT_EQ(ev.has_value(), c.event.has_value()) << c.name;
    if (ev) {
      EXPECT_EQ(ev->type, *c.event) << c.name;
    }
  }
  engine::Press p(0, 100, 100, 500, 900);
  p.move(10, 110, 90);
  // Counted from the press, not from where the drag began: the pointer went from 100, 100 to 130,
  // 80, so the pet goes from 500, 900 to 530, 880.
  engine::Drag d = p.drag(10, 130, 80);
  EXPECT_EQ(d.ax, 530);
  EXPECT_EQ(d.ay, 880);
}

TEST(PetGestures, TheThrowIsTheLast80MsAtMost3000Fast) {
  engine::Fling f;
  f.add(0, 0, 0);
  f.add(90, 1000, 0);  // too old by the time of the throw
  f.add(150, 1010, 0);
  f.add(170, 1020, 0);
  // At 180 only samples from 100 on count, so 10 points in 20 ms give 500 a second. With the
  // sample at 90 it would be 20 points in 80 ms, or 250.
  engine::Velocity v = f.velocity(180);
  EXPECT_DOUBLE_EQ(v.vx, 500);
  EXPECT_DOUBLE_EQ(v.vy, 0);
  engine::Fling fast;
  fast.add(0, 0, 0);
  // 50000 points a second in all, cut to the limit as a whole. Cutting each axis by itself would
  // change the direction, which the ratio 0.75 checks.
  fast.add(10, 300, 400);
  v = fast.velocity(10);
  EXPECT_DOUBLE_EQ(std::hypot(v.vx, v.vy), engine::kFlingLimit);
  EXPECT_DOUBLE_EQ(v.vx / v.vy, 0.75);
  engine::Fling still;
  still.add(5, 0, 0);
  still.add(5, 50, 0);  // no time between them
  EXPECT_EQ(still.velocity(5).vx, 0);
  engine::Fling broken;
  broken.add(0, 0, 0);
  // One infinite sample makes the throw stand still instead of passing infinity on to the pet.
  broken.add(10, kInf, 0);
  EXPECT_EQ(broken.velocity(10).vx, 0);
}

TEST(PetGestures, StrokingPetsNowAndThen) {
  engine::Stroke s;
  EXPECT_FALSE(s.add(0, 200));
  EXPECT_TRUE(s.add(1000, 60));     // 260 points within 2.5 s
  EXPECT_FALSE(s.add(2000, 400));   // not again within 12 s
  EXPECT_FALSE(s.add(5000, 200));   // a new stroke begins after 2.5 s
  EXPECT_FALSE(s.add(12999, 300));  // enough travel, too soon
  // The 12 s run from the last success at 1000, so 12999 is one millisecond short and 13000 is
  // enough.
  EXPECT_TRUE(s.add(13000, 300));
}

TEST(PetGestures, ScalesStayInTheUsersRange) {
  EXPECT_EQ(engine::clamp_scale(0.1), 0.25);
  EXPECT_EQ(engine::clamp_scale(9), 1.5);
  EXPECT_DOUBLE_EQ(engine::grip_scale(1, 20, -20, 100), 1.2);
  // Stops at 0.1, below the 0.25 that clamp_scale allows, so the result still has to go through
  // clamp_scale.
  EXPECT_DOUBLE_EQ(engine::grip_scale(1, -1000, 1000, 100), 0.1);
  EXPECT_LT(engine::wheel_scale(1, 100), 1);
  EXPECT_GT(engine::wheel_scale(1, -100), 1);
}

TEST(PetGestures, ComingToRest) {
  EXPECT_TRUE(engine::came_to_rest(Mode::Fall, Mode::Idle));
  EXPECT_TRUE(engine::came_to_rest(Mode::Land, Mode::Idle));
  EXPECT_TRUE(engine::came_to_rest(Mode::Walk, Mode::Wave));
  EXPECT_TRUE(engine::came_to_rest(Mode::Fall, Mode::Land));  // the landing is where it stays
  EXPECT_FALSE(engine::came_to_rest(Mode::Grabbed, Mode::Fall));
  EXPECT_FALSE(engine::came_to_rest(Mode::Idle, Mode::Idle));
  EXPECT_FALSE(engine::came_to_rest(Mode::Hang, Mode::Idle));
}

// The shortest of the four waits wins, held between 16 and 1000 ms, or from 33 ms with the saver
// on. A grip with 50 ms left counts as 66. Waits that are infinite or not a number don't count,
// and with none left the timer still wakes after a second.
TEST(PetSchedule, TheTimerWaitsForTheEarliestChangeWithinAFrameAndASecond) {
  struct Case {
    double next_frame, grip_left, bubble_next, hover_left;
    bool saver;
    double wait;
  } cases[] = {
      {180, kInf, kInf, kInf, false, 180}, {180, 50, kInf, kInf, false, 66},  // the grip lingers a frame past its end
      {180, kInf, 90, 120, false, 90},     {kInf, kInf, kInf, kInf, false, 1000}, {kNan, kNan, kNan, kNan, false, 1000},
      {2, kInf, kInf, kInf, false, 16},    {2, kInf, kInf, kInf, true, 33},       {-5, kInf, kInf, kInf, false, 16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::timer_wait(c.next_frame, c.grip_left, c.bubble_next, c.hover_left, c.saver), c.wait)
        << c.next_frame << " " << c.grip_left << " " << c.bubble_next;
  EXPECT_TRUE(engine::needs_frames(Mode::Walk, false, false, false));
  EXPECT_TRUE(engine::needs_frames(Mode::Idle, true, false, false));
  EXPECT_FALSE(engine::needs_frames(Mode::Rest, false, false, false));
  EXPECT_EQ(engine::step_time(40, 16), 40);
  EXPECT_EQ(engine::step_time(5000, 16), 100);  // a stalled host does not throw the pet
  // The limit grows with the planned wait, so a pet that slept a second on purpose gets that
  // second in full.
  EXPECT_EQ(engine::step_time(5000, 1000), 1050);
  EXPECT_EQ(engine::step_time(-3, 16), 0);
  EXPECT_EQ(engine::step_time(kNan, 16), 0);
}

}  // namespace
