#include "habits/habits.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "base/day_key.hpp"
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

constexpr std::array<std::string_view, 3> kKinds = {"daily", "days", "weekly"};

// ---- reading ------------------------------------------------------------------------------------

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

Err read_value(const Json& v, std::set<std::string>& out) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  std::set<std::string> days;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string day;
    if (Err e = read_value(v[i], day)) return under_index(std::move(e), i);
    days.insert(std::move(day));
  }
  out = std::move(days);
  return std::nullopt;
}

Err read_value(const Json& v, std::map<std::string, std::uint16_t>& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  std::map<std::string, std::uint16_t> log;
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::uint16_t count = 0;
    if (Err e = read_value(it.value(), count)) return under_key(std::move(e), it.key());
    log.emplace_hint(log.end(), it.key(), count);
  }
  out = std::move(log);
  return std::nullopt;
}

template <class T>
requires IsRecord<T> Err read_value(const Json& v, T& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  T record{};
  std::array<bool, member_count<T>> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    Err e;
    members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
      if (e || m.key != it.key()) return;
      seen[i] = true;
      e = read_value(it.value(), record.*(m.field));
    });
    if (e) return under_key(std::move(e), it.key());
  }
  Err missing;
  members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
    if (m.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", m.key));
  });
  if (missing) return missing;
  out = std::move(record);
  return std::nullopt;
}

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

template <class T>
requires IsRecord<T> Json write_value(const T& record);
Json write_value(const Schedule& s);

Json write_value(std::uint16_t v) { return v; }
Json write_value(std::uint32_t v) { return v; }
Json write_value(const std::string& v) { return v; }

template <class T>
Json write_value(const std::optional<T>& v) {
  return v ? write_value(*v) : Json(nullptr);
}

template <class T>
Json write_value(const std::vector<T>& list) {
  Json::array_t items;
  items.reserve(list.size());
  for (const T& item : list) items.push_back(write_value(item));
  return Json(std::move(items));
}

Json write_value(const std::set<std::string>& days) {
  Json::array_t items(days.begin(), days.end());
  return Json(std::move(items));
}

Json write_value(const std::map<std::string, std::uint16_t>& log) {
  Json::object_t entries;
  entries.reserve(log.size());
  for (const auto& [day, count] : log) entries.emplace_back(day, count);  // keys already distinct
  return Json(std::move(entries));
}

Json write_value(const Schedule& s) {
  Json::object_t out;
  out.emplace_back("kind", std::string(kKinds[static_cast<std::size_t>(s.kind)]));
  if (s.kind == ScheduleKind::Days) out.emplace_back("mask", s.mask);
  if (s.kind == ScheduleKind::Weekly) out.emplace_back("times", s.times);
  return Json(std::move(out));
}

template <class T>
requires IsRecord<T> Json write_value(const T& record) {
  Json::object_t out;
  out.reserve(member_count<T>);
  members::for_each(Record<T>::members,
                    [&](const auto& m, std::size_t) { out.emplace_back(m.key, write_value(record.*(m.field))); });
  return Json(std::move(out));
}

std::optional<Date> date_of(std::string_view key) {
  std::optional<year_month_day> d = parse_day_key(key);
  if (!d) return std::nullopt;
  return Date{*d};
}

}  // namespace

unsigned weekday_of(Date d) { return weekday{d}.iso_encoding() - 1; }

Result<HabitBook> parse_habits_file(std::string_view bytes) {
  json::ParseOptions options;
  options.repeat_allowed = repeat_allowed;
  Result<Json> doc = json::parse_strict(bytes, options);
  if (!doc) return make_error(doc.error());
  HabitBook book;
  if (Err e = read_value(*doc, book)) {
    const json::ValuePath path(e->path.rbegin(), e->path.rend());
    return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
  }
  return book;
}

bool is_valid_habits_json(std::string_view bytes) { return parse_habits_file(bytes).ok(); }

Json habit_book_to_json(const HabitBook& book) { return write_value(book); }

Result<std::string> write_habit_book_pretty(const HabitBook& book) { return json::to_pretty(habit_book_to_json(book)); }

void save_habits_file(const std::filesystem::path& path, const HabitBook& book) {
  persist::save_state_bytes(path, write_habit_book_pretty(book), is_valid_habits_json);
}

year_month_day habits_today(std::string_view seen, std::string_view clock_day) {
  const year_month_day today = later_day(seen, clock_day);
  const std::optional<Date> clock = date_of(clock_day);
  if (!clock || Date{today} - *clock <= days{2}) return today;
  // Said once for each stored day, not on every round of the buddy thread.
  static std::mutex mu;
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
  const Date oldest = Date{today} - days{1830};
  const std::string today_key = format_day_key(today);
  auto kept = [&](const std::string& key) {
    const std::optional<Date> d = date_of(key);
    return d && *d >= oldest;
  };
  std::optional<std::uint32_t> largest;
  for (Habit& h : book.habits) {
    std::erase_if(h.log, [&](const auto& entry) { return entry.second == 0 || !kept(entry.first); });
    std::erase_if(h.rests, [&](const std::string& day) { return !kept(day); });
    if (!date_of(h.created)) h.created = today_key;
    std::erase_if(h.plans, [](const Plan& p) { return !date_of(p.from); });
    std::stable_sort(h.plans.begin(), h.plans.end(), [](const Plan& a, const Plan& b) { return a.from < b.from; });
    if (h.plans.empty()) h.plans.push_back(Plan{h.created, Schedule{}, 1});
    largest = std::max(largest.value_or(0), h.id);
  }
  if (largest) {
    const std::uint32_t above = *largest == std::numeric_limits<std::uint32_t>::max() ? *largest : *largest + 1;
    book.next_id = std::max(book.next_id, above);
  }
}

HabitBook load_habits_file(const std::filesystem::path& path, std::string_view clock_day) {
  HabitBook book = persist::load_state_file(path, parse_habits_file, HabitBook{});
  tidy_habit_book(book, habits_today(book.seen, clock_day));
  return book;
}

Result<Habit*> find_habit(std::vector<Habit>& habits, std::uint32_t id) {
  for (Habit& h : habits)
    if (h.id == id) return &h;
  return make_error("That habit isn't there any more.");
}

Result<Date> check_change_day(std::string_view key, year_month_day today) {
  const std::optional<Date> d = date_of(key);
  if (!d) return make_error("That isn't a day.");
  if (*d > Date{today}) return make_error("That day hasn't come yet.");
  if (Date{today} - *d > days{370}) return make_error("That's too far back to change.");
  return *d;
}

std::vector<HabitDue> list_habits_due_today(const HabitBook& book, Weekday week_start, std::string_view clock_day) {
  const year_month_day today = habits_today(book.seen, clock_day);
  const std::string today_key = format_day_key(today);
  const unsigned weekday = weekday_of(Date{today});
  const Date first = Date{today} - days{(weekday + 7 - static_cast<unsigned>(week_start)) % 7};
  std::vector<HabitDue> rows;
  rows.reserve(book.habits.size());
  for (const Habit& h : book.habits) {
    if (h.archived) continue;
    // Day keys compare as text: for keys the reader took as days that is calendar order.
    const Plan* plan = nullptr;
    for (auto it = h.plans.rbegin(); it != h.plans.rend() && !plan; ++it)
      if (!(it->from > today_key)) plan = &*it;
    if (!plan && !h.plans.empty()) plan = &h.plans.front();
    const Schedule schedule = plan ? plan->schedule : Schedule{};
    const std::uint16_t target = plan ? std::max<std::uint16_t>(plan->target, 1) : 1;
    HabitDue row{h.id, h.name, h.icon, h.colour, h.unit, h.reminder, 0, target, false, false};
    if (auto it = h.log.find(today_key); it != h.log.end()) row.count = it->second;
    row.done = row.count >= target;
    if (!h.rests.contains(today_key)) {
      switch (schedule.kind) {
        case ScheduleKind::Daily:
          row.due = true;
          break;
        case ScheduleKind::Days:
          row.due = (schedule.mask >> weekday) & 1u;
          break;
        case ScheduleKind::Weekly: {
          unsigned met = 0;
          for (Date d = first; d < Date{today}; d += days{1})
            if (auto it = h.log.find(format_day_key(year_month_day{d})); it != h.log.end() && it->second >= target)
              ++met;
          row.due = met < schedule.times;
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// No habit can be checked in from the tray yet: the habit actions come with their own change.
Result<void> check_in_habit_from_tray(shell::App&, std::uint32_t) {
  return make_error("That habit isn't there any more.");
}

}  // namespace tumbleden::habits
