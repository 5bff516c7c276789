/*
 * Turns a habit's sorted log, rest days and dated plans into streaks, grid marks, week results and
 * rates, and writes the outcome as JSON. HabitJudge first spreads one habit over per-day arrays
 * running from a week start to the end of the current week, and later questions about those days
 * read the arrays. judge_habit asks one judge for all it needs to fill a row, and judge_habits
 * gathers the rows with the craft into a view. That view has two JSON writers, a tree and a direct
 * text writer, which must agree on keys and order. The helpers at the end work on the stored
 * habits or on colour texts without a judge.
 */
#include "habits/judge.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "base/day_key.hpp"
#include "base/json_writer.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
using namespace std::chrono;

// How far back a streak can begin. It matches the age at which the load tidy drops log days and
// rests, and it also bounds the size of the judge's arrays.
constexpr int kStreakDays = 1830;
// The current week and the 52 before it, so the first column starts 364 days before the current
// week's start.
constexpr int kGridWeeks = 53;

// Gives nothing for text that is no day key, so callers can skip a plan or fall back to another
// day.
std::optional<Date> date_of(std::string_view key) {
  std::optional<year_month_day> d = parse_day_key(key);
  if (!d) return std::nullopt;
  return Date{*d};
}

// The dated plans of a habit, sorted by their first day (equal days keep their stored order); one daily
// plan with target 1 from `start` when none reads.
std::vector<DatedPlan> dated_plans(const Habit& habit, Date start) {
  std::vector<DatedPlan> plans;
  plans.reserve(habit.plans.size());
  for (const Plan& p : habit.plans) {
    const std::optional<Date> from = date_of(p.from);
    if (!from) continue;
    // One field carries whichever number the kind uses, the mask for Days or the times for Weekly.
    // Readers must check the kind before they use it.
    const std::uint8_t bits = p.schedule.kind == ScheduleKind::Days     ? p.schedule.mask
                              : p.schedule.kind == ScheduleKind::Weekly ? p.schedule.times
                                                                         : 0;
    // A stored target of 0 is raised to 1 here; left at 0, a day with no count at all would pass
    // as reached.
    plans.push_back({*from, p.schedule.kind, bits, std::max<std::uint16_t>(p.target, 1)});
  }
  // Stability matters when two plans share a first day: plan_on takes the last plan that has
  // begun, so the one stored later wins.
  std::stable_sort(plans.begin(), plans.end(), [](const DatedPlan& a, const DatedPlan& b) { return a.from < b.from; });
  if (plans.empty()) plans.push_back({start, ScheduleKind::Daily, 0, 1});
  return plans;
}

// The last plan starting on or before the day. With plans from the 1st and the 10th, the 9th gets
// the first and the 10th the second; a day before both gets the first. The list must not be empty,
// which dated_plans sees to.
const DatedPlan& plan_on(const std::vector<DatedPlan>& plans, Date d) {
  auto it = std::upper_bound(plans.begin(), plans.end(), d, [](Date day, const DatedPlan& p) { return day < p.from; });
  return it == plans.begin() ? plans.front() : *(it - 1);
}

// The creation day, or today when that day is unreadable or lies ahead. The result is therefore
// not after today, which the constructor's range arithmetic relies on.
Date start_of(const Habit& habit, Date today) {
  const std::optional<Date> created = date_of(habit.created);
  return created && *created <= today ? *created : today;
}

// Undoes the packing of dated_plans, leaving the field the kind doesn't use at 0.
Schedule schedule_of(const DatedPlan& p) {
  Schedule s;
  s.kind = p.kind;
  if (p.kind == ScheduleKind::Days) s.mask = p.bits;
  if (p.kind == ScheduleKind::Weekly) s.times = p.bits;
  return s;
}

}  // namespace

// Keeps a pointer to the habit, not a copy, so the habit must outlive the judge and a change to
// its log or rests calls for a new judge. The log and rests must be in day order.
HabitJudge::HabitJudge(const Habit& habit, Date today, Weekday week_start)
    : habit_(&habit),
      today_(today),
      start_(start_of(habit, today)),
      week_start_(static_cast<unsigned>(week_start) % 7) {
  plans_ = dated_plans(habit, start_);

  // Counts or rests entered for days before the creation day pull the start back. Both lists are
  // sorted, so the first nonzero count and the first rest are enough.
  Date earliest = start_;
  for (const DayCount& e : habit.log)
    if (e.count > 0) {
      earliest = std::min(earliest, e.day);
      break;
    }
  if (!habit.rests.empty()) earliest = std::min(earliest, habit.rests.front());
  // Not after today, since start_ isn't, and at most 1830 days back however old the log is.
  first_ = std::max(earliest, today - days{kStreakDays});

  const Date w0 = week_of(today);
  // Both candidates are week starts, so the arrays hold whole weeks. The earlier one is taken so
  // that the grid's 53 weeks and the streak walk from first_ both fit.
  lo_ = std::min(w0 - days{7 * (kGridWeeks - 1)}, week_of(first_));
  // Runs to the last day of the current week, past today, because week results also look at the
  // days still to come.
  size_ = static_cast<std::size_t>((w0 + days{6} - lo_).count()) + 1;
  counts_.assign(size_, 0);
  marks_.assign(size_, 0);
  plan_at_.resize(size_);

  auto by_day = [](const DayCount& e, Date d) { return e.day < d; };
  // The search skips days before lo_, and the loop stops at the first day past the current week.
  // Either one out of range would index outside the arrays.
  for (auto it = std::lower_bound(habit.log.begin(), habit.log.end(), lo_, by_day);
       it != habit.log.end() && slot(it->day) < size_; ++it)
    counts_[slot(it->day)] = it->count;
  // For now marks_ holds only the rest bit; the walk below reads it from there before adding the
  // others.
  for (auto it = std::lower_bound(habit.rests.begin(), habit.rests.end(), lo_);
       it != habit.rests.end() && slot(*it) < size_; ++it)
    marks_[slot(*it)] = kRest;

  // The plan and marks of every day in the arrays, in one walk along the sorted plans.
  // A plan holds over a run of days; the first plan also over the days before any plan starts.
  const std::size_t started = start_ <= lo_ ? 0 : std::min(size_, static_cast<std::size_t>((start_ - lo_).count()));
  unsigned weekday = weekday_of(lo_);
  // Each plan fills the slots up to the next plan's first day, the last one up to the end. A plan
  // whose successor starts on or before lo_ gets end 0 and fills none. With lo_ on the 5th and
  // plans from the 1st, 4th and 10th, the first fills nothing, the second slots 0 to 4 and the
  // third the rest from slot 5.
  for (std::size_t p = 0, i = 0; p < plans_.size() && i < size_; ++p) {
    const DatedPlan& plan = plans_[p];
    const std::size_t end = p + 1 < plans_.size() && plans_[p + 1].from > lo_
                                ? std::min(size_, static_cast<std::size_t>((plans_[p + 1].from - lo_).count()))
                                : (p + 1 < plans_.size() ? 0 : size_);
    // Worked out once for a plan and then indexed by weekday. A Weekly plan schedules no
    // particular day, so its table is all 0 and its days carry kWeekly instead.
    std::uint8_t scheduled[7];
    for (unsigned w = 0; w < 7; ++w)
      scheduled[w] = plan.kind == ScheduleKind::Daily || (plan.kind == ScheduleKind::Days && ((plan.bits >> w) & 1u))
                         ? kScheduled
                         : 0;
    const std::uint8_t weekly = plan.kind == ScheduleKind::Weekly ? kWeekly : 0;
    for (; i < end; ++i) {
      const std::uint16_t count = counts_[i];
      const std::uint8_t rest = marks_[i];
      // A count or a rest makes a day active even before the habit's start, so days filled in
      // afterwards are judged too.
      const bool active = i >= started || count > 0 || rest;
      plan_at_[i] = static_cast<std::uint32_t>(p);
      marks_[i] = static_cast<std::uint8_t>(rest | (active ? kActive : 0) | scheduled[weekday] |
                                            (count >= plan.target ? kReached : 0) | weekly);
      weekday = weekday == 6 ? 0 : weekday + 1;
    }
  }

  // Walks the whole log, not just the arrays, so done days older than lo_ count too. Each is held
  // against the target of its own day's plan, so a later change of target doesn't rejudge old
  // days.
  for (const DayCount& e : habit.log)
    if (e.count > 0 && e.count >= plan_for_day(e.day).target) ++total_;
}

// The same rules as the constructor's walk, for a single day. A change to one must be made in the
// other, or a day's marks would depend on whether it lies inside the arrays.
std::uint8_t HabitJudge::marks_of(unsigned weekday, Date d, std::uint16_t count, bool rest,
                                  const DatedPlan& plan) const {
  std::uint8_t m = 0;
  if (rest) m |= kRest;
  if (d >= start_ || count > 0 || rest) m |= kActive;
  if (plan.kind == ScheduleKind::Daily || (plan.kind == ScheduleKind::Days && ((plan.bits >> weekday) & 1u)))
    m |= kScheduled;
  if (count >= plan.target) m |= kReached;
  if (plan.kind == ScheduleKind::Weekly) m |= kWeekly;
  return m;
}

const DatedPlan& HabitJudge::far_plan(Date d) const { return plan_on(plans_, d); }

// Reads the habit's own log and rests instead of the arrays, so it answers for a day that has no
// slot, at the price of searching the lists.
std::uint8_t HabitJudge::far_marks(Date d) const {
  return marks_of(weekday_of(d), d, logged_count(*habit_, d), is_rest(*habit_, d), plan_on(plans_, d));
}

// Steps back to the latest week start on or before the day. The added 7 keeps the unsigned
// difference from wrapping: with weeks from Sunday (6), a Wednesday (2) gives (2 + 7 - 6) % 7 = 3
// days back.
Date HabitJudge::week_of(Date d) const { return d - days{(weekday_of(d) + 7 - week_start_) % 7}; }

// Gives the days done and the days needed for the week starting at w, which must be a week start.
// The plan of the week's last day decides, or today's while the week is running; under any plan
// but a Weekly one the need is 0.
std::pair<std::uint8_t, std::uint8_t> HabitJudge::judge_week(Date w) const {
  const DatedPlan& plan = plan_for_day(std::min(today_, w + days{6}));
  std::uint8_t available = 0, done = 0;
  for (Date d = w; d <= w + days{6}; d += days{1}) {
    // Days to come count as available unless rested, past ones only when active. A plan of 5 times
    // in a week with three rest days has 4 available days and so needs 4.
    if (!is_rest_day(d) && (d > today_ || is_active_day(d))) ++available;
    // A rest day that still reached its target counts as done, although it isn't available.
    if (d <= today_ && reached(d)) ++done;
  }
  const std::uint8_t need = plan.kind == ScheduleKind::Weekly ? std::min(available, plan.bits) : 0;
  return {done, need};
}

// Today's plan decides the unit: weeks under a Weekly plan, days otherwise. Periods under the
// other sort of plan break the run, so weeks and days are not added together.
std::pair<std::uint32_t, std::uint32_t> HabitJudge::streak_and_best() const {
  std::uint32_t streak = 0, best = 0;
  auto grow = [&] { best = std::max(best, ++streak); };
  const Date w0 = week_of(today_);
  if (weekly(today_)) {
    for (Date w = week_of(first_); w <= w0; w += days{7}) {
      const Date last = std::min(today_, w + days{6});
      if (!weekly(last)) {
        streak = 0;
        continue;
      }
      // A week without an active day can lie between a day filled in early and the habit's start;
      // it ends the run.
      bool any_active = false;
      for (Date d = w; d <= last && !any_active; d += days{1}) any_active = is_active_day(d);
      if (!any_active) {
        streak = 0;
        continue;
      }
      const auto [done, need] = judge_week(w);
      // Nothing was asked, for instance because the whole week was rested, so the run neither
      // grows nor breaks.
      if (need == 0) continue;
      // The current week adds to the streak once it is met, but falling short doesn't break it
      // yet, as it isn't over.
      if (done >= need)
        grow();
      else if (w != w0)
        streak = 0;
    }
    return {streak, best};
  }
  // Every day from first_ to today lies in the arrays.
  const std::size_t last = slot(today_);
  for (std::size_t i = slot(first_); i <= last; ++i) {
    const std::uint8_t m = marks_[i];
    // The order of the tests decides. Rest and unscheduled days are passed over even when reached,
    // and an unreached today leaves the run standing. Under a daily plan, Monday and Tuesday done,
    // Wednesday rested, Thursday done and Friday still open today give a streak of 3.
    if ((m & kWeekly) || !(m & kActive))
      streak = 0;
    else if ((m & kRest) || !(m & kScheduled))
      continue;
    else if (m & kReached)
      grow();
    else if (i != last)
      streak = 0;
  }
  return {streak, best};
}

// Covers the whole current week, days after today included, so its size is the week's full demand.
// Days under a Weekly plan are left out, since they are asked for by number and not by weekday.
std::vector<Date> HabitJudge::scheduled_days_this_week() const {
  std::vector<Date> out;
  const Date w0 = week_of(today_);
  for (Date d = w0; d <= w0 + days{6}; d += days{1})
    if (is_active_day(d) && !is_rest_day(d) && !weekly(d) && is_scheduled_day(d)) out.push_back(d);
  return out;
}

HabitRow judge_habit(const Habit& habit, Date today, Weekday week_start) {
  const HabitJudge j(habit, today, week_start);
  HabitRow row;
  row.id = habit.id;
  row.name = habit.name;
  row.icon = habit.icon;
  row.colour = habit.colour;
  row.unit = habit.unit;
  row.reminder = habit.reminder;
  row.created = habit.created;
  row.archived = habit.archived;
  const DatedPlan& plan = j.plan_for_day(today);
  row.schedule = schedule_of(plan);
  row.target = plan.target;

  const Date w0 = j.week_of(today);
  const Date grid = w0 - days{7 * (kGridWeeks - 1)};
  row.from = format_day_key(year_month_day{grid});

  // Each column's (done, need), asked for only under a weekly plan.
  std::array<std::optional<std::pair<std::uint8_t, std::uint8_t>>, kGridWeeks> weeks{};
  // Both the cells and the week marks need these results, so each column is judged at most once.
  // Column 52 is the current week.
  auto week_result = [&](int column) {
    auto& w = weeks[static_cast<std::size_t>(column)];
    if (!w) w = j.judge_week(grid + days{7 * column});
    return *w;
  };

  // Both ends count and the last cell is today, so there are 365 to 371 cells depending on how far
  // the week has come.
  const auto length = static_cast<std::size_t>((today - grid).count()) + 1;
  row.cells.reserve(length);
  row.counts.reserve(length);
  for (Date q = grid; q <= today; q += days{1}) {
    const std::uint16_t count = j.count_on_day(q);
    const std::uint8_t m = j.marks(q);
    row.counts.push_back(count);
    // The first match wins, so a rest hides a count. R is rested, D reached, P begun but short, a
    // dot not active, O still open today, M missed and N nothing held against the day.
    char mark = 'N';
    if (m & HabitJudge::kRest)
      mark = 'R';
    else if (m & HabitJudge::kReached)
      mark = 'D';
    else if (count > 0)
      mark = 'P';
    else if (!(m & HabitJudge::kActive))
      mark = '.';
    else if (m & HabitJudge::kWeekly) {
      const int column = static_cast<int>((q - grid).count() / 7);
      const auto [done, need] = week_result(column);
      // Under a Weekly plan an empty day is judged by its week. With 3 needed and 2 done, the
      // empty days of a past week show M; with 3 done they show N. Earlier empty days of the
      // running week stay N, because the days left may still make up for them.
      if (done >= need)
        mark = 'N';
      else if (q == today)
        mark = 'O';
      else if (grid + days{7 * column + 6} < today)
        mark = 'M';
      else
        mark = 'N';
    } else if (!(m & HabitJudge::kScheduled))
      mark = 'N';
    else if (q == today)
      mark = 'O';
    else
      mark = 'M';
    row.cells.push_back(mark);
  }

  row.weeks.reserve(kGridWeeks);
  for (int k = 0; k < kGridWeeks; ++k) {
    const Date w = grid + days{7 * k};
    // A week is full when no day in it is blank and at least one was reached, so a week of nothing
    // but rests isn't. An inactive day up to today blanks it, which rules out a week the habit
    // began partway through.
    bool blank = false, any_weekly = false, any_reached = false;
    for (Date d = w; d <= w + days{6} && !blank; d += days{1}) {
      const std::uint8_t m = j.marks(d);
      const bool weekly_day = m & HabitJudge::kWeekly;
      const bool reached = m & HabitJudge::kReached;
      any_weekly = any_weekly || weekly_day;
      if (d <= today && !(m & HabitJudge::kActive)) blank = true;
      // There is no check against today here: a scheduled day still to come blanks the week, so
      // the current week isn't full before its last scheduled day is reached.
      if (!weekly_day && !(m & HabitJudge::kRest) && (m & HabitJudge::kScheduled) && !reached) blank = true;
      if (d <= today && reached) any_reached = true;
    }
    bool full = !blank && any_reached;
    if (full && any_weekly) {
      const auto [done, need] = week_result(k);
      // If the week went from a Weekly plan to another kind, the need is 0 and the week is not
      // marked full.
      full = need > 0 && done >= need;
    }
    row.weeks.push_back(full ? 'F' : '.');
  }

  std::tie(row.streak, row.best) = j.streak_and_best();
  row.today_count = j.count_on_day(today);
  row.today_done = j.reached(today);

  if (plan.kind == ScheduleKind::Weekly) {
    std::tie(row.week_done, row.week_need) = week_result(kGridWeeks - 1);
  } else {
    // The need covers the whole week while the count of done days stops at today.
    const std::vector<Date> asked = j.scheduled_days_this_week();
    row.week_need = static_cast<std::uint8_t>(asked.size());
    row.week_done = static_cast<std::uint8_t>(
        std::count_if(asked.begin(), asked.end(), [&](Date d) { return d <= today && j.reached(d); }));
  }

  // The rate over the last 30 days, counted in sevenths of a day so that both sorts of plan fit
  // one sum. A Weekly day needs its times, any other scheduled day 7, and a reached day earns 7.
  // At 3 times a week, 30 counted days need 90; 12 done days earn 84, so the rate is 93.
  std::uint64_t need = 0, done = 0;
  for (Date d = today - days{29}; d <= today; d += days{1}) {
    if (!j.is_active_day(d) || j.is_rest_day(d)) continue;
    const bool reached = j.reached(d);
    // Today counts only once it is reached, so the rate doesn't drop each morning.
    if (d == today && !reached) continue;
    const DatedPlan& p = j.plan_for_day(d);
    if (p.kind == ScheduleKind::Weekly) {
      if (p.bits == 0) continue;
      need += p.bits;
    } else {
      if (!j.is_scheduled_day(d)) continue;
      need += 7;
    }
    if (reached) done += 7;
  }
  // With nothing asked the rate is 0, which also avoids dividing by zero. More done days than a
  // Weekly plan asks for would pass 100, hence the cap.
  row.rate = need == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint64_t>(done * 100 / need, 100));
  row.total = j.total();
  return row;
}

// Archived habits get a row too, in the book's order; the row's archived day tells them apart.
// Placed beads aren't stored but counted from the logs each time.
HabitsView judge_habits(const HabitBook& book, Date today, Weekday week_start) {
  HabitsView view;
  view.today = format_day_key(year_month_day{today});
  view.week_start = static_cast<std::uint8_t>(week_start);
  view.habits.reserve(book.habits.size());
  for (const Habit& h : book.habits) view.habits.push_back(judge_habit(h, today, week_start));
  if (book.craft.portrait) {
    const Portrait& p = *book.craft.portrait;
    view.portrait = PortraitProgress{p, count_placed_beads(book.habits, p, today), count_beads(p.pattern.rows)};
  }
  view.shelf = book.craft.shelf;
  return view;
}

namespace {

// A missing value becomes null, so the key is present either way.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json pattern_json(const BeadPattern& p) {
  Json::object_t out;
  out.emplace_back("rows", Json(Json::array_t(p.rows.begin(), p.rows.end())));
  out.emplace_back("palette", Json(Json::array_t(p.palette.begin(), p.palette.end())));
  return Json(std::move(out));
}

Json schedule_json(const Schedule& s) {
  Json::object_t out;
  switch (s.kind) {
    case ScheduleKind::Daily:
      out.emplace_back("kind", "daily");
      break;
    case ScheduleKind::Days:
      out.emplace_back("kind", "days");
      out.emplace_back("mask", s.mask);
      break;
    case ScheduleKind::Weekly:
      out.emplace_back("kind", "weekly");
      out.emplace_back("times", s.times);
      break;
  }
  return Json(std::move(out));
}

// Must keep the same keys in the same order as write_row, because serialize_habits_view can fall
// back on this form.
Json row_json(const HabitRow& r) {
  Json::object_t o;
  o.reserve(22);
  o.emplace_back("id", r.id);
  o.emplace_back("name", r.name);
  o.emplace_back("icon", r.icon);
  o.emplace_back("colour", r.colour);
  o.emplace_back("unit", r.unit);
  o.emplace_back("reminder", or_null(r.reminder));
  o.emplace_back("created", r.created);
  o.emplace_back("archived", or_null(r.archived));
  o.emplace_back("schedule", schedule_json(r.schedule));
  o.emplace_back("target", r.target);
  o.emplace_back("from", r.from);
  o.emplace_back("cells", r.cells);
  o.emplace_back("counts", Json(Json::array_t(r.counts.begin(), r.counts.end())));
  o.emplace_back("weeks", r.weeks);
  o.emplace_back("streak", r.streak);
  o.emplace_back("best", r.best);
  o.emplace_back("todayCount", r.today_count);
  o.emplace_back("todayDone", r.today_done);
  o.emplace_back("weekDone", r.week_done);
  o.emplace_back("weekNeed", r.week_need);
  o.emplace_back("rate", r.rate);
  o.emplace_back("total", r.total);
  return Json(std::move(o));
}

}  // namespace

Json habits_view_to_json(const HabitsView& view) {
  Json::array_t rows;
  rows.reserve(view.habits.size());
  for (const HabitRow& r : view.habits) rows.push_back(row_json(r));
  Json portrait = nullptr;
  if (view.portrait) {
    const Portrait& p = view.portrait->portrait;
    Json::object_t o;
    o.emplace_back("id", p.id);
    o.emplace_back("petKey", p.pet_key);
    o.emplace_back("petName", p.pet_name);
    o.emplace_back("pattern", pattern_json(p.pattern));
    o.emplace_back("placed", view.portrait->placed);
    o.emplace_back("total", view.portrait->total);
    o.emplace_back("per", p.per);
    o.emplace_back("started", p.started);
    portrait = Json(std::move(o));
  }
  Json::array_t shelf;
  shelf.reserve(view.shelf.size());
  for (const FinishedPortrait& f : view.shelf) {
    Json::object_t o;
    o.emplace_back("id", f.id);
    o.emplace_back("petName", f.pet_name);
    o.emplace_back("pattern", pattern_json(f.pattern));
    o.emplace_back("started", f.started);
    o.emplace_back("finished", f.finished);
    shelf.emplace_back(std::move(o));
  }
  Json::object_t out;
  out.emplace_back("today", view.today);
  out.emplace_back("weekStart", view.week_start);
  out.emplace_back("habits", Json(std::move(rows)));
  out.emplace_back("portrait", std::move(portrait));
  out.emplace_back("shelf", Json(std::move(shelf)));
  return Json(std::move(out));
}

namespace {

// Writes only the value; the caller must have written its key just before.
void write_pattern(json::PrettyWriter& w, const BeadPattern& p) {
  w.begin_object();
  w.key("rows").begin_array();
  for (const std::string& row : p.rows) w.text(row);
  w.end_array();
  w.key("palette").begin_array();
  for (const std::string& c : p.palette) w.text(c);
  w.end_array();
  w.end_object();
}

void write_row(json::PrettyWriter& w, const HabitRow& r) {
  w.begin_object();
  w.key("id").number(r.id);
  w.key("name").text(r.name);
  w.key("icon").text(r.icon);
  w.key("colour").text(r.colour);
  w.key("unit").text(r.unit);
  if (r.reminder)
    w.key("reminder").number(*r.reminder);
  else
    w.key("reminder").null();
  w.key("created").text(r.created);
  w.key("archived").optional_text(r.archived);
  w.key("schedule").begin_object();
  switch (r.schedule.kind) {
    case ScheduleKind::Daily:
      w.key("kind").text("daily");
      break;
    case ScheduleKind::Days:
      w.key("kind").text("days");
      w.key("mask").number(r.schedule.mask);
      break;
    case ScheduleKind::Weekly:
      w.key("kind").text("weekly");
      w.key("times").number(r.schedule.times);
      break;
  }
  w.end_object();
  w.key("target").number(r.target);
  w.key("from").text(r.from);
  w.key("cells").text(r.cells);
  w.key("counts").begin_array();
  for (std::uint16_t c : r.counts) w.number(c);
  w.end_array();
  w.key("weeks").text(r.weeks);
  w.key("streak").number(r.streak);
  w.key("best").number(r.best);
  w.key("todayCount").number(r.today_count);
  w.key("todayDone").boolean(r.today_done);
  w.key("weekDone").number(r.week_done);
  w.key("weekNeed").number(r.week_need);
  w.key("rate").number(r.rate);
  w.key("total").number(r.total);
  w.end_object();
}

}  // namespace

// Normally writes the text directly. If the writer reports a failure, the view is serialized a
// second time through the JSON tree, so callers get a text in either case.
std::string serialize_habits_view(const HabitsView& view) {
  // Written straight to its text: the event goes out after every habit change. About what a row of
  // a year of cells and counts takes, so the text is seldom copied while it grows.
  json::PrettyWriter w(1024 + 1600 * view.habits.size(), true);
  w.begin_object();
  w.key("today").text(view.today);
  w.key("weekStart").number(view.week_start);
  w.key("habits").begin_array();
  for (const HabitRow& r : view.habits) write_row(w, r);
  w.end_array();
  w.key("portrait");
  if (view.portrait) {
    const Portrait& p = view.portrait->portrait;
    w.begin_object();
    w.key("id").number(p.id);
    w.key("petKey").text(p.pet_key);
    w.key("petName").text(p.pet_name);
    w.key("pattern");
    write_pattern(w, p.pattern);
    w.key("placed").number(view.portrait->placed);
    w.key("total").number(view.portrait->total);
    w.key("per").number(p.per);
    w.key("started").text(p.started);
    w.end_object();
  } else {
    w.null();
  }
  w.key("shelf").begin_array();
  for (const FinishedPortrait& f : view.shelf) {
    w.begin_object();
    w.key("id").number(f.id);
    w.key("petName").text(f.pet_name);
    w.key("pattern");
    write_pattern(w, f.pattern);
    w.key("started").text(f.started);
    w.key("finished").text(f.finished);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (Result<std::string> text = std::move(w).finish()) return std::move(*text);
  // Texts from the file read as UTF-8; a bad sequence would still go out, as U+FFFD.
  return habits_view_to_json(view).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Judges the habits as they are passed in, so the check-in must already be in the log. Gives
// nothing when the id names no habit.
std::optional<CheckInOutcome> check_in_outcome(const std::vector<Habit>& habits, std::uint32_t id, Date today,
                                               Weekday week_start) {
  auto it = std::find_if(habits.begin(), habits.end(), [&](const Habit& h) { return h.id == id; });
  if (it == habits.end()) return std::nullopt;
  CheckInOutcome out;
  {
    const HabitJudge j(*it, today, week_start);
    out.streak = j.streak_and_best().first;
    out.done_today = j.reached(today);
    out.weekly = j.weekly(today);
  }
  // Archived habits are left out of the all-done question. A habit is open if it is neither rested
  // nor reached today and is still asked for; a Weekly one whose week is already met isn't open.
  bool any = false, open = false;
  for (const Habit& h : habits) {
    if (h.archived) continue;
    const HabitJudge j(h, today, week_start);
    const bool reached = j.reached(today);
    any = any || reached;
    if (j.is_rest_day(today) || reached) continue;
    if (j.weekly(today)) {
      const auto [done, need] = j.judge_week(j.week_of(today));
      open = open || done < need;
    } else {
      open = open || j.is_scheduled_day(today);
    }
  }
  // At least one habit must have been reached today, so a day on which nothing was asked and
  // nothing done doesn't count as all done.
  out.all_done = any && !open;
  return out;
}

// Counts characters, not bytes, other than the empty dot. UTF-8 continuation bytes have 10 as
// their top bits and are skipped, so a two-byte character is one bead.
std::uint32_t count_beads(const std::vector<std::string>& rows) {
  std::uint64_t n = 0;
  for (const std::string& row : rows)
    for (char c : row) {
      const auto b = static_cast<unsigned char>(c);
      if ((b & 0xC0) != 0x80 && c != '.') ++n;  // a character's first byte
    }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

// Each done day since the portrait's start is worth `per` beads, across all habits, archived ones
// included. With 5 a day, 12 done days place 60 beads, or 50 if the pattern holds only 50.
std::uint32_t count_placed_beads(const std::vector<Habit>& habits, const Portrait& portrait, Date today) {
  // An unreadable start counts as today, so earlier days add no beads.
  const Date started = date_of(portrait.started).value_or(today);
  std::uint64_t done = 0;
  for (const Habit& h : habits) {
    const std::vector<DatedPlan> plans = dated_plans(h, start_of(h, today));
    auto it = std::lower_bound(h.log.begin(), h.log.end(), started,
                               [](const DayCount& e, Date d) { return e.day < d; });
    for (; it != h.log.end() && it->day <= today; ++it)
      if (it->count > 0 && it->count >= plan_on(plans, it->day).target) ++done;
  }
  // per (up to 65535) times up to 48 habits' days: in 64 bits, then no more than the pattern holds.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(portrait.per * done, count_beads(portrait.pattern.rows)));
}

// Adds up what the habits ask for in a week, taking each one's last stored plan. A daily habit,
// one with mask 21 (bits 0, 2 and 4) and one of 2 times a week give 7 + 3 + 2 = 12.
std::uint32_t weekly_check_ins(const std::vector<Habit>& habits) {
  std::uint64_t sum = 0;
  for (const Habit& h : habits) {
    if (h.archived || h.plans.empty()) continue;
    const Schedule& s = h.plans.back().schedule;
    switch (s.kind) {
      case ScheduleKind::Daily:
        sum += 7;
        break;
      case ScheduleKind::Days:
        // Only the seven weekday bits count; a stray eighth bit would make a week of eight days.
        sum += static_cast<unsigned>(std::popcount(static_cast<unsigned>(s.mask & 0x7F)));
        break;
      case ScheduleKind::Weekly:
        sum += s.times;
        break;
    }
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
}

// Trims blanks, lowers the letters and doubles the digits of the short form, so " #AbC " becomes
// "#aabbcc". Anything but three or six hex digits after the # gives nothing.
std::optional<std::string> normalize_colour(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  std::string out = "#";
  for (char c : text) {
    char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return std::nullopt;
    out += lower;
    if (text.size() == 3) out += lower;
  }
  return out;
}

// All or nothing: one bad colour rejects the whole palette, since leaving it out would shift the
// later entries to other letters. An empty list gives an empty palette.
std::optional<std::vector<std::string>> normalize_palette(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    std::optional<std::string> c = normalize_colour(t);
    if (!c) return std::nullopt;
    out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace tumbleden::habits
