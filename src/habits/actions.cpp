/*
 * Turns JSON messages into habit actions and drafts, and applies them to a HabitBook held by the
 * caller. read_habit_action and read_habit_draft both take an object or a positional array,
 * rewrite the array as the object, and collect its fields through Fields, which stops at the first
 * error. run_habit_action and save_habit_draft then check their input before they write, so an
 * error return leaves the book as it was, and set book.seen on success. No state is kept here
 * between calls.
 */
#include "habits/actions.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/day_key.hpp"
#include "base/text.hpp"
#include "habits/judge.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
using namespace std::chrono;

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxPlans = 32;
constexpr std::size_t kShelf = 60;
// A streak has to land exactly on one of these, so going from 7 to 8 brings no milestone text.
constexpr std::array<std::uint32_t, 8> kMilestones = {3, 7, 14, 30, 50, 100, 200, 365};

// A tag's position is also its row in kFields and its case in read_action_object, so adding or
// moving one means changing all three together. "archive" is 2 and so uses {"id", "on"} and case
// 2.
constexpr std::array<std::string_view, 9> kTags = {"set",           "rest",          "archive",
                                                   "delete",        "move",          "startPortrait",
                                                   "framePortrait", "dropPortrait",  "unshelve"};
// Each tag's fields, in the order of the array form.
const std::array<std::vector<std::string_view>, 9> kFields = {{{"id", "day", "count"},
                                                               {"id", "day", "on"},
                                                               {"id", "on"},
                                                               {"id"},
                                                               {"id", "up"},
                                                               {"petKey", "petName", "pattern"},
                                                               {},
                                                               {},
                                                               {"id"}}};

// ---- reading ------------------------------------------------------------------------------------

Result<void> read_field(const Json& v, std::string& out) {
  Result<std::string> r = json::read_text(v);
  if (!r) return make_error(r.error());
  out = std::move(*r);
  return {};
}
Result<void> read_field(const Json& v, bool& out) {
  Result<bool> r = json::read_bool(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
Result<void> read_field(const Json& v, std::uint16_t& out) {
  Result<std::uint16_t> r = json::read_u16(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
Result<void> read_field(const Json& v, std::uint32_t& out) {
  Result<std::uint32_t> r = json::read_u32(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
Result<void> read_field(const Json& v, Schedule& out) {
  Result<Schedule> r = read_schedule(v);
  if (!r) return make_error(r.error());
  out = *r;
  return {};
}
// A null empties the value; anything else has to read as a plain T. An absent key does not get
// here, since Fields leaves the target as it was.
template <class T>
Result<void> read_field(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (Result<void> r = read_field(v, value); !r) return r;
  out = std::move(value);
  return {};
}
// One item that is not text fails the whole list. By then out may hold the items before it, so
// pass in a local list, as the BeadPattern reader does.
Result<void> read_texts(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  out.clear();
  for (const Json& item : v) {
    std::string text;
    if (Result<void> r = read_field(item, text); !r) return r;
    out.push_back(std::move(text));
  }
  return {};
}
// {"rows", "palette"}, either missing as an empty list; or [rows, palette].
Result<void> read_field(const Json& v, BeadPattern& out) {
  BeadPattern p;
  if (v.is_array()) {
    // Shorter arrays are accepted: [] gives two empty lists and [rows] an empty palette. It is
    // start_portrait that refuses empty lists.
    if (v.size() > 2) return make_error(fmt::format("invalid length {}, expected struct BeadPattern with 2 elements", v.size()));
    if (v.size() > 0)
      if (Result<void> r = read_texts(v[0], p.rows); !r) return r;
    if (v.size() > 1)
      if (Result<void> r = read_texts(v[1], p.palette); !r) return r;
  } else if (v.is_object()) {
    if (auto it = v.find("rows"); it != v.end())
      if (Result<void> r = read_texts(*it, p.rows); !r) return r;
    if (auto it = v.find("palette"); it != v.end())
      if (Result<void> r = read_texts(*it, p.palette); !r) return r;
  } else {
    return make_error(fmt::format("invalid type: {}, expected struct BeadPattern", json::describe(v)));
  }
  out = std::move(p);
  return {};
}

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// Reads each named field of an object in turn; missing ones fail unless optional.
class Fields {
 public:
  // Keeps a reference, so the object has to outlive the reader.
  explicit Fields(const Json& object) : object_(object) {}
  template <class T>
  Fields& operator()(std::string_view key, T& out) {
    // The first error sticks and later calls do nothing, so the message names the first bad field
    // in call order, not in the order of the JSON.
    if (!failure_.empty()) return *this;
    auto it = object_.find(key);
    if (it == object_.end()) {
      if constexpr (!is_optional<T>) failure_ = fmt::format("missing field `{}`", key);
      return *this;
    }
    if (Result<void> r = read_field(*it, out); !r) failure_ = r.error();
    return *this;
  }
  template <class V>
  Result<V> done(V value) const {
    // The targets may be half filled after an error, so the value goes out only through this
    // check.
    if (!failure_.empty()) return make_error(failure_);
    return value;
  }

 private:
  const Json& object_;
  std::string failure_;
};

Result<HabitAction> read_action_object(const Json& v) {
  Result<std::size_t> tag = json::read_tag(v, "type", "HabitAction", kTags);
  if (!tag) return make_error(tag.error());
  Fields f(v);
  switch (*tag) {
    case 0: {
      SetDay a;
      f("id", a.id)("day", a.day)("count", a.count);
      return f.done<HabitAction>(std::move(a));
    }
    case 1: {
      RestDay a;
      f("id", a.id)("day", a.day)("on", a.on);
      return f.done<HabitAction>(std::move(a));
    }
    case 2: {
      ArchiveHabit a;
      f("id", a.id)("on", a.on);
      return f.done<HabitAction>(a);
    }
    case 3: {
      DeleteHabit a;
      f("id", a.id);
      return f.done<HabitAction>(a);
    }
    case 4: {
      MoveHabit a;
      f("id", a.id)("up", a.up);
      return f.done<HabitAction>(a);
    }
    case 5: {
      StartPortrait a;
      f("petKey", a.pet_key)("petName", a.pet_name)("pattern", a.pattern);
      return f.done<HabitAction>(std::move(a));
    }
    case 6:
      return HabitAction{FramePortrait{}};
    case 7:
      return HabitAction{DropPortrait{}};
    default: {
      Unshelve a;
      f("id", a.id);
      return f.done<HabitAction>(a);
    }
  }
}

// ---- changing -----------------------------------------------------------------------------------

std::size_t active_count(const std::vector<Habit>& habits) {
  // A habit is active while it has no archive day. kMaxActiveHabits is held against this number,
  // kMaxHabits against the length of the whole list.
  return static_cast<std::size_t>(std::count_if(habits.begin(), habits.end(), [](const Habit& h) { return !h.archived; }));
}

// Stops at the top of the range, where plain addition would turn 4294967295 into 0.
std::uint32_t plus_one(std::uint32_t n) { return n == kMaxId ? kMaxId : n + 1; }

// Unicode scalar values in UTF-8 text, and the text cut after the first n of them.
std::size_t characters(std::string_view s) {
  // Bytes of the form 10xxxxxx continue a character begun earlier and are not counted: "é" is two
  // bytes and counts as 1.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}
// Stops at the first byte of character n + 1, so no character is cut in half. For "éa" and n = 1
// the loop passes both bytes of é and breaks at index 2, where seen is already 1. Text of n
// characters or fewer comes back whole.
std::string first_characters(std::string_view s, std::size_t n) {
  std::size_t seen = 0, i = 0;
  for (; i < s.size(); ++i)
    if ((s[i] & 0xC0) != 0x80 && seen++ == n) break;
  return std::string(s.substr(0, i));
}

// Checks the whole pattern before changing the book, so a refusal neither uses up an id nor
// touches a portrait under way. An accepted pattern replaces the current portrait.
Result<void> start_portrait(HabitBook& book, const StartPortrait& a, Date today) {
  const auto refuse = [] { return make_error("That picture can't be made into beads."); };
  const BeadPattern& p = a.pattern;
  if (p.rows.empty() || p.rows.size() > 29 || p.palette.empty() || p.palette.size() > 26) return refuse();
  std::optional<std::vector<std::string>> palette = normalize_palette(p.palette);
  if (!palette) return refuse();
  for (const std::string& row : p.rows) {
    if (row.size() > 29) return refuse();  // any character past ASCII is refused below anyway
    // A letter is an index into the palette: with three colours 'a', 'b', 'c' and '.' pass, and
    // 'd' is refused because it would have no colour.
    for (char c : row)
      if (c != '.' && !(c >= 'a' && c < static_cast<char>('a' + palette->size()))) return refuse();
  }
  const std::uint32_t beads = count_beads(p.rows);
  if (beads < 16) return refuse();

  std::string name = first_characters(join_words(a.pet_name), 40);
  if (name.empty()) name = "Your pet";
  Portrait portrait;
  portrait.id = book.craft.next_id;
  book.craft.next_id = book.craft.next_id + 1;  // wraps, as the id counter of the craft does
  portrait.pet_key = first_characters(a.pet_key, 200);
  portrait.pet_name = std::move(name);
  portrait.pattern = BeadPattern{p.rows, std::move(*palette)};
  // At least 7, which also keeps the divisor below from being zero.
  const std::uint64_t week = std::max<std::uint32_t>(weekly_check_ins(book.habits), 7);
  // Rounds 7 * beads / (14 * week) up by adding the divisor less one. With 200 beads and week = 7
  // that is (1400 + 98 - 1) / 98 = 15, where plain division gives 14.
  const std::uint64_t per = (7ull * beads + 14 * week - 1) / (14 * week);
  portrait.per = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(per, 1, 999));
  portrait.started = format_day_key(year_month_day{today});
  book.craft.portrait = std::move(portrait);
  return {};
}

Result<void> frame_portrait(HabitBook& book, Date today) {
  if (!book.craft.portrait) return make_error("There's no portrait under way.");
  // A reference into the book, so the copy onto the shelf has to be made before the portrait is
  // reset. The id goes along, and Unshelve finds the portrait by it.
  const Portrait& p = *book.craft.portrait;
  if (count_placed_beads(book.habits, p, today) < count_beads(p.pattern.rows))
    return make_error("That portrait isn't finished yet.");
  book.craft.shelf.insert(book.craft.shelf.begin(),
                          FinishedPortrait{p.id, p.pet_name, p.pattern, p.started, format_day_key(year_month_day{today})});
  // The new one went in at the front, so with 60 there before, the one cut off is at the far end,
  // the oldest framed.
  if (book.craft.shelf.size() > kShelf) book.craft.shelf.resize(kShelf);
  book.craft.portrait.reset();
  return {};
}

// Swaps the habit with its nearest unarchived neighbour, stepping over archived ones. In the order
// A, x, B with x archived, moving B up gives B, x, A. With no such neighbour on that side the call
// succeeds and changes nothing.
Result<void> move_habit(std::vector<Habit>& habits, const MoveHabit& a) {
  auto it = std::find_if(habits.begin(), habits.end(), [&](const Habit& h) { return h.id == a.id; });
  if (it == habits.end()) return make_error("That habit isn't there any more.");
  // Signed, so that j can reach -1 and end the loop when moving up from the front.
  const auto i = static_cast<std::ptrdiff_t>(it - habits.begin());
  const auto n = static_cast<std::ptrdiff_t>(habits.size());
  for (std::ptrdiff_t j = a.up ? i - 1 : i + 1; j >= 0 && j < n; j += a.up ? -1 : 1)
    if (!habits[static_cast<std::size_t>(j)].archived) {
      std::swap(habits[static_cast<std::size_t>(i)], habits[static_cast<std::size_t>(j)]);
      break;
    }
  return {};
}

// The cheers of a Set on today, from the outcomes before and after.
Cheers cheers_for(const std::optional<CheckInOutcome>& before, const std::optional<CheckInOutcome>& after) {
  Cheers c;
  // The habit must have gone from not done to done. Raising a count that had already met its
  // target, or lowering one, gives no cheer.
  if (!before || !after || !after->done_today || before->done_today) return c;
  c.jump = true;
  // The streak must have risen too, so a check-in that leaves it at 7 does not say "7 DAYS!"
  // again. When one check-in earns both texts, the milestone wins over "ALL DONE!".
  const bool milestone = after->streak > before->streak &&
                         std::find(kMilestones.begin(), kMilestones.end(), after->streak) != kMilestones.end();
  if (milestone)
    c.text = fmt::format("{} {}!", after->streak, after->weekly ? "WKS" : "DAYS");
  else if (after->all_done && !before->all_done)
    c.text = "ALL DONE!";
  return c;
}

}  // namespace

Result<HabitAction> read_habit_action(const Json& value) {
  if (!value.is_array()) return read_action_object(value);
  // [type, fields in order]: made into the object it stands for.
  if (value.empty()) return make_error("invalid length 0, expected internally tagged enum HabitAction");
  // ["set", 4, "2024-05-01", 2] becomes {"type": "set", "id": 4, "day": "2024-05-01", "count": 2},
  // so both forms go through the same type checks.
  Json object = Json::object();
  object["type"] = value[0];
  Result<std::size_t> tag = json::read_tag(object, "type", "HabitAction", kTags);
  if (!tag) return make_error(tag.error());
  const std::vector<std::string_view>& fields = kFields[*tag];
  // Exact, where the object form ignores extra keys: "set" has three fields and needs 4 elements,
  // "dropPortrait" needs 1.
  if (value.size() != fields.size() + 1)
    return make_error(fmt::format("invalid length {}, expected {} elements", value.size(), fields.size() + 1));
  for (std::size_t i = 0; i < fields.size(); ++i) object[std::string(fields[i])] = value[i + 1];
  return read_action_object(object);
}

Result<HabitAction> read_arg(const Json& value, ArgTag<HabitAction>) { return read_habit_action(value); }

Result<Cheers> run_habit_action(HabitBook& book, const HabitAction& action, Date today, Weekday week_start,
                                bool cheer) {
  const year_month_day today_ymd{today};
  // Filled by SetDay for today alone. For other days and other actions both stay empty, and
  // cheers_for then returns no cheer.
  std::optional<CheckInOutcome> before, after;
  Result<void> done = std::visit(
      [&](const auto& a) -> Result<void> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, SetDay>) {
          Result<Date> day = check_change_day(a.day, today_ymd);
          if (!day) return make_error(day.error());
          if (a.count > kMaxDayCount) return make_error(fmt::format("A day counts up to {}.", kMaxDayCount));
          // Has to be taken before set_rest and set_logged_count, or the comparison would show no
          // change.
          if (*day == today) before = check_in_outcome(book.habits, a.id, today, week_start);
          Result<Habit*> h = find_habit(book.habits, a.id);
          if (!h) return make_error(h.error());
          // Setting a count lifts the rest, even when the count is 0. RestDay does the reverse and
          // wipes the count, so these two actions do not leave a day with both.
          set_rest(**h, *day, false);
          set_logged_count(**h, *day, a.count);
          if (*day == today) after = check_in_outcome(book.habits, a.id, today, week_start);
        } else if constexpr (std::is_same_v<A, RestDay>) {
          Result<Date> day = check_change_day(a.day, today_ymd);
          if (!day) return make_error(day.error());
          Result<Habit*> h = find_habit(book.habits, a.id);
          if (!h) return make_error(h.error());
          if (a.on) set_logged_count(**h, *day, 0);
          set_rest(**h, *day, a.on);
        } else if constexpr (std::is_same_v<A, ArchiveHabit>) {
          const std::size_t active = active_count(book.habits);
          Result<Habit*> h = find_habit(book.habits, a.id);
          if (!h) return make_error(h.error());
          if (a.on) {
            // Archiving a second time keeps the first day.
            if (!(*h)->archived) (*h)->archived = format_day_key(today_ymd);
          } else if ((*h)->archived) {
            // The habit itself is archived and so not part of active: at 11 it comes back as the
            // twelfth, at 12 it is refused.
            if (active >= kMaxActiveHabits)
              return make_error(fmt::format("You're keeping {} habits already. Archive one to bring this one back.",
                                            kMaxActiveHabits));
            (*h)->archived.reset();
          }
        } else if constexpr (std::is_same_v<A, DeleteHabit>) {
          // Looked up for the error sentence; erase_if alone would quietly do nothing for an
          // unknown id.
          if (Result<Habit*> h = find_habit(book.habits, a.id); !h) return make_error(h.error());
          std::erase_if(book.habits, [&](const Habit& h) { return h.id == a.id; });
        } else if constexpr (std::is_same_v<A, MoveHabit>) {
          return move_habit(book.habits, a);
        } else if constexpr (std::is_same_v<A, StartPortrait>) {
          return start_portrait(book, a, today);
        } else if constexpr (std::is_same_v<A, FramePortrait>) {
          return frame_portrait(book, today);
        } else if constexpr (std::is_same_v<A, DropPortrait>) {
          book.craft.portrait.reset();
        } else {
          // Unshelve, the one type left. An id that is not on the shelf is no error.
          std::erase_if(book.craft.shelf, [&](const FinishedPortrait& f) { return f.id == a.id; });
        }
        return {};
      },
      action);
  if (!done) return make_error(done.error());
  // Set even when the action succeeded without changing anything. habits_today uses it later to
  // decide which day it is.
  book.seen = format_day_key(today_ymd);
  if (!cheer) return Cheers{};
  return cheers_for(before, after);
}

// The file reader takes any count that fits 16 bits, so one above 999 can arrive here and comes
// down to 999. The test precedes the addition, which therefore cannot overflow.
std::uint16_t tray_check_in_count(const HabitDue& row) {
  if (row.target == 1) return row.done ? 0 : 1;
  return row.count >= kMaxDayCount ? kMaxDayCount : static_cast<std::uint16_t>(row.count + 1);
}

// ---- the editor's draft -------------------------------------------------------------------------

Result<HabitDraft> read_habit_draft(const Json& value) {
  // This is the order of the array form, so moving a key changes what an array means.
  static constexpr std::array<std::string_view, 8> kKeys = {"id",       "name",   "icon",   "colour",
                                                            "unit",     "schedule", "target", "reminder"};
  if (value.is_array()) {
    if (value.size() != kKeys.size())
      return make_error(fmt::format("invalid length {}, expected struct HabitDraft with 8 elements", value.size()));
    Json object = Json::object();
    for (std::size_t i = 0; i < kKeys.size(); ++i) object[std::string(kKeys[i])] = value[i];
    return read_habit_draft(object);
  }
  if (!value.is_object()) return make_error(fmt::format("invalid type: {}, expected struct HabitDraft", json::describe(value)));
  HabitDraft d;
  Fields f(value);
  f("id", d.id)("name", d.name)("icon", d.icon)("colour", d.colour)("unit", d.unit)("schedule", d.schedule)(
      "target", d.target)("reminder", d.reminder);
  return f.done(std::move(d));
}

Result<HabitDraft> read_arg(const Json& value, ArgTag<HabitDraft>) { return read_habit_draft(value); }

void push_plan(std::vector<Plan>& plans, Plan plan) {
  // The start day is left out: plans count as the same when they ask the same, whenever they
  // begin.
  auto same = [](const Plan& a, const Plan& b) { return a.schedule == b.schedule && a.target == b.target; };
  // The earlier start stays, so saving a draft that changes only the name adds no plan.
  if (!plans.empty() && same(plans.back(), plan)) return;
  if (!plans.empty() && plans.back().from == plan.from) {
    plans.back() = std::move(plan);
    // With daily from May 1 and weekly from May 10, going back to daily on May 10 replaces the
    // weekly plan, finds the result equal to the one before and drops it. One plan from May 1 is
    // left.
    if (plans.size() >= 2 && same(plans[plans.size() - 2], plans.back())) plans.pop_back();
  } else {
    // A 33rd plan makes the loop below remove index 1, the second oldest.
    plans.push_back(std::move(plan));
  }
  while (plans.size() > kMaxPlans) plans.erase(plans.begin() + 1);
}

// In both branches the last check comes before the first write; until then the cleaned values wait
// in locals.
Result<void> save_habit_draft(HabitBook& book, const HabitDraft& draft, Date today) {
  // Control characters and direction marks would break tray rows and notification lines.
  std::string name = join_words(draft.name);
  if (name.empty()) return make_error("Give the habit a name.");
  // Counted in characters, not bytes, so a name of 40 accented letters passes.
  if (characters(name) > 40) return make_error(fmt::format("Keep the name under {} characters.", 40));
  std::string unit = join_words(draft.unit);
  if (characters(unit) > 16) return make_error(fmt::format("Keep the unit under {} characters.", 16));
  // A view into draft.icon, hence the copy into a string when it is stored.
  const std::string_view icon = trim_white_space(draft.icon);
  const bool icon_ok = !icon.empty() && icon.size() <= 24 && std::all_of(icon.begin(), icon.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!icon_ok) return make_error("Pick an icon for the habit.");
  std::optional<std::string> colour = normalize_colour(draft.colour);
  if (!colour) return make_error("Pick a colour for the habit.");
  if (draft.target < 1 || draft.target > 99) return make_error(fmt::format("The daily target goes from 1 to {}.", 99));
  // Keeps its default for a daily habit and also when all seven days are picked, so the two are
  // stored alike and push_plan sees no change between them.
  Schedule schedule;
  switch (draft.schedule.kind) {
    case ScheduleKind::Daily:
      break;
    case ScheduleKind::Days: {
      // Seven bits, one for each weekday. A mask of 0x80 becomes 0 and is refused; 0xFF becomes
      // 0x7F, all seven.
      const auto mask = static_cast<std::uint8_t>(draft.schedule.mask & 0x7F);
      if (mask == 0) return make_error("Pick at least one day.");
      if (mask != 0x7F) schedule = Schedule{ScheduleKind::Days, mask, 0};
      break;
    }
    case ScheduleKind::Weekly:
      if (draft.schedule.times < 1 || draft.schedule.times > 7) return make_error("A week can ask for 1 to 7 days.");
      // The field this kind does not use becomes 0 whatever the draft carried, so a leftover mask
      // is not stored.
      schedule = Schedule{ScheduleKind::Weekly, 0, draft.schedule.times};
      break;
  }
  // A value of 1440 or more is dropped without an error and the habit is saved with no reminder;
  // 1439 is kept.
  std::optional<std::uint16_t> reminder = draft.reminder && *draft.reminder < 1440 ? draft.reminder : std::nullopt;
  const std::string today_key = format_day_key(year_month_day{today});
  Plan plan{today_key, schedule, draft.target};

  if (draft.id) {
    // An edit leaves created, log, rests and archived alone, and works on an archived habit as
    // well.
    Result<Habit*> found = find_habit(book.habits, *draft.id);
    if (!found) return make_error(found.error());
    Habit& h = **found;
    h.name = std::move(name);
    h.icon = std::string(icon);
    h.colour = std::move(*colour);
    h.unit = std::move(unit);
    h.reminder = reminder;
    push_plan(h.plans, std::move(plan));
  } else {
    // Archived habits count here. Both limits concern new habits alone, so a full book can still
    // be edited.
    if (book.habits.size() >= kMaxHabits)
      return make_error(fmt::format("You have {} habits already. Delete some you've archived to make room.", kMaxHabits));
    if (active_count(book.habits) >= kMaxActiveHabits)
      return make_error(fmt::format("You're keeping {} habits already. Archive one to make room.", kMaxActiveHabits));
    // Above nextId and every id while there is room; at the top of the range the smallest id no habit
    // holds, so a delete never takes two habits.
    std::uint32_t id = book.next_id;
    for (const Habit& h : book.habits) id = std::max(id, plus_one(h.id));
    const auto taken = [&](std::uint32_t n) {
      return std::any_of(book.habits.begin(), book.habits.end(), [&](const Habit& h) { return h.id == n; });
    };
    if (taken(id))
      for (id = 0; taken(id); ++id) {
      }
    Habit h;
    h.id = id;
    h.name = std::move(name);
    h.icon = std::string(icon);
    h.colour = std::move(*colour);
    h.unit = std::move(unit);
    h.plans.push_back(std::move(plan));
    h.reminder = reminder;
    h.created = today_key;
    book.habits.push_back(std::move(h));
    // The max keeps the counter from going back when the id came from the search for a gap.
    book.next_id = std::max(book.next_id, plus_one(id));
  }
  book.seen = today_key;
  return {};
}

// Looks at the length and the first 8 bytes; the picture is not decoded. The view returned points
// into body, which has to outlive it.
Result<std::string_view> read_picture_body(const std::optional<std::string>& body) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (!body || body->size() < 8 || body->size() > 8388608 || !std::string_view(*body).starts_with(kSignature))
    return make_error("That isn't a picture.");
  return std::string_view(*body);
}

}  // namespace tumbleden::habits
