/*
 * Reads, repairs, changes and writes the habit book, and works out what is due today. Loading
 * parses the file, settles the date with habits_today and then runs tidy_habit_book; after that
 * logs and rests are sorted with distinct days and plans are sorted by start, which the lookups
 * rely on. Saving goes through the same Record tables as reading, so both use the same keys. Two
 * things outlive a call, each under its own mutex: the day last warned about, and the hook for
 * check-ins from the tray.
 */
#include "habits/habits.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "base/day_key.hpp"
#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/members.hpp"
#include "base/read_fault.hpp"
#include "base/persist.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
using namespace std::chrono;

using members::Err;
using members::fail;
using members::Fail;
using members::store;
using members::under_index;
using members::under_key;

// ---- the records' members, in write order --------------------------------------------------------

using members::member;

// Maps a struct to its JSON keys. One table drives the reader, the writer and the check for
// repeated keys, so a new field needs an entry here and a read_value and write_value that take its
// type. The general template has no definition, so a type without a table does not satisfy
// IsRecord.
template <class T>
struct Record;

template <>
struct Record<HabitBook> {
  using T = HabitBook;
  static constexpr auto members = std::make_tuple(member("habits", &T::habits), member("nextId", &T::next_id),
                                                  member("seen", &T::seen), member("craft", &T::craft));
};

template <>
struct Record<Habit> {
  using T = Habit;
  static constexpr auto members = std::make_tuple(
      member("id", &T::id), member("name", &T::name), member("icon", &T::icon), member("colour", &T::colour),
      member("unit", &T::unit), member("plans", &T::plans), member("reminder", &T::reminder),
      member("created", &T::created), member("archived", &T::archived), member("log", &T::log),
      member("rests", &T::rests));
};

template <>
struct Record<Plan> {
  using T = Plan;
  // The trailing true makes a key required: a plan without its schedule fails the file, while a
  // habit without its log keeps the default.
  static constexpr auto members = std::make_tuple(member("from", &T::from, true), member("schedule", &T::schedule, true),
                                                  member("target", &T::target, true));
};

template <>
struct Record<Craft> {
  using T = Craft;
  static constexpr auto members = std::make_tuple(member("portrait", &T::portrait), member("shelf", &T::shelf),
                                                  member("nextId", &T::next_id));
};

template <>
struct Record<Portrait> {
  using T = Portrait;
  static constexpr auto members =
      std::make_tuple(member("id", &T::id), member("petKey", &T::pet_key), member("petName", &T::pet_name),
                      member("pattern", &T::pattern), member("per", &T::per), member("started", &T::started));
};

template <>
struct Record<FinishedPortrait> {
  using T = FinishedPortrait;
  static constexpr auto members =
      std::make_tuple(member("id", &T::id), member("petName", &T::pet_name), member("pattern", &T::pattern),
                      member("started", &T::started), member("finished", &T::finished));
};

template <>
struct Record<BeadPattern> {
  using T = BeadPattern;
  static constexpr auto members = std::make_tuple(member("rows", &T::rows), member("palette", &T::palette));
};

// Keeps the record overloads away from types such as Schedule and std::string, which have their
// own.
template <class T>
concept IsRecord = requires { Record<T>::members; };

template <class T>
constexpr std::size_t member_count = members::count<decltype(Record<T>::members)>;

template <class T>
bool names_key(std::string_view key) {
  bool found = false;
  members::for_each(Record<T>::members, [&](const auto& m, std::size_t) { found = found || m.key == key; });
  return found;
}

// The reader casts the index to ScheduleKind and the writer uses the kind as an index, so the
// order has to match the enum's values.
constexpr std::array<std::string_view, 3> kKinds = {"daily", "days", "weekly"};

// ---- reading ------------------------------------------------------------------------------------

std::optional<Date> date_of(std::string_view key) {
  std::optional<year_month_day> d = parse_day_key(key);
  if (!d) return std::nullopt;
  return Date{*d};
}

// Sorts a log read in file order by day; of a day given more than once the last one given stays.
void keep_later_days(std::vector<DayCount>& log) {
  auto by_day = [](const DayCount& a, const DayCount& b) { return a.day < b.day; };
  // The sort has to be stable: entries for one day then keep file order, and the later overwrites
  // the earlier below. May 2: 1, May 1: 3, May 2: 4 becomes May 1: 3, May 2: 4. A log already in
  // order skips the sort.
  if (!std::is_sorted(log.begin(), log.end(), by_day)) std::stable_sort(log.begin(), log.end(), by_day);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (kept > 0 && log[kept - 1].day == log[i].day)
      log[kept - 1] = log[i];
    else
      log[kept++] = log[i];
  }
  log.resize(kept);
}

// Declared ahead because the optional and vector templates below call them for portraits, habits
// and plans before the definitions appear.
template <class T>
requires IsRecord<T> Err read_value(const Json& v, T& out);
Err read_value(const Json& v, Schedule& out);

Err read_value(const Json& v, std::uint8_t& out) { return store(json::read_u8(v), out); }
Err read_value(const Json& v, std::uint16_t& out) { return store(json::read_u16(v), out); }
Err read_value(const Json& v, std::uint32_t& out) { return store(json::read_u32(v), out); }
Err read_value(const Json& v, std::string& out) { return store(json::read_text(v), out); }

template <class T>
Err read_value(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (Err e = read_value(v, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

template <class T>
Err read_value(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  // Filled aside, so a bad item leaves out as it was. The index joins the error on its way up and
  // later helps to find the place in the file.
  std::vector<T> list;
  list.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (Err e = read_value(v[i], item)) return under_index(std::move(e), i);
    list.push_back(std::move(item));
  }
  out = std::move(list);
  return std::nullopt;
}

// Rest days: texts; those that are no day keys are dropped, a day given twice is held once.
Err read_value(const Json& v, std::vector<Date>& out) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  std::vector<Date> days;
  days.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string key;
    // An item that is no text fails the file, whereas a text that is no day is just skipped.
    if (Err e = read_value(v[i], key)) return under_index(std::move(e), i);
    if (std::optional<Date> d = date_of(key)) days.push_back(*d);
  }
  // is_rest and set_rest use binary search, so the days must be in order. unique removes only
  // neighbours and therefore comes after the sort: May 2, May 1, May 2 ends as May 1, May 2.
  if (!std::is_sorted(days.begin(), days.end())) std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  out = std::move(days);
  return std::nullopt;
}

// The log: day key → count; keys that are no day keys are dropped once their count has read, and a
// day given twice keeps the later count.
Err read_value(const Json& v, std::vector<DayCount>& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  std::vector<DayCount> log;
  log.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::uint16_t count = 0;
    // Read before the key is looked at, so a bad count fails the file even under a key that would
    // be dropped. Zero counts stay for now; tidy_habit_book removes them.
    if (Err e = read_value(it.value(), count)) return under_key(std::move(e), it.key());
    if (std::optional<Date> d = date_of(it.key())) log.push_back({*d, count});
  }
  keep_later_days(log);
  out = std::move(log);
  return std::nullopt;
}

template <class T>
requires IsRecord<T> Err read_value(const Json& v, T& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  T record{};
  // Marks by table position which members the file gave, for the check of required ones after the
  // loop. A key the table does not name matches no member and is passed over.
  std::array<bool, member_count<T>> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    Err e;
    members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
      // for_each goes on to the remaining members after an error, so this test keeps the error
      // from being overwritten.
      if (e || m.key != it.key()) return;
      seen[i] = true;
      e = read_value(it.value(), record.*(m.field));
    });
    if (e) return under_key(std::move(e), it.key());
  }
  // Names the first missing member in table order: a plan with only "from" and "target" gives
  // "missing field `schedule`".
  Err missing;
  members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
    if (m.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", m.key));
  });
  if (missing) return missing;
  out = std::move(record);
  return std::nullopt;
}

// Has no table because the keys it needs depend on the kind: "days" needs mask, "weekly" needs
// times, "daily" neither. Ranges are not checked here; save_habit_draft does that for drafts.
Err read_value(const Json& v, Schedule& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  std::size_t kind = 0;
  Result<std::size_t> tag = json::read_tag(v, "kind", "Schedule", kKinds);
  if (!tag) return fail(tag.error());
  kind = *tag;
  Schedule s;
  s.kind = static_cast<ScheduleKind>(kind);
  auto field = [&](std::string_view key, std::uint8_t& into) -> Err {
    auto it = v.find(std::string(key));
    if (it == v.end()) return fail(fmt::format("missing field `{}`", key));
    return under_key(read_value(*it, into), key);
  };
  if (s.kind == ScheduleKind::Days) {
    if (Err e = field("mask", s.mask)) return e;
  } else if (s.kind == ScheduleKind::Weekly) {
    if (Err e = field("times", s.times)) return e;
  }
  out = s;
  return std::nullopt;
}

// Whether a key may repeat in the object at `path`: only in a record's own keys it may not; a day in a
// log keeps its later count, and whatever a record does not name is skipped anyway.
bool repeat_allowed(const json::ValuePath& path, std::string_view key) {
  auto is = [&](std::size_t i, std::string_view k) { return i < path.size() && path[i].is_key && path[i].key == k; };
  auto item = [&](std::size_t i) { return i < path.size() && !path[i].is_key; };
  const std::size_t n = path.size();
  if (n == 0) return !names_key<HabitBook>(key);
  if (is(0, "habits") && item(1)) {
    if (n == 2) return !names_key<Habit>(key);
    if (n == 3 && is(2, "log")) return true;
    if (is(2, "plans") && item(3)) {
      if (n == 4) return !names_key<Plan>(key);
      // Schedule has no table, so its keys are listed by hand. "times" may not repeat even in a
      // daily schedule, where the reader ignores it.
      if (n == 5 && is(4, "schedule")) return key != "kind" && key != "mask" && key != "times";
    }
    return true;
  }
  if (is(0, "craft")) {
    if (n == 1) return !names_key<Craft>(key);
    if (is(1, "portrait")) {
      if (n == 2) return !names_key<Portrait>(key);
      if (n == 3 && is(2, "pattern")) return !names_key<BeadPattern>(key);
    }
    if (is(1, "shelf") && item(2)) {
      if (n == 3) return !names_key<FinishedPortrait>(key);
      if (n == 4 && is(3, "pattern")) return !names_key<BeadPattern>(key);
    }
  }
  return true;
}

// ---- writing ------------------------------------------------------------------------------------
// Straight to the text: a five-year book holds tens of thousands of log days, and a tree of them
// cost more than the whole check-in it is saved for.

using json::PrettyWriter;

// Declared ahead for the optional and vector templates, as with the readers.
template <class T>
requires IsRecord<T> void write_value(PrettyWriter& w, const T& record);
void write_value(PrettyWriter& w, const Schedule& s);

void write_value(PrettyWriter& w, std::uint16_t v) { w.number(v); }
void write_value(PrettyWriter& w, std::uint32_t v) { w.number(v); }
void write_value(PrettyWriter& w, const std::string& v) { w.text(v); }

// No value is written as null rather than left out, and the reader turns null back into no value.
template <class T>
void write_value(PrettyWriter& w, const std::optional<T>& v) {
  v ? write_value(w, *v) : w.null();
}

template <class T>
void write_value(PrettyWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_value(w, item);
  w.end_array();
}

// "yyyy-mm-dd" without a formatter: the logs hold tens of thousands of days. Years outside 0-9999
// take the formatter's way.
struct DayKey {
  char text[10];
  std::string other;
  explicit DayKey(Date d) {
    const year_month_day ymd{d};
    const int y = static_cast<int>(ymd.year());
    if (y < 0 || y > 9999) {
      other = format_day_key(ymd);
      return;
    }
    const unsigned m = static_cast<unsigned>(ymd.month()), dd = static_cast<unsigned>(ymd.day());
    // For 2024 the year digits are 2024 / 1000 = 2, 2024 / 100 % 10 = 0, 2024 / 10 % 10 = 2 and
    // 2024 % 10 = 4. Month and day are padded to two places.
    const char out[10] = {char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                          char('0' + y % 10),       '-',                      char('0' + m / 10),
                          char('0' + m % 10),       '-',                      char('0' + dd / 10),
                          char('0' + dd % 10)};
    std::copy(out, out + 10, text);
  }
  std::string_view view() const { return other.empty() ? std::string_view(text, 10) : std::string_view(other); }
};

void write_value(PrettyWriter& w, const std::vector<Date>& days) {
  w.begin_array();
  for (Date d : days) w.text(DayKey(d).view());
  w.end_array();
}

// The reader and set_logged_count both keep one entry for a day, so no key comes out twice.
void write_value(PrettyWriter& w, const std::vector<DayCount>& log) {
  w.begin_object();
  for (const DayCount& e : log) w.key(DayKey(e.day).view()).number(e.count);  // distinct
  w.end_object();
}

// Writes just the field the reader asks for with this kind, so a daily schedule is its kind alone.
void write_value(PrettyWriter& w, const Schedule& s) {
  w.begin_object();
  w.key("kind").text(kKinds[static_cast<std::size_t>(s.kind)]);
  if (s.kind == ScheduleKind::Days) w.key("mask").number(s.mask);
  if (s.kind == ScheduleKind::Weekly) w.key("times").number(s.times);
  w.end_object();
}

template <class T>
requires IsRecord<T> void write_value(PrettyWriter& w, const T& record) {
  w.begin_object();
  members::for_each(Record<T>::members, [&](const auto& m, std::size_t) {
    w.key(m.key);
    write_value(w, record.*(m.field));
  });
  w.end_object();
}

// About what the text will take, so the writer rarely grows.
std::size_t expected_size(const HabitBook& book) {
  std::size_t size = 1024;
  for (const Habit& h : book.habits) size += 512 + h.plans.size() * 160 + h.log.size() * 24 + h.rests.size() * 24;
  return size;
}

}  // namespace

// Monday is 0 and Sunday 6, since the ISO numbers run from 1 to 7. Bit n of a schedule's mask
// stands for the weekday with this number.
unsigned weekday_of(Date d) { return weekday{d}.iso_encoding() - 1; }

Result<HabitBook> parse_habits_file(std::string_view bytes) {
  json::ParseOptions options;
  options.repeat_allowed = repeat_allowed;
  Result<Json> doc = json::parse_strict(bytes, options);
  if (!doc) return make_error(doc.error());
  HabitBook book;
  if (Err e = read_value(*doc, book)) {
    // The readers add a key or index as the error climbs, so the innermost comes first; reversed,
    // the path starts at the root.
    const json::ValuePath path(e->path.rbegin(), e->path.rend());
    return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
  }
  return book;
}

// Gives the editor's draft the same schedule rules as the file. Only the message is passed on, as
// there is no file text in which to show a place.
Result<Schedule> read_schedule(const Json& value) {
  Schedule s;
  if (Err e = read_value(value, s)) return make_error(e->message);
  return s;
}

// A full parse, so bytes that pass here also parse on a later load.
bool is_valid_habits_json(std::string_view bytes) { return parse_habits_file(bytes).ok(); }

Result<std::string> write_habit_book_pretty(const HabitBook& book) {
  PrettyWriter w(expected_size(book));
  write_value(w, book);
  return std::move(w).finish();
}

void save_habits_file(const std::filesystem::path& path, const HabitBook& book) {
  persist::save_state_bytes(path, write_habit_book_pretty(book), is_valid_habits_json);
}

// A clock up to two days behind the day last seen does not turn the date back. Seen May 12 with
// the clock on May 10 gives May 12; seen May 13 is three days ahead and gives May 10. A clock day
// that cannot be read leaves the result of later_day.
year_month_day habits_today(std::string_view seen, std::string_view clock_day) {
  const year_month_day today = later_day(seen, clock_day);
  const std::optional<Date> clock = date_of(clock_day);
  if (!clock || Date{today} - *clock <= days{2}) return today;
  // Said once for each stored day, not on every round of the buddy thread.
  static std::mutex mu;
  // Remembers one day, so a different stored day brings a new warning.
  static std::string told;
  {
    std::lock_guard lock(mu);
    if (told != seen) {
      told = std::string(seen);
      log::write(log::Level::Warn, kTarget,
                 fmt::format("habits.json was last changed on {}, ahead of the clock's {}; taking {}", seen,
                             clock_day, clock_day));
    }
  }
  return year_month_day{*clock};
}

void tidy_habit_book(HabitBook& book, year_month_day today) {
  // An entry exactly 1830 days old stays, one a day older goes.
  const Date oldest = Date{today} - days{1830};
  const std::string today_key = format_day_key(today);
  std::optional<std::uint32_t> largest;
  for (Habit& h : book.habits) {
    // Keys that were no days went as the file was read.
    std::erase_if(h.log, [&](const DayCount& e) { return e.count == 0 || e.day < oldest; });
    std::erase_if(h.rests, [&](Date d) { return d < oldest; });
    // Repaired before the plans, because the fallback plan below starts on this day.
    if (!date_of(h.created)) h.created = today_key;
    std::erase_if(h.plans, [](const Plan& p) { return !date_of(p.from); });
    // Stable, so of two plans with the same start the later one in the file stays later, and the
    // search from the back in list_habits_due_today picks it.
    std::stable_sort(h.plans.begin(), h.plans.end(), [](const Plan& a, const Plan& b) { return a.from < b.from; });
    // Guarantees at least one plan for each habit, here the default schedule with a target of 1.
    if (h.plans.empty()) h.plans.push_back(Plan{h.created, Schedule{}, 1});
    largest = std::max(largest.value_or(0), h.id);
  }
  // A book with no habits leaves next_id alone. Otherwise it is raised above the largest id, 9
  // giving at least 10, and is not lowered; at the top of the range it stays there instead of
  // wrapping to 0.
  if (largest) {
    const std::uint32_t above = *largest == std::numeric_limits<std::uint32_t>::max() ? *largest : *largest + 1;
    book.next_id = std::max(book.next_id, above);
  }
}

HabitBook load_habits_file(const std::filesystem::path& path, std::string_view clock_day) {
  HabitBook book = persist::load_state_file(path, parse_habits_file, HabitBook{});
  // The stored seen takes part in choosing today, so this has to wait until the file is read.
  tidy_habit_book(book, habits_today(book.seen, clock_day));
  return book;
}

// A day with no entry counts as 0, which is why zeros need not be stored. The binary search needs
// the log sorted by day.
std::uint16_t logged_count(const Habit& habit, Date day) {
  auto it = std::lower_bound(habit.log.begin(), habit.log.end(), day,
                             [](const DayCount& e, Date d) { return e.day < d; });
  return it != habit.log.end() && it->day == day ? it->count : 0;
}

// A count of 0 removes the entry. The position found also serves for the insert, so the log stays
// sorted with one entry a day.
void set_logged_count(Habit& habit, Date day, std::uint16_t count) {
  auto it = std::lower_bound(habit.log.begin(), habit.log.end(), day,
                             [](const DayCount& e, Date d) { return e.day < d; });
  const bool there = it != habit.log.end() && it->day == day;
  if (count == 0) {
    if (there) habit.log.erase(it);
  } else if (there) {
    it->count = count;
  } else {
    habit.log.insert(it, DayCount{day, count});
  }
}

bool is_rest(const Habit& habit, Date day) { return std::binary_search(habit.rests.begin(), habit.rests.end(), day); }

// Does nothing when the day is already as asked, so setting a rest twice stores it once.
void set_rest(Habit& habit, Date day, bool rest) {
  auto it = std::lower_bound(habit.rests.begin(), habit.rests.end(), day);
  const bool there = it != habit.rests.end() && *it == day;
  if (rest && !there)
    habit.rests.insert(it, day);
  else if (!rest && there)
    habit.rests.erase(it);
}

// The pointer leads into the vector, so adding or erasing habits can leave it dangling; finish
// with it first.
Result<Habit*> find_habit(std::vector<Habit>& habits, std::uint32_t id) {
  for (Habit& h : habits)
    if (h.id == id) return &h;
  return make_error("That habit isn't there any more.");
}

Result<Date> check_change_day(std::string_view key, year_month_day today) {
  const std::optional<Date> d = date_of(key);
  if (!d) return make_error("That isn't a day.");
  // Today itself passes. From here on the difference is zero or more: a day 370 days back can
  // still be changed, one of 371 cannot.
  if (*d > Date{today}) return make_error("That day hasn't come yet.");
  if (Date{today} - *d > days{370}) return make_error("That's too far back to change.");
  return *d;
}

std::vector<HabitDue> list_habits_due_today(const HabitBook& book, Weekday week_start, std::string_view clock_day) {
  const year_month_day today = habits_today(book.seen, clock_day);
  const std::string today_key = format_day_key(today);
  const unsigned weekday = weekday_of(Date{today});
  // Adding 7 keeps the unsigned subtraction from wrapping. On a Wednesday, 2, with the week
  // starting on Sunday, 6, the week began (2 + 7 - 6) % 7 = 3 days ago.
  const Date first = Date{today} - days{(weekday + 7 - static_cast<unsigned>(week_start)) % 7};
  std::vector<HabitDue> rows;
  rows.reserve(book.habits.size());
  // A habit that is not archived gets a row whether or not it is due; the due flag tells them
  // apart.
  for (const Habit& h : book.habits) {
    if (h.archived) continue;
    // Day keys compare as text: for keys the reader took as days that is calendar order.
    const Plan* plan = nullptr;
    // Takes the newest plan that has begun by today. If they all start later, the oldest is used
    // instead.
    for (auto it = h.plans.rbegin(); it != h.plans.rend() && !plan; ++it)
      if (!(it->from > today_key)) plan = &*it;
    if (!plan && !h.plans.empty()) plan = &h.plans.front();
    const Schedule schedule = plan ? plan->schedule : Schedule{};
    // With a target of 0 from the file, an untouched habit would count as done.
    const std::uint16_t target = plan ? std::max<std::uint16_t>(plan->target, 1) : 1;
    HabitDue row{h.id, h.name, h.icon, h.colour, h.unit, h.reminder, 0, target, false, false};
    row.count = logged_count(h, Date{today});
    row.done = row.count >= target;
    // On a rest day due stays false, while count and done are still filled in above.
    if (!is_rest(h, Date{today})) {
      switch (schedule.kind) {
        case ScheduleKind::Daily:
          row.due = true;
          break;
        case ScheduleKind::Days:
          // Mask 5 has bits 0 and 2, Monday and Wednesday: on a Wednesday (5 >> 2) & 1 is 1.
          row.due = (schedule.mask >> weekday) & 1u;
          break;
        case ScheduleKind::Weekly: {
          // Counts the days of this week before today that met the target. Today is left out, so
          // with times 3 and two days met the habit stays due even after today's check-in, and
          // done shows that it happened. Earlier days are measured against today's target, even if
          // the plan changed during the week.
          unsigned met = 0;
          for (Date d = first; d < Date{today}; d += days{1})
            if (logged_count(h, d) >= target) ++met;
          row.due = met < schedule.times;
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {
std::mutex tray_hook_mu;
// Empty until set_tray_check_in_hook is called, and read and written under the mutex above.
std::function<Result<void>(shell::App&, std::uint32_t)> tray_hook;
}  // namespace

void set_tray_check_in_hook(std::function<Result<void>(shell::App&, std::uint32_t)> hook) {
  std::lock_guard lock(tray_hook_mu);
  tray_hook = std::move(hook);
}

Result<void> check_in_habit_from_tray(shell::App& app, std::uint32_t id) {
  std::function<Result<void>(shell::App&, std::uint32_t)> hook;
  {
    std::lock_guard lock(tray_hook_mu);
    // Copied under the lock and called after its release, so a slow hook does not hold up others
    // and one that sets a new hook does not deadlock.
    hook = tray_hook;
  }
  // Without a hook the caller gets the same sentence as for a missing habit.
  if (!hook) return make_error("That habit isn't there any more.");
  return hook(app, id);
}

}  // namespace tumbleden::habits
