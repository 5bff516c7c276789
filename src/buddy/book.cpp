/*
 * Turns the saved text of the companion's book into a BuddyBook and back into pretty-printed JSON.
 * A Record table for each struct lists its keys and fields and drives both directions, while the
 * tagged variants FocusState and Prompt have hand-written code. Reading starts in parse_buddy_file
 * and recurses through the read_value overloads by field type; an error collects its path on the
 * way out and is reported after the text has passed a strict JSON check. Writing splices in a
 * cached text of the history, which is shared between calls and guarded by its own mutex.
 */
#include "buddy/book.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/members.hpp"
#include "base/read_fault.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

using members::Err;
using members::fail;
using members::Fail;
using members::store;
using members::under_index;
using members::under_key;

// The wording shared by the type mismatches below; the caller adds the place afterwards by
// wrapping the error in path steps.
std::string type_error(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

// ---- the records' members, in declaration and write order ---------------------------------------

template <class T, class M>
constexpr members::Member<T, M> opt(std::string_view key, M T::*field) {
  // An object may leave this key out, and the field then keeps the value of a freshly made T. A
  // key that is present must still hold the right type.
  return members::member(key, field, false);
}
template <class T, class M>
constexpr members::Member<T, M> req(std::string_view key, M T::*field) {
  // The flag is checked by read_object alone; the array form goes by array_needs instead, so the
  // two have to be kept in step when a member becomes required.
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
  // Tuple order is also the order of the array form: [7, 100, 250] reads as id 7, at 100, ml 250.
  // Inserting or swapping members changes what such an array means.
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
  // The "state" tag is deliberately absent: read_object steps over it as an unknown key, and the
  // array form has already consumed it. The written keys are repeated by hand in the FocusState
  // writer, so a rename has to be made in both places.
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
  // The key is "long", a reserved word in C++, hence the different field name. The Prompt writer
  // spells the same key by hand.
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
  // An object may omit endsAt, but the array form needs all six values, because a position in the
  // middle cannot be skipped without shifting those after it.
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
  // history has to stay the last entry: serialize_buddy_book cuts the end of the text and puts the
  // cached history there. With another member after it the book would still be written correctly,
  // but through the slower path that formats the whole history on each call.
  static constexpr auto members = std::make_tuple(
      opt("day", &T::day), opt("drinks", &T::drinks), opt("nextDrink", &T::next_drink),
      opt("waterBase", &T::water_base), opt("waterSnooze", &T::water_snooze), opt("reminders", &T::reminders),
      opt("nextId", &T::next_id), opt("todos", &T::todos), opt("nextTodo", &T::next_todo),
      opt("morning", &T::morning), opt("evening", &T::evening), opt("focus", &T::focus), opt("timers", &T::timers),
      opt("nextTimer", &T::next_timer), opt("stopwatch", &T::stopwatch), opt("remindersDone", &T::reminders_done),
      opt("tasksDone", &T::tasks_done), opt("finished", &T::finished), opt("breaks", &T::breaks),
      opt("habitSnooze", &T::habit_snooze), opt("history", &T::history));
};

// Picks the table-driven read_value and write_value templates for structs with a Record, and keeps
// them away from plain values, lists and variants.
template <class T>
concept IsRecord = requires { Record<T>::members; };

template <class T>
constexpr std::size_t member_count = members::count<decltype(Record<T>::members)>;

// Visits all members in tuple order and passes each one's index. The visitor cannot break out, so
// callers that are finished early set a flag and return at once for the remaining members.
template <class T, class F>
void for_each_member(F&& f) {
  members::for_each(Record<T>::members, f);
}

// Indexed by the numeric value of FocusPhase, both when writing (phase_word) and when reading
// (phase_named), so the words must follow the order of the enum.
constexpr std::array<std::string_view, 3> kPhases = {"focus", "break", "longBreak"};
// Indexed by the alternative's position in the FocusState variant when writing, and matched by the
// switch over 0, 1 and default when reading. Reordering the variant means reordering all three.
constexpr std::array<std::string_view, 3> kStates = {"idle", "running", "paused"};

// ---- reading ------------------------------------------------------------------------------------

using json::Reader;
using Kind = Reader::Kind;
using SnoozeMap = std::map<std::uint32_t, std::uint64_t>;

template <class T>
requires IsRecord<T> Err read_value(Reader& r, T& out);
Err read_value(Reader& r, FocusState& out);
Err read_value(Reader& r, Prompt& out);
Err read_value(Reader& r, FocusPhase& out);
Err read_value(Reader& r, SnoozeMap& out, bool repeats_replace = false);

Err read_value(Reader& r, bool& out) { return store(json::stream::read_bool(r), out); }
Err read_value(Reader& r, std::uint32_t& out) { return store(json::stream::read_u32(r), out); }
Err read_value(Reader& r, std::uint64_t& out) { return store(json::stream::read_u64(r), out); }
Err read_value(Reader& r, std::string& out) { return store(json::stream::read_text(r), out); }

template <class T>
Err read_value(Reader& r, std::optional<T>& out) {
  // An explicit null clears the field, while a missing key never gets here and leaves the field's
  // default in place.
  if (r.peek() == Kind::null) {
    r.skip();
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (Err e = read_value(r, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

template <class T>
Err read_value(Reader& r, std::vector<T>& out) {
  if (r.peek() != Kind::array) return fail(type_error(r.scalar(), "a sequence"));
  // Items are gathered in a separate list, so a failure at item i leaves the caller's vector
  // untouched and carries i in its path.
  std::vector<T> list;
  r.begin_array();
  for (std::size_t i = 0; r.next_item(); ++i) {
    T item{};
    if (Err e = read_value(r, item)) return under_index(std::move(e), i);
    list.push_back(std::move(item));
  }
  out = std::move(list);
  return std::nullopt;
}

// A habit id as a map key: decimal digits (or a minus sign and digits) and nothing else.
Err read_habit_id(std::string_view key, std::uint32_t& out) {
  // Refuses an empty key and one starting with a space, a plus sign or a letter before any digit
  // is read.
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
    // Tests before multiplying whether n * 10 + digit would pass the 64-bit maximum. The flag
    // stays set because n then wraps: "18446744073709551616" ends with n at 0, which would
    // otherwise pass as habit 0.
    if (n > (std::numeric_limits<std::uint64_t>::max() - (key[i] - '0')) / 10) big = true;
    n = n * 10 + static_cast<std::uint64_t>(key[i] - '0');
    ++i;
  }
  // Reached by a minus sign with no digit after it, as in "-" or "-x"; other starts were refused
  // above.
  if (i == first_digit) return fail("invalid number: expected a digit in the key");
  // Catches whatever stopped the digit loop early: "12a" stops at the letter, and "007" stops
  // after its first 0 with two characters left.
  if (i != key.size()) return fail("expected closing double quote after the number in the key");
  // "-0" is accepted and means id 0, while "-5" is refused as out of range for an unsigned id.
  if (negative && n != 0) return fail(fmt::format("invalid value: integer `-{}`, expected u32", n));
  if (big || n > std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("invalid value: integer `{}`, expected u32", key));
  out = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

// Expects the reader to stand at the value of the key just read. Failures in the key and in the
// value both get the key as their path step.
Err read_snooze_entry(Reader& r, std::string_view key, SnoozeMap& map) {
  std::uint32_t id = 0;
  if (Err e = read_habit_id(key, id)) return under_key(std::move(e), key);
  std::uint64_t until = 0;
  if (Err e = read_value(r, until)) return under_key(std::move(e), key);
  map[id] = until;  // a repeated id keeps its later value
  return std::nullopt;
}

Err read_value(Reader& r, SnoozeMap& out, bool repeats_replace) {
  if (r.peek() != Kind::object) return fail(type_error(r.scalar(), "a map"));
  SnoozeMap map;
  if (!repeats_replace) {
    r.begin_object();
    std::string_view key;
    while (r.next_key(key))
      if (Err e = read_snooze_entry(r, key, map)) return e;
  } else {
    // A key given twice counts once, with its later value, in the place of its first.
    std::vector<std::pair<std::string_view, Reader::Mark>> entries;
    // Maps each key to its slot in entries. For {"3": 10, "4": 5, "3": 20} the slots are "3" and
    // "4", and the second "3" moves the first slot's mark to the value 20, giving 3 to 20 and 4 to
    // 5.
    std::unordered_map<std::string_view, std::size_t> index;
    r.begin_object(true);
    std::string_view key;
    while (r.next_key(key)) {
      auto [it, fresh] = index.emplace(key, entries.size());
      if (fresh)
        entries.emplace_back(key, r.mark());
      else
        entries[it->second].second = r.mark();
      // Values are stepped over in this pass and read in the next one, so an earlier value that a
      // repeat replaces is not checked for its type.
      r.skip();
    }
    // Taken once the loop has passed the end of the object. The second pass jumps back to single
    // values, so without returning here the reader would go on from inside the map.
    const Reader::Mark end = r.mark();
    for (const auto& [k, at] : entries) {
      r.reset(at);
      if (Err e = read_snooze_entry(r, k, map)) return e;
    }
    r.reset(end);
  }
  out = std::move(map);
  return std::nullopt;
}

std::string expected_words(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view w : words) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", w);
  return out;
}

// The position of the word in kPhases becomes the enum value: "longBreak" is at index 2 and gives
// the phase numbered 2. Matching is exact, including case.
Err phase_named(std::string_view name, FocusPhase& out) {
  for (std::size_t i = 0; i < kPhases.size(); ++i)
    if (kPhases[i] == name) {
      out = static_cast<FocusPhase>(i);
      return std::nullopt;
    }
  return fail(fmt::format("unknown variant `{}`, expected one of {}", name, expected_words(kPhases)));
}

Err read_value(Reader& r, FocusPhase& out) {
  if (r.peek() == Kind::object) {
    // A map of one key, the phase, holding null or {}.
    r.begin_object();
    // The whole object is walked before its value is looked at, so {"focus": 1, "break": 2} fails
    // for having two keys and not for the 1. The mark on the first value allows the return to it.
    std::size_t keys = 0;
    std::string_view name;
    std::optional<Reader::Mark> inner;
    std::string_view key;
    while (r.next_key(key)) {
      if (keys++ == 0) {
        name = key;
        inner = r.mark();
      }
      r.skip();
    }
    if (keys != 1) return fail("invalid value: map, expected map with a single key");
    const Reader::Mark end = r.mark();
    r.reset(*inner);
    const Kind kind = r.peek();
    if (kind == Kind::object) {
      r.begin_object();
      std::string_view k;
      // next_key answering true means the inner object has a member, so {"focus": {"a": 1}} is
      // refused while {"focus": {}} passes.
      if (r.next_key(k)) return under_key(fail(type_error(json::Json::object(), "unit variant")), name);
    } else if (kind != Kind::null) {
      return under_key(fail(type_error(r.scalar(), "unit variant")), name);
    }
    r.reset(end);
    // The name is looked up last: {"nap": 5} complains about the 5, and {"nap": null} about the
    // unknown phase.
    return phase_named(name, out);
  }
  if (r.peek() != Kind::string) return fail(type_error(r.scalar(), "string or map"));
  std::string s;
  r.text(s);
  return phase_named(s, out);
}

// The object that comes next, members by key; repeats_replace: its habit map is where the whole
// text allows a repeated key.
template <class T>
requires IsRecord<T> Err read_object(Reader& r, T& out, bool repeats_replace = false) {
  // One flag per member, so that required keys can be checked after the object ends, whatever
  // order they came in.
  std::array<bool, member_count<T>> seen{};
  r.begin_object();
  std::string_view key;
  while (r.next_key(key)) {
    Err e;
    bool found = false;
    for_each_member<T>([&](const auto& member, std::size_t i) {
      if (found || member.key != key) return;
      found = true;
      seen[i] = true;
      auto& field = out.*(member.field);
      // The habit map's overload is the one that takes the extra flag, so the choice must be made
      // at compile time; passing it to the other overloads would not build.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, SnoozeMap>)
        e = read_value(r, field, repeats_replace);
      else
        e = read_value(r, field);
    });
    // An unknown key is no error, but its value still has to be consumed before the next key can
    // be read. The tag of a tagged variant passes through here too.
    if (!found) r.skip();
    if (e) return under_key(std::move(e), key);
  }
  // Reports the first missing required member in table order, not all of them. A Drink read from
  // {"ml": 250} lacks both id and at, and the error names id.
  Err missing;
  for_each_member<T>([&](const auto& member, std::size_t i) {
    if (member.required && !seen[i] && !missing) missing = fail(fmt::format("missing field `{}`", member.key));
  });
  return missing;
}

// The array form, with the reader after its first `from` elements and `given` elements left.
template <class T>
requires IsRecord<T> Err read_positions(Reader& r, std::size_t from, std::size_t given, T& out) {
  constexpr std::size_t needs = Record<T>::array_needs;
  // Lengths are judged before any element is read: a Drink given as [1, 2] fails with "invalid
  // length 2, expected struct Drink with 3 elements", even if an element also has the wrong type.
  if (given < needs)
    return fail(fmt::format("invalid length {}, expected {} with {} element{}", given, Record<T>::name, needs,
                            needs == 1 ? "" : "s"));
  // The path points at the first surplus element. For ["running", "focus", 99, 0] from is 1, given
  // is 3 and FocusRunning has 2 members, so the index is 3.
  if (given > member_count<T>) return under_index(fail("trailing characters"), from + member_count<T>);
  Err e;
  for_each_member<T>([&](const auto& member, std::size_t i) {
    // Members past the given count keep their defaults. After a first error the remaining visits
    // do nothing, so that error is the one returned.
    if (e || i >= given || !r.next_item()) return;
    e = under_index(read_value(r, out.*(member.field)), from + i);
  });
  if (!e) r.next_item();  // the closing bracket
  return e;
}

// Opens the array that comes next, answering how many elements it holds.
std::size_t open_counted(Reader& r) {
  const Reader::Mark start = r.mark();
  // Counting moves the reader, so it goes back to the start before the array is opened. Knowing
  // the count up front lets read_positions refuse a wrong length first.
  const std::size_t n = r.count_items();
  r.reset(start);
  r.begin_array();
  return n;
}

template <class T>
requires IsRecord<T> Err read_value(Reader& r, T& out) {
  // Fills a fresh record and hands it over on success, so a failed read leaves out as it was and
  // absent keys get T's defaults rather than old values.
  T record{};
  Err e;
  const Kind kind = r.peek();
  if (kind == Kind::object)
    e = read_object(r, record);
  else if (kind == Kind::array)
    e = read_positions(r, 0, open_counted(r), record);
  else
    return fail(type_error(r.scalar(), Record<T>::name));
  if (e) return e;
  out = std::move(record);
  return std::nullopt;
}

// Where a tagged value's fields are: the whole object (read again from `start`, the tag among its
// keys, or stepped over to `end`), or the array's elements after the tag (`given` of them).
struct Tagged {
  bool object = false;
  Reader::Mark start{};
  Reader::Mark end{};
  std::size_t given = 0;
};

// A value tagged by `tag`: an object holding the tag among its keys, or an array with the tag first.
Err read_tag(Reader& r, std::string_view tag, std::string_view type_name, std::span<const std::string_view> names,
             std::string_view expected, std::size_t& index, Tagged& at) {
  const Kind kind = r.peek();
  at.start = r.mark();
  json::PathStep step{std::string(tag), 0, true};
  json::Json word;
  if (kind == Kind::object) {
    at.object = true;
    const std::array<std::string_view, 1> keys = {tag};
    std::array<std::optional<Reader::Mark>, 1> found;
    // Finds the tag wherever it stands among the keys, so {"endsAt": 99, "state": "running",
    // "phase": "focus"} works. The end mark is taken before jumping back to the tag's value, for
    // variants that have no fields to read.
    r.find_members(keys, found);
    at.end = r.mark();
    if (!found[0]) return fail(fmt::format("missing field `{}`", tag));
    r.reset(*found[0]);
    word = r.scalar();
  } else if (kind == Kind::array) {
    const std::size_t n = open_counted(r);
    if (n == 0) return fail(fmt::format("missing field `{}`", tag));
    r.next_item();
    word = r.scalar();
    // The tag is not counted: ["paused", "focus", 60] has n 3 and leaves 2 fields for
    // read_positions.
    at.given = n - 1;
    step = {{}, 0, false};
  } else {
    return fail(type_error(r.scalar(), fmt::format("internally tagged enum {}", type_name)));
  }
  Err e;
  if (!word.is_string()) {
    e = fail(type_error(word, "variant identifier"));
  } else {
    const std::string& name = word.get_ref<const std::string&>();
    // On success index is the matching position in names, and callers choose the variant by it;
    // after a failure it must not be used.
    for (index = 0; index < names.size(); ++index)
      if (names[index] == name) return std::nullopt;
    e = fail(fmt::format("unknown variant `{}`, expected {}", name, expected));
  }
  // Path steps are stored innermost first: outer callers add theirs behind this one, and
  // parse_buddy_file reverses the list.
  e->path.push_back(std::move(step));
  return e;
}

template <class T>
Err read_variant_fields(Reader& r, const Tagged& at, T& out) {
  // Field positions start at 1 because element 0 was the tag, which keeps the index in error paths
  // true to the text.
  if (!at.object) return read_positions(r, 1, at.given, out);
  r.reset(at.start);
  return read_object(r, out);
}

// A variant without fields: every other key of the object is dropped; the array holds the tag alone.
Err read_unit_variant(Reader& r, const Tagged& at) {
  // read_tag left the reader at the tag's value, so it has to move past the object. {"state":
  // "idle", "endsAt": 5} is therefore plain idle, whereas ["idle", 5] is refused below.
  if (at.object) {
    r.reset(at.end);
    return std::nullopt;
  }
  if (at.given > 0) return under_index(fail("trailing characters"), 1);
  r.next_item();  // the closing bracket
  return std::nullopt;
}

Err read_value(Reader& r, FocusState& out) {
  std::size_t index = 0;
  Tagged at;
  if (Err e = read_tag(r, "state", "FocusState", kStates, fmt::format("one of {}", expected_words(kStates)), index, at))
    return e;
  switch (index) {
    case 0:
      if (Err e = read_unit_variant(r, at)) return e;
      out = FocusIdle{};
      return std::nullopt;
    case 1: {
      FocusRunning running;
      if (Err e = read_variant_fields(r, at, running)) return e;
      out = running;
      return std::nullopt;
    }
    // Stands for index 2, "paused": read_tag succeeds only with an index inside kStates. A fourth
    // state would need its own case, or it would be read as paused.
    default: {
      FocusPaused paused;
      if (Err e = read_variant_fields(r, at, paused)) return e;
      out = paused;
      return std::nullopt;
    }
  }
}

Err read_value(Reader& r, Prompt& out) {
  constexpr std::array<std::string_view, 2> kinds = {"breakStarted", "breakOver"};
  std::size_t index = 0;
  Tagged at;
  if (Err e = read_tag(r, "kind", "Prompt", kinds, "`breakStarted` or `breakOver`", index, at)) return e;
  if (index == 1) {
    if (Err e = read_unit_variant(r, at)) return e;
    out = BreakOver{};
    return std::nullopt;
  }
  BreakStarted started;
  if (Err e = read_variant_fields(r, at, started)) return e;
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
  // The object and list checks come before the general answer, which would otherwise cover them as
  // well.
  if (words.find("unexpected end of input") != std::string::npos) {
    if (words.find("parsing object") != std::string::npos) return "EOF while parsing an object" + place;
    if (words.find("parsing array") != std::string::npos) return "EOF while parsing a list" + place;
    return "EOF while parsing a value" + place;
  }
  if (words.find("expected end of input") != std::string::npos) return "trailing characters" + place;
  if (words.find("nesting deeper than") != std::string::npos) return "recursion limit exceeded" + place;
  // An unrecognised message goes back whole, with its place still inside, so place is not added a
  // second time.
  return error;
}

// ---- writing ------------------------------------------------------------------------------------

using json::PrettyWriter;

template <class T>
requires IsRecord<T> void write_value(PrettyWriter& w, const T& record);
void write_value(PrettyWriter& w, const FocusState& state);
void write_value(PrettyWriter& w, const Prompt& prompt);

void write_value(PrettyWriter& w, bool v) { w.boolean(v); }
void write_value(PrettyWriter& w, std::uint32_t v) { w.number(v); }
void write_value(PrettyWriter& w, std::uint64_t v) { w.number(v); }
void write_value(PrettyWriter& w, const std::string& v) { w.text(v); }
void write_value(PrettyWriter& w, FocusPhase p) { w.text(phase_word(p)); }

template <class T>
void write_value(PrettyWriter& w, const std::optional<T>& v) {
  // An empty optional is written as null instead of dropping the key, and the optional reader
  // turns that null back into empty.
  if (v)
    write_value(w, *v);
  else
    w.null();
}

template <class T>
void write_value(PrettyWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_value(w, item);
  w.end_array();
}

void write_value(PrettyWriter& w, const SnoozeMap& map) {
  w.begin_object();
  // JSON keys are text, so ids are written as decimal digits, the form read_habit_id accepts.
  for (const auto& [id, until] : map) w.key(std::to_string(id)).number(until);  // ascending ids
  w.end_object();
}

template <class T>
requires IsRecord<T> void write_value(PrettyWriter& w, const T& record) {
  w.begin_object();
  // Writes the object form with all members, defaults included; the array form is accepted when
  // reading but not produced here.
  for_each_member<T>([&](const auto& member, std::size_t) { write_value(w.key(member.key), record.*(member.field)); });
  w.end_object();
}

void write_value(PrettyWriter& w, const FocusState& state) {
  w.begin_object();
  // The variant's index selects the word, and idle writes nothing beyond {"state": "idle"}.
  w.key("state").text(kStates[state.index()]);
  if (const auto* r = std::get_if<FocusRunning>(&state)) {
    write_value(w.key("phase"), r->phase);
    w.key("endsAt").number(r->ends_at);
  } else if (const auto* p = std::get_if<FocusPaused>(&state)) {
    write_value(w.key("phase"), p->phase);
    w.key("left").number(p->left);
  }
  w.end_object();
}

void write_value(PrettyWriter& w, const Prompt& prompt) {
  w.begin_object();
  if (const auto* started = std::get_if<BreakStarted>(&prompt)) {
    w.key("kind").text("breakStarted");
    w.key("long").boolean(started->long_break);
  } else {
    w.key("kind").text("breakOver");
  }
  w.end_object();
}

}  // namespace

std::string_view phase_word(FocusPhase phase) { return kPhases[static_cast<std::size_t>(phase)]; }

Result<BuddyBook> parse_buddy_file(std::string_view bytes) {
  json::ParseOptions options;
  // Lets the strict check accept repeated keys in habitSnooze, matching the true passed to
  // read_object below. If the two disagreed, a text could be refused by one check for what the
  // other allows.
  options.repeats_replace_in = {{"habitSnooze"}};
  Reader r(bytes);
  BuddyBook book;
  Err e;
  // A book in object form bypasses read_value, which has no way to pass on the flag for repeated
  // habit keys.
  if (r.peek() == Kind::object)
    e = read_object(r, book, true);
  else
    e = read_value(r, book);
  // Success takes three things: no error from the typed readers, a reader still in good order, and
  // nothing left over after the book. The strict check costs a second pass and runs only after a
  // failure.
  if (!e && r.ok() && r.finish()) return book;
  // A text that is not strict JSON is refused for that, wherever the reader stopped.
  if (std::optional<std::string> fault = json::strict_fault(bytes, options))
    return make_error(syntax_error_words(*fault));
  // The reader failed without a typed error and the strict check found no fault, so there is no
  // path or place to name.
  if (!e) return make_error("invalid JSON");
  // Steps were added from the inside out; turned round, they lead from the top of the text down to
  // the faulty value, whose place can then be looked up.
  const json::ValuePath path(e->path.rbegin(), e->path.rend());
  return make_error(fmt::format("{} at {}", e->message, json::place_of(bytes, path)));
}

// Does a full read, so well-formed JSON that does not make a book, such as a reminder without
// dueAt, also counts as invalid.
bool is_valid_buddy_json(std::string_view bytes) { return parse_buddy_file(bytes).ok(); }

namespace {

// The history is most of the file and changes only when a day closes or a finished task is
// forgotten, yet every action saves the whole book: its text is kept with the history it was
// written from and used again while the history is equal to it.
struct HistoryText {
  // Guards both fields below, which belong together: text is what write_history gives for of.
  std::mutex mu;
  std::vector<DayRecord> of;
  std::string text;  // the "history" array as it stands in the file, ready to splice
};

// Made on first use and kept for the life of the process, so all callers of serialize_buddy_book
// share one cache.
HistoryText& history_text() {
  static HistoryText cache;
  return cache;
}

// Has to match the writer's layout to the character. It starts at the quote, so the two spaces of
// indentation before the key stay in the text when this tail is cut off.
constexpr std::string_view kHistoryTail = "\"history\": []\n}";

// The array exactly as the book's writer puts it: at the book's first level.
Result<std::string> write_history(const std::vector<DayRecord>& history) {
  PrettyWriter w(256 + 1400 * history.size());
  w.begin_object();
  write_value(w.key("history"), history);
  w.end_object();
  Result<std::string> text = std::move(w).finish();
  if (!text) return text;
  // Cuts the wrapper object away: 15 characters in front and the final newline and brace behind.
  // An empty list would give 19 characters in all and leave the 2 of "[]". Writing inside an
  // object gives the inner lines the indentation they need in the book.
  constexpr std::string_view head = "{\n  \"history\": ";
  return text->substr(head.size(), text->size() - head.size() - 2);
}

}  // namespace

Result<std::string> serialize_buddy_book(const BuddyBook& book) {
  // The book with an empty history, then the history's text in place of "[]".
  PrettyWriter w(4096 + 200 * (book.todos.size() + book.reminders.size() + book.finished.size()));
  w.begin_object();
  for_each_member<BuddyBook>([&](const auto& member, std::size_t) {
    // Chosen by type, not by key: a second member holding DayRecord lists would also be written as
    // an empty array here, and nothing would fill it in.
    if constexpr (std::is_same_v<std::decay_t<decltype(book.*(member.field))>, std::vector<DayRecord>>) {
      w.key(member.key).begin_array();
      w.end_array();
    } else {
      write_value(w.key(member.key), book.*(member.field));
    }
  });
  w.end_object();
  Result<std::string> text = std::move(w).finish();
  // The early return for an empty history also protects the cache: a new cache has an empty list
  // and an empty text, so the two would compare equal and no array would be spliced in.
  if (!text || book.history.empty()) return text;
  if (!text->ends_with(kHistoryTail)) {  // the history is the book's last member; else the long way
    PrettyWriter whole(text->size() + 1400 * book.history.size());
    write_value(whole, book);
    return std::move(whole).finish();
  }
  HistoryText& cache = history_text();
  // Held until the text has been appended, because another thread could replace cache.text while
  // it is being copied.
  std::lock_guard lock(cache.mu);
  if (cache.of != book.history) {
    // Written to a local first, so a failure returns with the cached list and text still matching
    // each other.
    Result<std::string> history = write_history(book.history);
    if (!history) return history;
    cache.of = book.history;
    cache.text = std::move(history).value();
  }
  // Drops the empty history and the closing brace; the append below puts back the key, the cached
  // array and the brace.
  text->resize(text->size() - kHistoryTail.size());
  text->reserve(text->size() + kHistoryTail.size() + cache.text.size());
  text->append("\"history\": ").append(cache.text).append("\n}");
  return text;
}

// Gives the closed days in their stored order with today last, or the history alone when today is
// null. It formats each record anew and does not touch the cached text, which is laid out for the
// inside of the book.
Result<std::string> write_day_records(const std::vector<DayRecord>& history, const DayRecord* today) {
  PrettyWriter w(256 + 700 * (history.size() + 1), true);
  w.begin_array();
  for (const DayRecord& r : history) write_value(w, r);
  if (today) write_value(w, *today);
  w.end_array();
  return std::move(w).finish();
}

}  // namespace tumbleden::buddy
