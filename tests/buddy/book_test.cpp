// buddy.json: what the reader takes and refuses, and the exact text the writer makes.
#include "buddy/book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tumbleden::buddy {
namespace {

using json::Json;

// A failed write is recorded and the caller goes on with an empty string. EXPECT is used because
// ASSERT returns without a value and so does not compile in a function that has to give one back.
std::string written(const BuddyBook& book) {
  Result<std::string> text = serialize_buddy_book(book);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// A refusal is recorded and a default book stands in. "{}" reads as that same default, so a
// comparison with BuddyBook{} alone could not tell a refusal from an empty book; the expectation
// here can.
BuddyBook read_ok(std::string_view text) {
  Result<BuddyBook> b = parse_buddy_file(text);
  EXPECT_TRUE(b.ok()) << text << " → " << b.error();
  return b.ok() ? *b : BuddyBook{};
}

// Binary mode keeps the bytes as stored, so a platform that translates line ends in text mode
// cannot make the comparison with the writer's text fail.
std::string golden(const char* name) {
  std::ifstream in(std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "tests" / "buddy" / "golden" / name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A book with something in every record, in both forms the reader takes.
constexpr const char* kBusy = R"({"day": "2026-03-10",
  "drinks": [{"id": 1, "at": 100, "ml": 250}, [2, 200, 330]], "nextDrink": 2, "waterBase": 200, "waterSnooze": 9,
  "reminders": [{"dueAt": 900, "text": "call \"Mo\"\n\u0001 ünï", "id": 3}], "nextId": 3,
  "todos": [[4, "milk"], {"id": 5, "text": "done", "done": true, "doneAt": 77}], "nextTodo": 5,
  "morning": [["Water"], true], "evening": {"greeted": true, "snoozeUntil": 12},
  "focus": {"state": {"endsAt": 2000, "phase": {"longBreak": null}, "state": "running", "extra": [1]},
            "rounds": 2, "prompt": {"prompt": ["breakStarted", true], "at": 50}, "focusedSecs": 3000,
            "countedTo": 1000, "todo": 4, "todoSecs": 6, "todoRounds": 1},
  "timers": [[7, "tea", 300, null, 120, false], {"id": 8, "label": "", "secs": 60, "endsAt": 5, "left": 0, "done": true}],
  "nextTimer": 8, "stopwatch": [1500, 123456, [10, 20]], "remindersDone": 1, "tasksDone": 1,
  "finished": [{"id": 5, "text": "done", "done": true}], "breaks": [40],
  "habitSnooze": {"12": 500, "3": 18446744073709551615},
  "history": [["2026-03-09", 2, 50], {"day": "2026-03-08", "morning": true, "evening": null, "tasks": [{}]}],
  "unknown": {"a": [1, {"b": null}]}})";

TEST(BuddyFile, TheDefaultBookIsWrittenExactlyAndReadsBack) {
  const std::string text = written(BuddyBook{});
  EXPECT_EQ(text, golden("default_book.json"));
  EXPECT_EQ(read_ok(text), BuddyBook{});
  // A missing member takes its default in the object form and in the positional array form alike,
  // so both empty containers give the default book. Space, tab, CR and LF make no difference.
  for (const char* fresh : {"{}", "[]", " \n\t{ }\r\n"}) EXPECT_EQ(read_ok(fresh), BuddyBook{}) << fresh;
}

// Checks the fields read from kBusy, then the written text, then a second read and write. Equal
// books do not prove equal text, and stable text does not prove that each value landed in its
// field.
TEST(BuddyFile, EveryFormReadsAsItMeansAndWritesBackTheSame) {
  const BuddyBook b = read_ok(kBusy);
  EXPECT_EQ(b.drinks, (std::vector<Drink>{{1, 100, 250}, {2, 200, 330}}));
  EXPECT_EQ(b.reminders.at(0).text, "call \"Mo\"\n\u0001 ünï");
  // [4, "milk"] gives only the first two fields and the rest take their defaults. Position alone
  // decides where a value goes, so reordering the reader's fields would change what such a file
  // means.
  EXPECT_EQ(b.todos.at(0), (Todo{4, "milk", false, 0, 0, 0}));
  EXPECT_EQ(b.morning, (RoutineDay{{"Water"}, true, false, 0}));
  EXPECT_EQ(b.evening, (RoutineDay{{}, false, true, 12}));
  // The phase came as {"longBreak": null}, a map with one key, which means the same as the plain
  // string "longBreak". The member "extra" is dropped.
  EXPECT_EQ(b.focus.state, FocusState(FocusRunning{FocusPhase::LongBreak, 2000}));
  EXPECT_EQ(b.focus.prompt, (PromptAt{BreakStarted{true}, 50}));
  EXPECT_EQ(b.focus.todo, 4u);
  // The null in the fourth place is the absent end time of a timer that is not running, which is
  // kept apart from an end time of 0.
  EXPECT_EQ(b.timers.at(0), (Timer{7, "tea", 300, std::nullopt, 120, false}));
  EXPECT_EQ(b.stopwatch, (Stopwatch{1500, 123456, {10, 20}}));
  EXPECT_EQ(b.breaks, (BreakBook{40, 0}));
  // JSON keys are text but become numbers here. The value 18446744073709551615 is the largest that
  // 64 bits hold and would be rounded if it passed through a double.
  EXPECT_EQ(b.habit_snooze, (std::map<std::uint32_t, std::uint64_t>{{3, UINT64_MAX}, {12, 500}}));
  ASSERT_EQ(b.history.size(), 2u);
  EXPECT_EQ(b.history[0].day, "2026-03-09");
  EXPECT_EQ(b.history[0].focus_rounds, 2u);
  EXPECT_EQ(b.history[0].focus_minutes, 50u);
  EXPECT_EQ(b.history[0].morning, std::nullopt);
  EXPECT_EQ(b.history[1].morning, true);
  EXPECT_EQ(b.history[1].tasks, std::vector<Todo>{Todo{}});

  // Written in the object form, every key in order, escapes as the writer makes them; then stable.
  const std::string once = written(b);
  EXPECT_NE(once.find(R"("text": "call \"Mo\"\n\u0001 ünï")"), std::string::npos) << once;
  // Sorting the keys as text would put "12" before "3", so this piece pins the numeric order
  // together with the indentation.
  EXPECT_NE(once.find("\"habitSnooze\": {\n    \"3\": 18446744073709551615,\n    \"12\": 500\n  }"),
            std::string::npos);
  EXPECT_NE(once.find("\"phase\": \"longBreak\""), std::string::npos);
  EXPECT_EQ(once.find("unknown"), std::string::npos) << "unknown members are dropped";
  EXPECT_EQ(read_ok(once), b);
  EXPECT_EQ(written(read_ok(once)), once);
  // The expected list is not alphabetical, so it can match only while Json keeps members in the
  // order of the text. It also shows that nothing is left out when written.
  std::vector<std::string> keys;
  const Json parsed = Json::parse(once);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"day", "drinks", "nextDrink", "waterBase", "waterSnooze", "reminders",
                                            "nextId", "todos", "nextTodo", "morning", "evening", "focus", "timers",
                                            "nextTimer", "stopwatch", "remindersDone", "tasksDone", "finished",
                                            "breaks", "habitSnooze", "history"}));
}

// Each write must show the book as it is now, even if text of an earlier history is still at hand.
// All steps use one book, so stale text would read back as a book that differs from b.
TEST(BuddyFile, TheHistorysTextIsUsedAgainOnlyWhileTheHistoryIsEqual) {
  BuddyBook b = read_ok(kBusy);
  const std::string first = written(b);
  EXPECT_EQ(*json::to_pretty(Json::parse(first)), first) << "the history at the book's own indentation";
  b.todos.clear();  // a change outside the history
  EXPECT_EQ(read_ok(written(b)), b);
  // The same number of days, one changed in place, as forgetting a finished task does.
  b.history[1].tasks.clear();
  b.history[1].tasks_done = 7;
  // The history still has two days with the same keys, so comparing lengths or day names would
  // miss the change. Reused text would say tasksDone 0 and one task, where b now has 7 and none.
  const std::string changed = written(b);
  EXPECT_EQ(read_ok(changed), b);
  EXPECT_EQ(*json::to_pretty(Json::parse(changed)), changed);
  b.history.clear();
  EXPECT_EQ(read_ok(written(b)), b);
}

// Each row is read, written and parsed again, then one member is compared in compact form. A map
// key given twice keeps its last value, and "-0" is the same key as "0". An idle state and a
// breakOver prompt ignore members they have no use for, whatever their type, so "phase": 5 passes.
// A tagged value in array form starts with its tag. The day is taken as a plain string, with no
// check that it is a date.
TEST(BuddyFile, SmallerFormsThatRead) {
  const struct {
    const char* text;
    const char* as;  // the member as written back
    const char* member;
  } cases[] = {
      {R"({"habitSnooze": {"7": 1, "7": 2}})", R"({"7":2})", "habitSnooze"},
      {R"({"habitSnooze": {"0": 1, "-0": 3}})", R"({"0":3})", "habitSnooze"},
      {R"({"focus": {}})", R"({"state":{"state":"idle"},"rounds":0,"prompt":null,"focusedSecs":0,"countedTo":0,"todo":null,"todoSecs":0,"todoRounds":0})", "focus"},
      {R"({"focus": {"state": ["paused", "focus", 0], "prompt": null, "todo": null}})",
       R"({"state":{"state":"paused","phase":"focus","left":0},"rounds":0,"prompt":null,"focusedSecs":0,"countedTo":0,"todo":null,"todoSecs":0,"todoRounds":0})",
       "focus"},
      {R"({"focus": {"state": {"state": "idle", "phase": 5}, "prompt": {"at": 1, "prompt": {"kind": "breakOver", "long": "x"}}}})",
       R"({"state":{"state":"idle"},"rounds":0,"prompt":{"prompt":{"kind":"breakOver"},"at":1},"focusedSecs":0,"countedTo":0,"todo":null,"todoSecs":0,"todoRounds":0})",
       "focus"},
      {R"({"focus": [["idle"], 1, [["breakOver"], 2]]})",
       R"({"state":{"state":"idle"},"rounds":1,"prompt":{"prompt":{"kind":"breakOver"},"at":2},"focusedSecs":0,"countedTo":0,"todo":null,"todoSecs":0,"todoRounds":0})",
       "focus"},
      {R"({"focus": {"state": {"state": "running", "phase": {"break": {}}, "endsAt": 9}}})",
       R"({"state":"running","phase":"break","endsAt":9})", "focus.state"},
      {R"({"timers": [{"id": 1, "label": "a", "secs": 2, "left": 2, "done": true}]})",
       R"([{"id":1,"label":"a","secs":2,"endsAt":null,"left":2,"done":true}])", "timers"},
      {R"({"stopwatch": {"laps": [], "since": null}})", R"({"elapsedMs":0,"since":null,"laps":[]})", "stopwatch"},
      {R"({"reminders": [{"id": 1, "text": "", "dueAt": 0}]})", R"([{"id":1,"text":"","dueAt":0}])", "reminders"},
      {R"({"nextId": 4294967295, "waterBase": 18446744073709551615, "day": "not a key"})", "4294967295", "nextId"},
  };
  for (const auto& c : cases) {
    Json j = Json::parse(written(read_ok(c.text)));
    std::string member = c.member;
    if (member == "focus.state")
      j = j["focus"]["state"];
    else
      j = j[member];
    EXPECT_EQ(j.dump(), c.as) << c.text;
  }
  // 150 laps and 450 history days are read as they stand.
  std::string laps = R"({"stopwatch": {"laps": [)";
  for (int i = 0; i < 150; ++i) laps += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(read_ok(laps + "]}}").stopwatch.laps.size(), 150u);
  std::string history = R"({"history": [)";
  // Each day is the shortest positional record, its key alone, as in [["0"],["1"]]. The limit of
  // 400 days belongs to the day change in roll_buddy_day, so reading must not trim.
  for (int i = 0; i < 450; ++i) history += (i ? ",[\"" : "[\"") + std::to_string(i) + "\"]";
  EXPECT_EQ(read_ok(history + "]}").history.size(), 450u);
}

// One bad value refuses the whole book; no default takes its place. The wrong kind of value is an
// "invalid type", a whole number out of range an "invalid value". 1.0 and 1e3 count as floating
// point, and so does 18446744073709551616, one more than 64 bits hold. An array with too many
// values gives "trailing characters", one that lacks a required value gives its length. For a
// tagged value that length leaves out the tag, so ["running", "focus"] has length 1.
TEST(BuddyFile, BadInputFailsTheWholeFileWithItsReasonAndPlace) {
  // The brackets are balanced, so the text is well-formed JSON and can be refused for its depth
  // alone.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The first absent field is the one reported: {"id": 1} names `at`, not `ml`. Habit keys are
  // read as numbers up to the closing quote, so "12a" fails where the quote should follow 12,
  // while "a12" and "" never start a number.
  const struct {
    std::string text;
    const char* says;  // the message before its place
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"  \n ", "EOF while parsing a value"},
      {R"({"day": "2026)", "EOF while parsing a string"},
      {R"({"day": "a")", "EOF while parsing an object"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {"{} x", "trailing characters"},
      {"{}{}", "trailing characters"},
      {deep, "recursion limit exceeded"},
      {"5", "invalid type: integer `5`, expected struct BuddyBook"},
      {R"({"day": "a", "day": "b"})", "duplicate field `day`"},
      {R"({"day": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"nextId": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"nextId": 1e3})", "invalid type: floating point `1000`, expected u32"},
      {R"({"nextId": 1.0})", "invalid type: floating point `1`, expected u32"},
      {R"({"nextId": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"nextId": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"nextId": "7"})", "invalid type: string \"7\", expected u32"},
      {R"({"nextId": null})", "invalid type: null, expected u32"},
      {R"({"waterBase": 18446744073709551616})", "invalid type: floating point"},
      {R"({"drinks": {}})", "invalid type: map, expected a sequence"},
      {R"({"drinks": [5]})", "invalid type: integer `5`, expected struct Drink"},
      {R"({"drinks": [{"id": 1, "at": 2}]})", "missing field `ml`"},
      {R"({"drinks": [{"id": 1}]})", "missing field `at`"},
      {R"({"drinks": [[1, 2]]})", "invalid length 2, expected struct Drink with 3 elements"},
      {R"({"drinks": [[1, 2, 3, 4]]})", "trailing characters"},
      {R"({"reminders": [{"id": 1, "text": null, "dueAt": 0}]})", "invalid type: null, expected a string"},
      {R"({"reminders": [[1, "a"]]})", "invalid length 2, expected struct Reminder with 3 elements"},
      {R"({"todos": [[1, "a", false, 0, 0, 0, 0]]})", "trailing characters"},
      {R"({"todos": [{"done": 1}]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"morning": {"done": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"morning": {"done": "Water"}})", "invalid type: string \"Water\", expected a sequence"},
      {R"({"morning": 1})", "invalid type: integer `1`, expected struct RoutineDay"},
      {R"({"habitSnooze": []})", "invalid type: sequence, expected a map"},
      {R"({"habitSnooze": {"12a": 5}})", "expected closing double quote"},
      {R"({"habitSnooze": {"a12": 5}})", "invalid value: expected key to be a number in quotes"},
      {R"({"habitSnooze": {"": 5}})", "invalid value: expected key to be a number in quotes"},
      {R"({"habitSnooze": {"4294967296": 5}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"habitSnooze": {"-3": 5}})", "invalid value: integer `-3`, expected u32"},
      {R"({"habitSnooze": {"3": -5}})", "invalid value: integer `-5`, expected u64"},
      {R"({"history": [5]})", "invalid type: integer `5`, expected struct DayRecord"},
      {R"({"history": [{"morning": "yes"}]})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"focus": 1})", "invalid type: integer `1`, expected struct FocusBook"},
      {R"({"focus": {"state": "idle"}})", "invalid type: string \"idle\", expected internally tagged enum FocusState"},
      {R"({"focus": {"state": null}})", "invalid type: null, expected internally tagged enum FocusState"},
      {R"({"focus": {"state": {}}})", "missing field `state`"},
      {R"({"focus": {"state": {"state": 1}}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"focus": {"state": {"state": "run"}}})",
       "unknown variant `run`, expected one of `idle`, `running`, `paused`"},
      {R"({"focus": {"state": {"state": "running", "phase": "focus"}}})", "missing field `endsAt`"},
      {R"({"focus": {"state": {"state": "paused", "phase": "focus"}}})", "missing field `left`"},
      {R"({"focus": {"state": ["running", "focus"]}})",
       "invalid length 1, expected struct variant FocusState::Running with 2 elements"},
      {R"({"focus": {"state": ["paused"]}})",
       "invalid length 0, expected struct variant FocusState::Paused with 2 elements"},
      {R"({"focus": {"state": ["idle", 1]}})", "trailing characters"},
      {R"({"focus": {"state": {"state": "running", "phase": "nap", "endsAt": 1}}})",
       "unknown variant `nap`, expected one of `focus`, `break`, `longBreak`"},
      {R"({"focus": {"state": {"state": "running", "phase": {"focus": null, "break": null}, "endsAt": 1}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"focus": {"state": {"state": "running", "phase": {"focus": 5}, "endsAt": 1}}})", "invalid type: integer `5`"},
      {R"({"focus": {"state": {"state": "running", "phase": 1, "endsAt": 1}}})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"focus": {"prompt": 1}})", "invalid type: integer `1`, expected struct PromptAt"},
      {R"({"focus": {"prompt": {"at": 1}}})", "missing field `prompt`"},
      {R"({"focus": {"prompt": [["breakOver"]]}})", "invalid length 1, expected struct PromptAt with 2 elements"},
      {R"({"focus": {"prompt": {"prompt": {"kind": "breakStarted"}, "at": 1}}})", "missing field `long`"},
      {R"({"focus": {"prompt": {"prompt": ["breakStarted"], "at": 1}}})",
       "invalid length 0, expected struct variant Prompt::BreakStarted with 1 element"},
      {R"({"focus": {"prompt": {"prompt": {"kind": "nap"}, "at": 1}}})",
       "unknown variant `nap`, expected `breakStarted` or `breakOver`"},
      {R"({"focus": {"prompt": {"prompt": "breakOver", "at": 1}}})",
       "invalid type: string \"breakOver\", expected internally tagged enum Prompt"},
      {R"({"focus": {"todo": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"timers": [[1, "a", 2, null, 3]]})", "invalid length 5, expected struct Timer with 6 elements"},
      {R"({"timers": [{"id": 1, "secs": 2, "left": 2, "done": true}]})", "missing field `label`"},
      {R"({"timers": [{"id": 1, "label": "", "secs": 4294967296, "left": 2, "done": true}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"timers": [{"id": 1, "label": "", "secs": 1, "left": -1, "done": true}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"timers": [{"id": 1, "label": "", "secs": 1, "left": 1, "done": null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"stopwatch": {"laps": null}})", "invalid type: null, expected a sequence"},
      {R"({"stopwatch": "x"})", "invalid type: string \"x\", expected struct Stopwatch"},
      {R"({"breaks": [1, 2, 3]})", "trailing characters"},
      {R"({"breaks": true})", "invalid type: boolean `true`, expected struct BreakBook"},
  };
  for (const auto& c : cases) {
    Result<BuddyBook> r = parse_buddy_file(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // rfind from position 0 can match only at the start, so a row may give just the beginning of a
    // long message, as the one for 18446744073709551616 does.
    EXPECT_EQ(r.error().rfind(c.says, 0), 0u) << c.text << " → " << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(" column "), std::string::npos) << r.error();
    // The yes-or-no check has to agree with the parser, or a text could pass one and be refused by
    // the other.
    EXPECT_FALSE(is_valid_buddy_json(c.text));
  }
}

// Lines and columns count from 1. In the first row 1.5 fills columns 13 to 15 and the place is
// column 16, just behind it. The incomplete drink is placed at column 4, right after its opening
// brace, rather than at the end of the object. The stray x is reported at its own column 3.
TEST(BuddyFile, AnErrorIsPlacedAtTheValueThatCausedIt) {
  const struct {
    const char* text;
    const char* place;
  } cases[] = {
      {"{\n  \"nextId\": 1.5\n}", "line 2 column 16"},
      {"{\"drinks\": [\n  [1, 2, 3],\n  {\"id\": 1}\n]}", "line 3 column 4"},
      {"{\"timers\": [[1, \"a\", 2, null, 3, true]],\n \"focus\": {\"state\": {\"state\": \"x\"}}}", "line 2 column 34"},
      {"{}\n\n  x", "line 3 column 3"},
  };
  for (const auto& c : cases) {
    Result<BuddyBook> r = parse_buddy_file(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // Matching the end rather than searching keeps "column 3" from being satisfied by "column 34".
    EXPECT_TRUE(r.error().ends_with(std::string(" at ") + c.place)) << c.text << " → " << r.error();
  }
}

}  // namespace
}  // namespace tumbleden::buddy
