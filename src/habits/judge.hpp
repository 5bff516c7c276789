#pragma once
// Judging a habit for one today: a year of day marks, week marks, streaks, the 30-day rate and the
// week's progress. Judging only reads the book and works on dates alone, never a time zone.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "habits/habits.hpp"

namespace tumbleden::habits {

struct DatedPlan {
  Date from;
  ScheduleKind kind = ScheduleKind::Daily;
  std::uint8_t bits = 0;     // the mask for days, the times for weekly
  std::uint16_t target = 1;  // at least 1
};

// One habit's judging context, built anew for every judging. What every question about a day needs
// (count, rest, plan, the day's marks) is laid out by date once, so each costs an array read.
class HabitJudge {
 public:
  HabitJudge(const Habit& habit, Date today, Weekday week_start);

  Date today() const { return today_; }
  Date start() const { return start_; }
  Date first() const { return first_; }
  Date week_of(Date d) const;  // the first day of d's week
  const std::vector<DatedPlan>& plans() const { return plans_; }

  const DatedPlan& plan_for_day(Date d) const {
    const std::size_t i = slot(d);
    return i < size_ ? plans_[plan_at_[i]] : far_plan(d);
  }
  std::uint16_t count_on_day(Date d) const {
    const std::size_t i = slot(d);
    return i < size_ ? counts_[i] : logged_count(*habit_, d);
  }
  // A day's marks, the flags below, read once for many questions.
  enum : std::uint8_t { kRest = 1, kActive = 2, kScheduled = 4, kReached = 8, kWeekly = 16 };
  std::uint8_t marks(Date d) const {
    const std::size_t i = slot(d);
    if (i < size_) [[likely]]
      return marks_[i];
    return far_marks(d);
  }
  bool is_rest_day(Date d) const { return has(d, kRest); }
  bool is_active_day(Date d) const { return has(d, kActive); }
  bool is_scheduled_day(Date d) const { return has(d, kScheduled); }
  bool reached(Date d) const { return has(d, kReached); }
  bool weekly(Date d) const { return has(d, kWeekly); }

  // (done, need) of the week whose first day is w.
  std::pair<std::uint8_t, std::uint8_t> judge_week(Date w) const;
  // (streak, best): weeks when today's plan is weekly, else days.
  std::pair<std::uint32_t, std::uint32_t> streak_and_best() const;
  // The days of the current week that ask for the habit one by one.
  std::vector<Date> scheduled_days_this_week() const;
  // Dates in the log that reached their target, whatever the date.
  std::uint32_t total() const { return total_; }

 private:

  // The index of d in the arrays; size_ or more when it lies outside them.
  std::size_t slot(Date d) const { return static_cast<std::size_t>(static_cast<std::int64_t>((d - lo_).count())); }
  bool has(Date d, std::uint8_t flag) const { return (marks(d) & flag) != 0; }
  const DatedPlan& far_plan(Date d) const;
  std::uint8_t marks_of(unsigned weekday, Date d, std::uint16_t count, bool rest, const DatedPlan& plan) const;
  std::uint8_t far_marks(Date d) const;

  const Habit* habit_;
  std::vector<DatedPlan> plans_;
  Date today_, start_, first_;
  unsigned week_start_ = 0;
  // Days lo_ .. lo_ + size_ - 1 lie in the arrays: from the grid's first day or the week of first_,
  // whichever is earlier, to the end of the current week. Others (a log older than the tidy keeps,
  // days far ahead) are looked up in the habit.
  Date lo_;
  std::size_t size_ = 0;
  std::vector<std::uint16_t> counts_;
  std::vector<std::uint8_t> marks_;
  std::vector<std::uint32_t> plan_at_;  // index into plans_
  std::uint32_t total_ = 0;
};

struct HabitRow {
  std::uint32_t id = 0;
  std::string name, icon, colour, unit;
  std::optional<std::uint16_t> reminder;
  std::string created;
  std::optional<std::string> archived;
  Schedule schedule;
  std::uint16_t target = 1;
  std::string from;
  std::string cells;
  std::vector<std::uint16_t> counts;
  std::string weeks;
  std::uint32_t streak = 0, best = 0;
  std::uint16_t today_count = 0;
  bool today_done = false;
  std::uint8_t week_done = 0, week_need = 0;
  std::uint8_t rate = 0;
  std::uint32_t total = 0;
  bool operator==(const HabitRow&) const = default;
};

struct PortraitProgress {
  Portrait portrait;
  std::uint32_t placed = 0, total = 0;
  bool operator==(const PortraitProgress&) const = default;
};

struct HabitsView {
  std::string today;
  std::uint8_t week_start = 0;
  std::vector<HabitRow> habits;
  std::optional<PortraitProgress> portrait;
  std::vector<FinishedPortrait> shelf;
  bool operator==(const HabitsView&) const = default;
};

struct CheckInOutcome {
  std::uint32_t streak = 0;
  bool done_today = false;
  bool weekly = false;
  bool all_done = false;
  bool operator==(const CheckInOutcome&) const = default;
};

HabitRow judge_habit(const Habit& habit, Date today, Weekday week_start);
HabitsView judge_habits(const HabitBook& book, Date today, Weekday week_start);

// {"today", "weekStart", "habits", "portrait", "shelf"}, the object pages and events carry.
json::Json habits_view_to_json(const HabitsView& view);
// The same, compact.
std::string serialize_habits_view(const HabitsView& view);

std::optional<CheckInOutcome> check_in_outcome(const std::vector<Habit>& habits, std::uint32_t id, Date today,
                                               Weekday week_start);
// Beads in a pattern: characters other than ".", not bytes.
std::uint32_t count_beads(const std::vector<std::string>& rows);
// Beads the done days since the portrait began have put on, at most all of them.
std::uint32_t count_placed_beads(const std::vector<Habit>& habits, const Portrait& portrait, Date today);
// What the active habits ask per week, by each one's last stored plan.
std::uint32_t weekly_check_ins(const std::vector<Habit>& habits);

// "#" and 3 or 6 hex digits, blanks around allowed → "#" and 6 lower-case digits.
std::optional<std::string> normalize_colour(std::string_view text);
std::optional<std::vector<std::string>> normalize_palette(const std::vector<std::string>& texts);

}  // namespace tumbleden::habits
