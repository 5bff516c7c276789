#include "buddy/book.hpp"

#include <array>
#include <limits>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "base/members.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

// A reader's failure with the way to the value that caused it, innermost step first.
struct Fail {
  std::string message;
  json::ValuePath path;
};
using Err = std::optional<Fail>;

Err fail(std::string message) { return Fail{std::move(message), {}}; }

Err under_key(Err e, std::string_view key) {
  if (e) e->path.push_back({std::string(key), 0, true});
  return e;
}

Err under_index(Err e, std::size_t index) {
  if (e) e->path.push_back({{}, index, false});
  return e;
}

template <class R, class T>
Err store(Result<R> r, T& out) {
  if (!r) return fail(r.error());
  out = std::move(r).value();
  return std::nullopt;
}

std::string type_error(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

// ---- the records' members, in declaration and write order ---------------------------------------

template <class T, class M>
constexpr members::Member<T, M> opt(std::string_view key, M T::*field) {
  return members::member(key, field, false);
}
template <class T, class M>
constexpr members::Member<T, M> req(std::string_view key, M T::*field) {
  return members::member(key, field, true);
}

// name: how errors name the record; array_needs: how many values its array form must hold (0: it
// may stop early).
template <class T>
struct Record;

template <>
struct Record<Drink> {
  using T = Drink;
  static constexpr std::string_view name = "struct Drink";
  static constexpr std::size_t array_needs = 3;
  static constexpr auto members = std::make_tuple(req("id", &T::id), req("at", &T::at), req("ml", &T::ml));
};

template <>
struct Record<Reminder> {
  using T = Reminder;
  static constexpr std::string_view name = "struct Reminder";
  static constexpr std::size_t array_needs = 3;
  static constexpr auto members =
      std::make_tuple(req("id", &T::id), req("text", &T::text), req("dueAt", &T::due_at));
};

template <>
struct Record<Todo> {
  using T = Todo;
  static constexpr std::string_view name = "struct Todo";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members =
      std::make_tuple(opt("id", &T::id), opt("text", &T::text), opt("done", &T::done),
                      opt("focusSecs", &T::focus_secs), opt("focusRounds", &T::focus_rounds), opt("doneAt", &T::done_at));
};

template <>
struct Record<RoutineDay> {
  using T = RoutineDay;
  static constexpr std::string_view name = "struct RoutineDay";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members = std::make_tuple(opt("done", &T::done), opt("finished", &T::finished),
                                                  opt("greeted", &T::greeted), opt("snoozeUntil", &T::snooze_until));
};

template <>
struct Record<FocusRunning> {
  using T = FocusRunning;
  static constexpr std::string_view name = "struct variant FocusState::Running";
  static constexpr std::size_t array_needs = 2;
  static constexpr auto members = std::make_tuple(req("phase", &T::phase), req("endsAt", &T::ends_at));
};

template <>
struct Record<FocusPaused> {
  using T = FocusPaused;
  static constexpr std::string_view name = "struct variant FocusState::Paused";
  static constexpr std::size_t array_needs = 2;
  static constexpr auto members = std::make_tuple(req("phase", &T::phase), req("left", &T::left));
};

template <>
struct Record<BreakStarted> {
  using T = BreakStarted;
  static constexpr std::string_view name = "struct variant Prompt::BreakStarted";
  static constexpr std::size_t array_needs = 1;
  static constexpr auto members = std::make_tuple(req("long", &T::long_break));
};

template <>
struct Record<PromptAt> {
  using T = PromptAt;
  static constexpr std::string_view name = "struct PromptAt";
  static constexpr std::size_t array_needs = 2;
  static constexpr auto members = std::make_tuple(req("prompt", &T::prompt), req("at", &T::at));
};

template <>
struct Record<FocusBook> {
  using T = FocusBook;
  static constexpr std::string_view name = "struct FocusBook";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members =
      std::make_tuple(opt("state", &T::state), opt("rounds", &T::rounds), opt("prompt", &T::prompt),
                      opt("focusedSecs", &T::focused_secs), opt("countedTo", &T::counted_to), opt("todo", &T::todo),
                      opt("todoSecs", &T::todo_secs), opt("todoRounds", &T::todo_rounds));
};

template <>
struct Record<Timer> {
  using T = Timer;
  static constexpr std::string_view name = "struct Timer";
  static constexpr std::size_t array_needs = 6;
  static constexpr auto members = std::make_tuple(req("id", &T::id), req("label", &T::label), req("secs", &T::secs),
                                                  opt("endsAt", &T::ends_at), req("left", &T::left),
                                                  req("done", &T::done));
};

template <>
struct Record<Stopwatch> {
  using T = Stopwatch;
  static constexpr std::string_view name = "struct Stopwatch";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members =
      std::make_tuple(opt("elapsedMs", &T::elapsed_ms), opt("since", &T::since), opt("laps", &T::laps));
};

template <>
struct Record<BreakBook> {
  using T = BreakBook;
  static constexpr std::string_view name = "struct BreakBook";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members = std::make_tuple(opt("since", &T::since), opt("snoozeUntil", &T::snooze_until));
};

template <>
struct Record<DayRecord> {
  using T = DayRecord;
  static constexpr std::string_view name = "struct DayRecord";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members = std::make_tuple(
      opt("day", &T::day), opt("focusRounds", &T::focus_rounds), opt("focusMinutes", &T::focus_minutes),
      opt("waterMl", &T::water_ml), opt("waterGoalMl", &T::water_goal_ml), opt("morning", &T::morning),
      opt("evening", &T::evening), opt("remindersDone", &T::reminders_done), opt("tasksDone", &T::tasks_done),
      opt("tasks", &T::tasks));
};

template <>
struct Record<BuddyBook> {
  using T = BuddyBook;
  static constexpr std::string_view name = "struct BuddyBook";
  static constexpr std::size_t array_needs = 0;
  static constexpr auto members = std::make_tuple(
      opt("day", &T::day), opt("drinks", &T::drinks), opt("nextDrink", &T::next_drink),
      opt("waterBase", &T::water_base), opt("waterSnooze", &T::water_snooze), opt("reminders", &T::reminders),
      opt("nextId", &T::next_id), opt("todos", &T::todos), opt("nextTodo", &T::next_todo),
      opt("morning", &T::morning), opt("evening", &T::evening), opt("focus", &T::focus), opt("timers", &T::timers),
      opt("nextTimer", &T::next_timer), opt("stopwatch", &T::stopwatch), opt("remindersDone", &T::reminders_done),
      opt("tasksDone", &T::tasks_done), opt("finished", &T::finished), opt("breaks", &T::breaks),
      opt("habitSnooze", &T::habit_snooze), opt("history", &T::history));
};

template <class T>
concept IsRecord = requires { Record<T>::members; };

template <class T>
constexpr std::size_t member_count = members::count<decltype(Record<T>::members)>;

template <class T, class F>
void for_each_member(F&& f) {
  members::for_each(Record<T>::members, f);
}

constexpr std::array<std::string_view, 3> kPhases = {"focus", "break", "longBreak"};
constexpr std::array<std::string_view, 3> kStates = {"idle", "running", "paused"};

// ---- reading ------------------------------------------------------------------------------------

template <class T>
requires IsRecord<T> Err read_value(const Json& v, T& out);
Err read_value(const Json& v, FocusState& out);
Err read_value(const Json& v, Prompt& out);
Err read_value(const Json& v, FocusPhase& out);
Err read_value(const Json& v, std::map<std::uint32_t, std::uint64_t>& out);

Err read_value(const Json& v, bool& out) { return store(json::read_bool(v), out); }
Err read_value(const Json& v, std::uint32_t& out) { return store(json::read_u32(v), out); }
Err read_value(const Json& v, std::uint64_t& out) { return store(json::read_u64(v), out); }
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
  if (!v.is_array()) return fail(type_error(v, "a sequence"));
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

// A habit id as a map key: decimal digits (or a minus sign and digits) and nothing else.
Err read_habit_id(const std::string& key, std::uint32_t& out) {
  if (key.empty() || !((key[0] >= '0' && key[0] <= '9') || key[0] == '-'))
    return fail("invalid value: expected key to be a number in quotes");
  const bool negative = key[0] == '-';
  std::size_t i = negative ? 1 : 0;
  std::uint64_t n = 0;
  bool big = false;
  const std::size_t first_digit = i;
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
    // A leading 0 ends the number, as in JSON.
    if (i > first_digit && key[first_digit] == '0') break;
    if (n > (std::numeric_limits<std::uint64_t>::max() - (key[i] - '0')) / 10) big = true;
    n = n * 10 + static_cast<std::uint64_t>(key[i] - '0');
    ++i;
  }
  if (i == first_digit) return fail("invalid number: expected a digit in the key");
  if (i != key.size()) return fail("expected closing double quote after the number in the key");
  if (negative && n != 0) return fail(fmt::format("invalid value: integer `-{}`, expected u32", n));
  if (big || n > std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("invalid value: integer `{}`, expected u32", key));
  out = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

Err read_value(const Json& v, std::map<std::uint32_t, std::uint64_t>& out) {
  if (!v.is_object()) return fail(type_error(v, "a map"));
  std::map<std::uint32_t, std::uint64_t> map;
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::uint32_t id = 0;
    if (Err e = read_habit_id(it.key(), id)) return under_key(std::move(e), it.key());
    std::uint64_t until = 0;
    if (Err e = read_value(it.value(), until)) return under_key(std::move(e), it.key());
    map[id] = until;  // a repeated id keeps its later value
  }
  out = std::move(map);
  return std::nullopt;
}

std::string expected_words(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view w : words) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", w);
  return out;
}

Err read_value(const Json& v, FocusPhase& out) {
  const Json* name = &v;
  if (v.is_object()) {
    if (v.size() != 1) return fail("invalid value: map, expected map with a single key");
    const Json& inner = v.begin().value();
    if (!inner.is_null() && !(inner.is_object() && inner.empty()))
      return under_key(fail(type_error(inner, "unit variant")), v.begin().key());
    for (std::size_t i = 0; i < kPhases.size(); ++i)
      if (kPhases[i] == v.begin().key()) {
        out = static_cast<FocusPhase>(i);
        return std::nullopt;
      }
    return fail(fmt::format("unknown variant `{}`, expected one of {}", v.begin().key(), expected_words(kPhases)));
  }
  if (!name->is_string()) return fail(type_error(v, "string or map"));
  const std::string& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kPhases.size(); ++i)
    if (kPhases[i] == s) {
      out = static_cast<FocusPhase>(i);
      return std::nullopt;
    }
  return fail(fmt::format("unknown variant `{}`, expected one of {}", s, expected_words(kPhases)));
}

template <class T>
requires IsRecord<T> Err read_object(const Json& v, T& out) {
  std::array<bool, member_count<T>> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    Err e;
    for_each_member<T>([&](const auto& member, std::size_t i) {
      if (e || member.key != it.key()) return;
      seen[i] = true;
      e = read_value(it.value(), out.*(member.field));
    });
    if (e) return under_key(std::move(e), it.key());
  }
  Err missing;
  for_each_member<T>([&](const auto& member, std::size_t i) {
    if (member.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", member.key));
  });
  return missing;
}

// The array form from element `from` on: values by position.
template <class T>
requires IsRecord<T> Err read_positions(const Json& v, std::size_t from, T& out) {
  const std::size_t given = v.size() - from;
  constexpr std::size_t needs = Record<T>::array_needs;
  if (given < needs)
    return fail(fmt::format("invalid length {}, expected {} with {} element{}", given, Record<T>::name, needs,
                            needs == 1 ? "" : "s"));
  if (given > member_count<T>) return under_index(fail("trailing characters"), from + member_count<T>);
  Err e;
  for_each_member<T>([&](const auto& member, std::size_t i) {
    if (e || i >= given) return;
    e = under_index(read_value(v[from + i], out.*(member.field)), from + i);
  });
  return e;
}

template <class T>
requires IsRecord<T> Err read_value(const Json& v, T& out) {
  T record{};
  Err e;
  if (v.is_object())
    e = read_object(v, record);
  else if (v.is_array())
    e = read_positions(v, 0, record);
  else
    return fail(type_error(v, Record<T>::name));
  if (e) return e;
  out = std::move(record);
  return std::nullopt;
}

// A value tagged by `tag`: an object holding the tag among its keys, or an array with the tag first.
// Gives the variant's index and where its fields start (0 for an object, 1 for an array).
Err read_tag(const Json& v, std::string_view tag, std::string_view type_name, std::span<const std::string_view> names,
             std::string_view expected, std::size_t& index) {
  const Json* word = nullptr;
  json::PathStep step{std::string(tag), 0, true};
  if (v.is_object()) {
    auto it = v.find(std::string(tag));
    if (it == v.end()) return fail(fmt::format("missing field `{}`", tag));
    word = &*it;
  } else if (v.is_array()) {
    if (v.empty()) return fail(fmt::format("missing field `{}`", tag));
    word = &v[0];
    step = {{}, 0, false};
  } else {
    return fail(type_error(v, fmt::format("internally tagged enum {}", type_name)));
  }
  Err e;
  if (!word->is_string()) {
    e = fail(type_error(*word, "variant identifier"));
  } else {
    const std::string& name = word->get_ref<const std::string&>();
    for (index = 0; index < names.size(); ++index)
      if (names[index] == name) return std::nullopt;
    e = fail(fmt::format("unknown variant `{}`, expected {}", name, expected));
  }
  e->path.push_back(std::move(step));
  return e;
}

template <class T>
Err read_variant_fields(const Json& v, T& out) {
  if (v.is_object()) return read_object(v, out);
  return read_positions(v, 1, out);
}

// A variant without fields: every other key of the object is dropped; the array holds the tag alone.
Err read_unit_variant(const Json& v) {
  if (v.is_array() && v.size() > 1) return under_index(fail("trailing characters"), 1);
  return std::nullopt;
}

Err read_value(const Json& v, FocusState& out) {
  std::size_t index = 0;
  if (Err e = read_tag(v, "state", "FocusState", kStates,
                       fmt::format("one of {}", expected_words(kStates)), index))
    return e;
  switch (index) {
    case 0:
      if (Err e = read_unit_variant(v)) return e;
      out = FocusIdle{};
      return std::nullopt;
    case 1: {
      FocusRunning running;
      if (Err e = read_variant_fields(v, running)) return e;
      out = running;
      return std::nullopt;
    }
    default: {
      FocusPaused paused;
      if (Err e = read_variant_fields(v, paused)) return e;
      out = paused;
      return std::nullopt;
    }
  }
}

Err read_value(const Json& v, Prompt& out) {
  constexpr std::array<std::string_view, 2> kinds = {"breakStarted", "breakOver"};
  std::size_t index = 0;
  if (Err e = read_tag(v, "kind", "Prompt", kinds, "`breakStarted` or `breakOver`", index)) return e;
  if (index == 1) {
    if (Err e = read_unit_variant(v)) return e;
    out = BreakOver{};
    return std::nullopt;
  }
  BreakStarted started;
  if (Err e = read_variant_fields(v, started)) return e;
  out = started;
  return std::nullopt;
}

// The strict reader's syntax errors in this file's own words, keeping their place.
std::string syntax_error_words(const std::string& error) {
  std::string place;
  std::string words = error;
  constexpr std::string_view kLexer = "parse error at line ";
  if (error.starts_with(kLexer)) {
    // The lexer's own form: "parse error at line 1, column 2: ...".
    const std::size_t line = kLexer.size() - 5;
    const std::size_t comma = error.find(", column ", line);
    const std::size_t colon = error.find(':', line);
    if (comma != std::string::npos && colon != std::string::npos && comma < colon) {
      place = fmt::format(" at line {} column {}", error.substr(line + 5, comma - line - 5),
                          error.substr(comma + 9, colon - comma - 9));
      words = error.substr(colon + 1);
    }
  } else if (const std::size_t at = error.rfind(" at line "); at != std::string::npos) {
    place = error.substr(at);
    words = error.substr(0, at);
  }
  if (words.find("missing closing quote") != std::string::npos) return "EOF while parsing a string" + place;
  if (words.find("unexpected end of input") != std::string::npos) {
    if (words.find("parsing object") != std::string::npos) return "EOF while parsing an object" + place;
    if (words.find("parsing array") != std::string::npos) return "EOF while parsing a list" + place;
    return "EOF while parsing a value" + place;
  }
  if (words.find("expected end of input") != std::string::npos) return "trailing characters" + place;
  if (words.find("nesting deeper than") != std::string::npos) return "recursion limit exceeded" + place;
  return error;
}

// ---- writing ------------------------------------------------------------------------------------

template <class T>
requires IsRecord<T> Json write_value(const T& record);
Json write_value(const FocusState& state);
Json write_value(const Prompt& prompt);

Json write_value(bool v) { return v; }
Json write_value(std::uint32_t v) { return v; }
Json write_value(std::uint64_t v) { return v; }
Json write_value(const std::string& v) { return v; }
Json write_value(FocusPhase p) { return std::string(phase_word(p)); }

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

Json write_value(const std::map<std::uint32_t, std::uint64_t>& map) {
  Json out = Json::object();
  for (const auto& [id, until] : map) out[std::to_string(id)] = until;  // ascending ids
  return out;
}

template <class T>
requires IsRecord<T> Json write_value(const T& record) {
  // The keys are known to be distinct: appended in order, without a lookup each.
  Json::object_t members;
  members.reserve(member_count<T>);
  for_each_member<T>(
      [&](const auto& member, std::size_t) { members.emplace_back(member.key, write_value(record.*(member.field))); });
  return Json(std::move(members));
}

Json write_value(const FocusState& state) {
  Json out = Json::object();
  out["state"] = std::string(kStates[state.index()]);
  if (const auto* r = std::get_if<FocusRunning>(&state)) {
    out["phase"] = write_value(r->phase);
    out["endsAt"] = r->ends_at;
  } else if (const auto* p = std::get_if<FocusPaused>(&state)) {
    out["phase"] = write_value(p->phase);
    out["left"] = p->left;
  }
  return out;
}

Json write_value(const Prompt& prompt) {
  if (const auto* started = std::get_if<BreakStarted>(&prompt))
    return Json{{"kind", "breakStarted"}, {"long", started->long_break}};
  return Json{{"kind", "breakOver"}};
}

}  // namespace

std::string_view phase_word(FocusPhase phase) { return kPhases[static_cast<std::size_t>(phase)]; }

Result<BuddyBook> parse_buddy_file(std::string_view bytes) {
  json::ParseOptions options;
  options.repeats_replace_in = {{"habitSnooze"}};
  Result<Json> doc = json::parse_strict(bytes, options);
  if (!doc) return make_error(syntax_error_words(doc.error()));
  BuddyBook book;
  if (Err e = read_value(*doc, book)) {
    const json::ValuePath path(e->path.rbegin(), e->path.rend());
    return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
  }
  return book;
}

bool is_valid_buddy_json(std::string_view bytes) { return parse_buddy_file(bytes).ok(); }

Json buddy_book_to_json(const BuddyBook& book) { return write_value(book); }
Json day_record_to_json(const DayRecord& record) { return write_value(record); }
Json todo_to_json(const Todo& todo) { return write_value(todo); }

}  // namespace tumbleden::buddy
