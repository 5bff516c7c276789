// The habit action message and its executor, the portrait craft, the editor's draft and the tray's
// count. 2025-06-20 is a Friday; weeks start on Monday.
#include "habits/actions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/day_key.hpp"
#include "habits/judge.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;
using namespace std::chrono;

// The parse result is dereferenced without a check, so pass only keys that name a real day.
// Malformed days are tested through the message text instead.
Date on(const char* key) { return Date{*parse_day_key(key)}; }
// A fixed day keeps streaks, week borders and the limits on how far back a change may go
// independent of the clock. It is also the default `today` of `run`.
const Date kToday = on("2025-06-20");

// `habits` is a comma-separated list of JSON objects without the brackets, and `rest` must bring
// its own leading comma, as in `,"nextId":7`. If the text doesn't parse, the failure is recorded
// and an empty book comes back.
HabitBook book(const std::string& habits, const std::string& rest = "") {
  Result<HabitBook> b = parse_habits_file(R"({"habits":[)" + habits + "]" + rest + "}");
  EXPECT_TRUE(b.ok()) << habits << ": " << (b ? "" : b.error());
  return b ? *b : HabitBook{};
}

// One daily habit with target 1, so a single check-in makes a day done. `log` is a whole JSON
// object from day to count; `extra` is added after it and needs a leading comma.
std::string daily(int id, const char* log = "{}", const char* extra = "") {
  return "{\"id\":" + std::to_string(id) + R"(,"name":"H","created":"2025-01-01",)" +
         R"("plans":[{"from":"2025-01-01","schedule":{"kind":"daily"},"target":1}],"log":)" + log + extra + "}";
}

// The fallback only gives the function something to return after a failed read; the expectation
// above it has already marked the test as failed.
HabitAction action(const std::string& text) {
  Result<HabitAction> a = read_habit_action(Json::parse(text));
  EXPECT_TRUE(a.ok()) << text << ": " << (a ? "" : a.error());
  return a ? *a : HabitAction{DropPortrait{}};
}

// The book is changed in place, so a test that needs the earlier state must keep its own copy.
// Monday as week start decides which check-ins a weekly habit counts together.
Result<Cheers> run(HabitBook& b, const std::string& text, bool cheer = true, Date today = kToday) {
  return run_habit_action(b, action(text), today, Weekday::Monday, cheer);
}

// Reading checks the shape of the message: tag, presence of fields, types and integer ranges.
// Rules about days, habits and limits are left to `run_habit_action`, so a message can read well
// and still be refused later.
TEST(HabitActionMessage, ReadsEveryTagAndRefusesTheRest) {
  EXPECT_EQ(action(R"({"type":"set","id":1,"day":"2025-06-20","count":2,"extra":1})"),
            HabitAction(SetDay{1, "2025-06-20", 2}));
  // In the array form the tag comes first and the fields follow by position: id, day, on.
  EXPECT_EQ(action(R"(["rest",4,"2025-06-19",true])"), HabitAction(RestDay{4, "2025-06-19", true}));
  EXPECT_EQ(action(R"({"type":"move","up":false,"id":3})"), HabitAction(MoveHabit{3, false}));
  EXPECT_EQ(action(R"({"type":"framePortrait","id":"anything"})"), HabitAction(FramePortrait{}));
  // A pattern without a palette is read as one with an empty palette. It is refused only when the
  // portrait is started, as the "no colour" case further down shows.
  EXPECT_EQ(action(R"({"type":"startPortrait","petKey":"l_cat","petName":"Cat","pattern":{"rows":["a"]}})"),
            HabitAction(StartPortrait{"l_cat", "Cat", BeadPattern{{"a"}, {}}}));
  // Tags are case-sensitive and values aren't converted, so "1" and 1.5 are no counts. 65536 is
  // one past a 16-bit count and 4294967296 one past a 32-bit id; both must be refused, not wrapped
  // to 0. An array with one item too many or too few is refused as well.
  const char* refused[] = {
      R"({"type":"Set","id":1,"day":"2025-06-20","count":1})",
      R"({"id":1,"day":"2025-06-20","count":1})",
      R"({"type":"set","id":1,"count":1})",
      R"({"type":"set","id":1,"day":"2025-06-20","count":65536})",
      R"({"type":"set","id":1,"day":"2025-06-20","count":-1})",
      R"({"type":"set","id":1,"day":"2025-06-20","count":1.5})",
      R"({"type":"set","id":1,"day":"2025-06-20","count":"1"})",
      R"({"type":"delete","id":4294967296})",
      R"({"type":"move","id":1,"up":"yes"})",
      R"(["archive",1,true,false])",
      R"(["archive",1])",
      R"([])",
      R"("set")",
  };
  for (const char* text : refused) EXPECT_FALSE(read_habit_action(Json::parse(text)).ok()) << text;
}

TEST(HabitActions, SetAndRestChangeOnlyDaysThatMayChange) {
  // The start has both kinds of day: a count of 2 on the 18th and a rest on the 19th. The steps
  // below turn each into the other.
  HabitBook b = book(daily(1, R"({"2025-06-18":2})", R"(,"rests":["2025-06-19"])"));
  struct Case {
    std::string day;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"2025-06-20", ""},
      {"2024-06-15", ""},  // 370 days back
      {"2024-06-14", "That's too far back to change."},
      {"2025-06-21", "That day hasn't come yet."},
      {"2025-02-30", "That isn't a day."},
      {"2025-6-1", "That isn't a day."},
      {std::string(400, '1'), "That isn't a day."},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps an accepted change from leaking into the next one and lets
    // a refusal be compared with the untouched book.
    HabitBook copy = b;
    Result<Cheers> r = run(copy, R"({"type":"set","id":1,"day":")" + c.day + R"(","count":1})");
    EXPECT_EQ(r ? "" : r.error(), c.refusal) << c.day;
    if (!r) {
      EXPECT_EQ(copy, b) << "a refusal changes nothing";
    }
  }
  HabitBook copy = b;
  // Both the day and the habit are wrong here, so the message tells which check runs first.
  EXPECT_EQ(run(copy, R"({"type":"set","id":9,"day":"2025-02-30","count":1})").error(), "That isn't a day.")
      << "the day is checked before the habit";
  // 1000 fits the 16-bit field and passes reading, so this refusal comes from the executor's own
  // limit. 999 is accepted just below.
  EXPECT_EQ(run(copy, R"({"type":"set","id":1,"day":"2025-06-20","count":1000})").error(), "A day counts up to 999.");
  EXPECT_EQ(run(copy, R"({"type":"rest","id":9,"day":"2025-06-20","on":true})").error(),
            "That habit isn't there any more.");
  ASSERT_TRUE(run(copy, R"({"type":"set","id":1,"day":"2025-06-20","count":999})"));
  EXPECT_EQ(logged_count(copy.habits[0], kToday), 999);
  // An accepted action stamps `seen` with today, whatever day it changed.
  EXPECT_EQ(copy.seen, "2025-06-20");

  // A count of 0 on a rested day takes the rest away too; a rest clears the day's count.
  ASSERT_TRUE(run(copy, R"({"type":"set","id":1,"day":"2025-06-19","count":0})"));
  EXPECT_FALSE(is_rest(copy.habits[0], on("2025-06-19")));
  EXPECT_EQ(logged_count(copy.habits[0], on("2025-06-19")), 0);
  ASSERT_TRUE(run(copy, R"({"type":"rest","id":1,"day":"2025-06-18","on":true})"));
  EXPECT_TRUE(is_rest(copy.habits[0], on("2025-06-18")));
  EXPECT_EQ(logged_count(copy.habits[0], on("2025-06-18")), 0);
  // A count above 0 also ends the rest, so a day is either rested or counted, not both.
  ASSERT_TRUE(run(copy, R"({"type":"set","id":1,"day":"2025-06-18","count":3})"));
  EXPECT_FALSE(is_rest(copy.habits[0], on("2025-06-18")));
  EXPECT_EQ(logged_count(copy.habits[0], on("2025-06-18")), 3);

  // A rest taken off a day that has none changes nothing but `seen`.
  HabitBook quiet = b;
  // An older `seen` makes the stamp visible: only the habits are compared with `b`, because `seen`
  // has to differ.
  quiet.seen = "2025-06-01";
  ASSERT_TRUE(run(quiet, R"({"type":"rest","id":1,"day":"2025-06-17","on":false})"));
  EXPECT_EQ(quiet.habits, b.habits);
  EXPECT_EQ(quiet.seen, "2025-06-20");
}

// Twelve is the most habits that can be kept at once. The book starts with 1 to 11 kept and 12 and
// 13 archived, one short of that limit, so the first return fits and the second doesn't.
TEST(HabitActions, ArchiveDeleteAndMove) {
  std::string habits;
  for (int id = 1; id <= 11; ++id) habits += daily(id) + ",";
  habits += daily(12, "{}", R"(,"archived":"2025-05-01")");
  HabitBook b = book(habits + "," + daily(13, "{}", R"(,"archived":"2025-05-02")"));

  // Archiving again is accepted but must not move the date to today.
  ASSERT_TRUE(run(b, R"({"type":"archive","id":12,"on":true})"));
  EXPECT_EQ(b.habits[11].archived, "2025-05-01") << "an archived habit keeps its first day";
  ASSERT_TRUE(run(b, R"({"type":"archive","id":12,"on":false})")) << "the 12th kept habit comes back";
  EXPECT_EQ(run(b, R"({"type":"archive","id":13,"on":false})").error(),
            "You're keeping 12 habits already. Archive one to bring this one back.");
  // This puts an archived habit between two kept ones for the move below, and shows that a first
  // archiving is dated today.
  ASSERT_TRUE(run(b, R"({"type":"archive","id":5,"on":true})"));
  EXPECT_EQ(b.habits[4].archived, "2025-06-20");

  // 4 moves down over the archived 5 and changes places with 6.
  ASSERT_TRUE(run(b, R"({"type":"move","id":4,"up":false})"));
  // The two kept habits swap slots and the archived one stays at index 4, so the order goes from
  // 4, 5, 6 to 6, 5, 4.
  EXPECT_EQ(b.habits[3].id, 6u);
  EXPECT_EQ(b.habits[4].id, 5u);
  EXPECT_EQ(b.habits[5].id, 4u);
  const std::vector<Habit> before = b.habits;
  // A move with no kept neighbour in that direction succeeds and changes nothing; only an unknown
  // id is an error.
  ASSERT_TRUE(run(b, R"({"type":"move","id":1,"up":true})")) << "the first kept habit stays first";
  EXPECT_EQ(b.habits, before);
  EXPECT_EQ(run(b, R"({"type":"move","id":99,"up":true})").error(), "That habit isn't there any more.");

  b.habits.push_back(b.habits[0]);  // two habits with one id, as a hand-edited file can have
  // Deleting removes every habit with the id, not just the first match.
  ASSERT_TRUE(run(b, R"({"type":"delete","id":1})"));
  EXPECT_TRUE(std::none_of(b.habits.begin(), b.habits.end(), [](const Habit& h) { return h.id == 1; }));
}

// A cheer needs today's state to go from not done to done by a check-in. A streak milestone gives
// the text first, then "ALL DONE!" when no habit is left open; otherwise the cheer has no text.
TEST(HabitActions, CheersWhenTodayBecomesDone) {
  // Done on the five days before today: today's check-in makes the streak 6.
  const char* five = R"({"2025-06-15":1,"2025-06-16":1,"2025-06-17":1,"2025-06-18":1,"2025-06-19":1})";
  // Six done days from the 14th to the 19th; today's check-in makes it 7.
  const char* six = R"({"2025-06-14":1,"2025-06-15":1,"2025-06-16":1,"2025-06-17":1,"2025-06-18":1,"2025-06-19":1})";
  // Seven done days from the 13th to the 19th; today makes it 8, which is no milestone. The second
  // habit in that case stays open so that "ALL DONE!" can't appear either.
  const char* seven =
      R"({"2025-06-13":1,"2025-06-14":1,"2025-06-15":1,"2025-06-16":1,"2025-06-17":1,"2025-06-18":1,"2025-06-19":1})";
  // Weekly 3 from 2025-06-01: the two weeks before are met, and this one has two done days.
  const std::string weekly = R"({"id":1,"created":"2025-06-01","plans":[{"from":"2025-06-01",)"
                             R"("schedule":{"kind":"weekly","times":3},"target":1}],"log":{"2025-06-02":1,"2025-06-03":1,)"
                             R"("2025-06-04":1,"2025-06-09":1,"2025-06-10":1,"2025-06-11":1,"2025-06-16":1,"2025-06-17":1}})";
  // With the weekly log above, this is the third done day of the week from the 16th. The weeks
  // from the 2nd and the 9th have three each, so the streak is 3 weeks. That habit is alone in its
  // book, so the milestone text also wins over all done there.
  const std::string set_today = R"({"type":"set","id":1,"day":"2025-06-20","count":1})";
  struct Case {
    const char* name;
    std::string habits;
    std::string action;
    Cheers cheers;
  } cases[] = {
      {"6 to 7 days", daily(1, six) + "," + daily(2, R"({"2025-06-20":0})"), set_today, {true, "7 DAYS!"}},
      {"3 weeks", weekly, set_today, {true, "3 WKS!"}},
      {"7 to 8 is no milestone", daily(1, seven) + "," + daily(2), set_today, {true, std::nullopt}},
      {"the last open habit", daily(1, five) + "," + daily(2, R"({"2025-06-20":1})"), set_today, {true, "ALL DONE!"}},
      {"a milestone wins over all done", daily(1, six) + "," + daily(2, R"({"2025-06-20":1})"), set_today,
       {true, "7 DAYS!"}},
      {"a past day", daily(1, six), R"({"type":"set","id":1,"day":"2025-06-19","count":1})", {}},
      {"already done", daily(1, R"({"2025-06-20":1})"), R"({"type":"set","id":1,"day":"2025-06-20","count":2})", {}},
      {"lowered", daily(1, R"({"2025-06-20":1})"), R"({"type":"set","id":1,"day":"2025-06-20","count":0})", {}},
      {"a rest", daily(1, six), R"({"type":"rest","id":1,"day":"2025-06-20","on":true})", {}},
  };
  for (const Case& c : cases) {
    HabitBook b = book(c.habits);
    Result<Cheers> got = run(b, c.action);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.cheers) << c.name;
    // The first run has already checked the habit in, so the run without cheers needs a new book.
    // On the old one, today would be done already and no cheer would come in any case.
    HabitBook quiet = book(c.habits);
    EXPECT_EQ(*run(quiet, c.action, false), Cheers{}) << c.name << ", cheer off";
  }
}

// Every cell is 'a', the first palette colour, so the bead count is `rows` times `width`. The
// colours repeat after ten, which doesn't matter to the limit: it is on the palette's length, not
// on distinct colours.
BeadPattern pattern(int rows, int width, int colours) {
  BeadPattern p;
  for (int r = 0; r < rows; ++r) p.rows.push_back(std::string(static_cast<std::size_t>(width), 'a'));
  for (int c = 0; c < colours; ++c) p.palette.push_back("#00000" + std::to_string(c % 10));
  return p;
}

TEST(PortraitCraft, StartsOnlyFromPatternsThatMakeBeads) {
  const std::string refusal = "That picture can't be made into beads.";
  // Two colours allow the letters a and b, so 'c' points past the end of the palette.
  BeadPattern letter_past = pattern(4, 4, 2);
  letter_past.rows[0][0] = 'c';
  BeadPattern upper = pattern(4, 4, 2);
  upper.rows[0][0] = 'A';
  BeadPattern bad_colour = pattern(4, 4, 1);
  bad_colour.palette[0] = "#12345G";
  // Rows may differ in length, be empty and hold dots. The letters alone are 8 + 0 + 9 = 17,
  // enough for the minimum of 16. The colour has spaces, capitals and the short form, all tidied
  // when the portrait starts.
  BeadPattern ragged{{"aaaaaaaa", "", "a.a.a.a.a.a.a.a.a"}, {" #ABC "}};
  // The cases sit in pairs on each side of a limit: at least 16 beads, at most 29 rows, 29 columns
  // and 26 colours, one for each letter. The 29 by 1 patterns have 29 beads, so only their size is
  // being tested.
  const struct {
    const char* name;
    BeadPattern pattern;
    bool accepted;
  } cases[] = {
      {"16 beads", pattern(4, 4, 1), true},      {"15 beads", pattern(3, 5, 1), false},
      {"29 rows", pattern(29, 1, 1), true},      {"30 rows", pattern(30, 1, 1), false},
      {"29 wide", pattern(1, 29, 1), true},      {"30 wide", pattern(1, 30, 1), false},
      {"26 colours", pattern(4, 4, 26), true},   {"27 colours", pattern(4, 4, 27), false},
      {"no colour", pattern(4, 4, 0), false},    {"no row", BeadPattern{{}, {"#000000"}}, false},
      {"a letter past the palette", letter_past, false}, {"upper case", upper, false},
      {"a colour that is none", bad_colour, false},     {"ragged rows", ragged, true},
  };
  for (const auto& c : cases) {
    HabitBook b;
    Result<Cheers> r = run_habit_action(b, StartPortrait{"l_cat", "Cat", c.pattern}, kToday, Weekday::Monday, true);
    EXPECT_EQ(r ? "" : r.error(), c.accepted ? "" : refusal) << c.name;
    // A refused start must leave no half-made portrait behind.
    EXPECT_EQ(b.craft.portrait.has_value(), c.accepted) << c.name;
  }
  HabitBook b;
  ASSERT_TRUE(run_habit_action(b, StartPortrait{"l_cat", "Cat", ragged}, kToday, Weekday::Monday, true));
  EXPECT_EQ(b.craft.portrait->pattern.palette, std::vector<std::string>{"#aabbcc"});
}

TEST(PortraitCraft, NamesPaceFramingAndTheShelf) {
  HabitBook b = book(daily(1) + "," + daily(2) + "," + daily(3));
  // Starts go to the shared book `b`, so the second call meets the portrait of the first. The
  // action is built directly, without the message reader.
  auto start = [&](std::string name, const BeadPattern& p, std::string key = "l_cat") {
    return run_habit_action(b, StartPortrait{std::move(key), std::move(name), p}, kToday, Weekday::Monday, true);
  };
  const BeadPattern two_hundred = pattern(10, 20, 1);
  // The name has its outer spaces cut and inner runs reduced to one, and the key is cut to 200
  // characters. Overlong text is shortened here, not refused; the habit editor refuses it instead.
  ASSERT_TRUE(start("  Mr   Paws ", two_hundred, std::string(250, 'k')));
  EXPECT_EQ(b.craft.portrait->pet_name, "Mr Paws");
  EXPECT_EQ(b.craft.portrait->pet_key.size(), 200u);
  // `per` is the number of beads one done habit day adds. Three habits at 5 make 15 a day, the
  // same pace as the 15 given below to a book without habits, so 200 beads take 14 full days.
  EXPECT_EQ(b.craft.portrait->per, 5) << "200 beads, three daily habits";
  EXPECT_EQ(b.craft.portrait->started, "2025-06-20");
  EXPECT_EQ(b.craft.portrait->id, 0u);
  ASSERT_TRUE(start(std::string(50, 'x'), two_hundred));
  EXPECT_EQ(b.craft.portrait->pet_name, std::string(40, 'x'));
  EXPECT_EQ(b.craft.portrait->id, 1u) << "a new start replaces the portrait under way with the next id";
  HabitBook none;
  // A name that is blank after trimming is replaced by a default.
  ASSERT_TRUE(run_habit_action(none, StartPortrait{"k", " ", two_hundred}, kToday, Weekday::Monday, true));
  EXPECT_EQ(none.craft.portrait->pet_name, "Your pet");
  EXPECT_EQ(none.craft.portrait->per, 15) << "200 beads, no habit";
  ASSERT_TRUE(run_habit_action(none, StartPortrait{"k", "n", pattern(4, 4, 1)}, kToday, Weekday::Monday, true));
  EXPECT_EQ(none.craft.portrait->per, 2) << "16 beads, no habit";

  // 16 beads at 5 a day: four habit days put them all on.
  HabitBook craft = book(daily(1) + "," + daily(2) + "," + daily(3));
  EXPECT_EQ(run_habit_action(craft, FramePortrait{}, kToday, Weekday::Monday, true).error(),
            "There's no portrait under way.");
  ASSERT_TRUE(run_habit_action(craft, StartPortrait{"k", "Cat", pattern(4, 4, 1)}, kToday, Weekday::Monday, true));
  // The pace is set by hand to get simple sums: the three check-ins below add 3 × 5 = 15 beads,
  // one short of the 16 needed, so framing is refused.
  craft.craft.portrait->per = 5;
  ASSERT_TRUE(run(craft, R"({"type":"set","id":1,"day":"2025-06-20","count":1})"));
  ASSERT_TRUE(run(craft, R"({"type":"set","id":2,"day":"2025-06-20","count":1})"));
  ASSERT_TRUE(run(craft, R"({"type":"set","id":3,"day":"2025-06-20","count":1})"));
  EXPECT_EQ(run_habit_action(craft, FramePortrait{}, kToday, Weekday::Monday, true).error(),
            "That portrait isn't finished yet.");
  // Taking the check-in off and putting it back leaves three done habit days, the number the next
  // pace is multiplied by.
  ASSERT_TRUE(run(craft, R"({"type":"set","id":3,"day":"2025-06-20","count":0})"));
  ASSERT_TRUE(run(craft, R"({"type":"set","id":3,"day":"2025-06-20","count":1})"));
  craft.craft.portrait->per = 6;  // 3 days of 6: 18, more than the 16 the pattern holds
  // The shelf is filled to its limit, with a different id on the last entry to show which one
  // goes. The new portrait enters at the front and 78 drops off the back, leaving 77 last.
  craft.craft.shelf.assign(60, FinishedPortrait{77, "Old", {}, "2024-01-01", "2024-02-01"});
  craft.craft.shelf.back().id = 78;
  ASSERT_TRUE(run_habit_action(craft, FramePortrait{}, kToday, Weekday::Monday, true));
  EXPECT_FALSE(craft.craft.portrait);
  ASSERT_EQ(craft.craft.shelf.size(), 60u) << "the shelf keeps 60";
  EXPECT_EQ(craft.craft.shelf.front().pet_name, "Cat");
  EXPECT_EQ(craft.craft.shelf.front().finished, "2025-06-20");
  EXPECT_EQ(craft.craft.shelf.back().id, 77u) << "the oldest went";

  // All 59 remaining old portraits share the id 77 and leave together; only the new one stays.
  ASSERT_TRUE(run(craft, R"({"type":"unshelve","id":77})"));
  EXPECT_EQ(craft.craft.shelf.size(), 1u);
  const Craft kept = craft.craft;
  // Unshelving an unknown id and dropping a portrait when there is none both succeed without
  // touching the craft, unlike framing without a portrait.
  ASSERT_TRUE(run(craft, R"({"type":"unshelve","id":5})"));
  ASSERT_TRUE(run(craft, R"({"type":"dropPortrait"})"));
  EXPECT_EQ(craft.craft, kept);
}

// `fields` goes after the defaults and may repeat their keys. The cases rely on the last of two
// equal keys winning, so `,"name":"Run"` replaces "Walk". With no id in it, the draft creates a
// habit.
HabitDraft draft(const std::string& fields) {
  Result<HabitDraft> d = read_habit_draft(Json::parse(
      R"({"name":"Walk","icon":"shoe","colour":"#abc","unit":"","schedule":{"kind":"daily"},"target":1)" + fields +
      "}"));
  EXPECT_TRUE(d.ok()) << fields << ": " << (d ? "" : d.error());
  return d ? *d : HabitDraft{};
}

TEST(HabitDraft, CreatesTheDrinkWaterExample) {
  HabitBook b;
  // A start above 0 shows that the new habit takes `next_id` itself, 3, and that the counter then
  // moves on to 4.
  b.next_id = 3;
  const Result<HabitDraft> d = read_habit_draft(Json::parse(
      R"({"id":null,"name":"  Drink   water ","icon":"drop","colour":" #ABC ","unit":"",)"
      R"("schedule":{"kind":"days","mask":127},"target":8,"reminder":1200,"x":1})"));
  ASSERT_TRUE(d) << d.error();
  ASSERT_TRUE(save_habit_draft(b, *d, kToday));
  ASSERT_EQ(b.habits.size(), 1u);
  const Habit& h = b.habits[0];
  EXPECT_EQ(h.id, 3u);
  EXPECT_EQ(b.next_id, 4u);
  EXPECT_EQ(h.name, "Drink water");
  EXPECT_EQ(h.colour, "#aabbcc");
  // The mask 127 has all seven day bits set (1 + 2 + 4 + 8 + 16 + 32 + 64), so it is stored as the
  // default schedule, the same as "daily".
  EXPECT_EQ(h.plans, (std::vector<Plan>{{"2025-06-20", Schedule{}, 8}}));
  EXPECT_EQ(h.reminder, 1200);
  EXPECT_EQ(h.created, "2025-06-20");
  EXPECT_EQ(b.seen, "2025-06-20");
  // The array form lists id, name, icon, colour, unit, schedule, target and reminder. The colour
  // is still "#abc" here: it is expanded on saving, not on reading.
  EXPECT_EQ(*read_habit_draft(Json::parse(R"([null,"a","b","#abc","",{"kind":"daily"},1,null])")),
            (HabitDraft{std::nullopt, "a", "b", "#abc", "", Schedule{}, 1, std::nullopt}));
}

// The checks stop at the first refusal, so a draft with an empty name and a bad icon gets the
// name's message. Lengths are measured after tidying: 40 characters with spaces around them pass
// and 41 don't. The mask 128 has no bit among the lowest seven, so no day is left; 129 still has
// one.
TEST(HabitDraft, ChecksInTheEditorsOrder) {
  const std::string forty(40, 'n');
  const struct {
    std::string fields;
    std::string refusal;
  } cases[] = {
      {R"(,"name":" \n ")", "Give the habit a name."},
      {R"(,"name":")" + forty + "n\"", "Keep the name under 40 characters."},
      {R"(,"name":"  )" + forty + " \"", ""},
      {R"(,"name":"Drink\nwater\u202e")", ""},
      {R"(,"unit":"12345678901234567")", "Keep the unit under 16 characters."},
      {R"(,"icon":"Drop")", "Pick an icon for the habit."},
      {R"(,"icon":"")", "Pick an icon for the habit."},
      {R"(,"icon":"a-2-z")", ""},
      {R"(,"colour":"ABC")", "Pick a colour for the habit."},
      {R"(,"target":0)", "The daily target goes from 1 to 99."},
      {R"(,"target":100)", "The daily target goes from 1 to 99."},
      {R"(,"schedule":{"kind":"days","mask":128})", "Pick at least one day."},
      {R"(,"schedule":{"kind":"days","mask":129})", ""},
      {R"(,"schedule":{"kind":"weekly","times":0})", "A week can ask for 1 to 7 days."},
      {R"(,"schedule":{"kind":"weekly","times":8})", "A week can ask for 1 to 7 days."},
      {R"(,"schedule":{"kind":"weekly","times":7})", ""},
      {R"(,"name":"","icon":"Drop")", "Give the habit a name."},
      {R"(,"id":5)", "That habit isn't there any more."},
  };
  for (const auto& c : cases) {
    HabitBook b;
    Result<void> r = save_habit_draft(b, draft(c.fields), kToday);
    EXPECT_EQ(r ? "" : r.error(), c.refusal) << c.fields;
    // A refusal must not leave a habit behind.
    EXPECT_EQ(b.habits.size(), c.refusal.empty() ? 1u : 0u) << c.fields;
  }
  HabitBook b;
  // The line break becomes a space and the invisible direction mark is removed. Of the mask, 129 =
  // 128 + 1, only the 1 is stored.
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"name":"Drink\nwater\u202e","schedule":{"kind":"days","mask":129})"), kToday));
  EXPECT_EQ(b.habits[0].name, "Drink water");
  EXPECT_EQ(b.habits[0].plans[0].schedule, (Schedule{ScheduleKind::Days, 1, 0}));
  // An out-of-range reminder doesn't refuse the draft; the habit is saved without one.
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"reminder":1440,"schedule":{"kind":"weekly","times":7})"), kToday));
  EXPECT_EQ(b.habits[1].reminder, std::nullopt);
  EXPECT_EQ(b.habits[1].plans[0].schedule, (Schedule{ScheduleKind::Weekly, 0, 7}));
  // The object form may leave out id and reminder but not the schedule or other fields. The array
  // form needs all eight places, so its reminder must be written as null.
  for (const char* bad : {R"({"name":"a"})", R"({"name":"a","icon":"b","colour":"#abc","unit":"","target":1})",
                          R"([null,"a","b","#abc","",{"kind":"daily"},1])"})
    EXPECT_FALSE(read_habit_draft(Json::parse(bad)).ok()) << bad;
}

TEST(HabitDraft, EditsThroughPlansOfTheDay) {
  HabitBook b = book(daily(1));
  // The draft's defaults, daily with target 1, equal the plan the habit already has, so only the
  // name changes.
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"id":1,"name":"Run")"), kToday));
  EXPECT_EQ(b.habits[0].name, "Run");
  EXPECT_EQ(b.habits[0].plans.size(), 1u) << "the same schedule and target add no plan";
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"id":1,"target":2)"), kToday));
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"id":1,"target":3)"), kToday));
  ASSERT_EQ(b.habits[0].plans.size(), 2u) << "two changes in a day leave one plan of the day";
  EXPECT_EQ(b.habits[0].plans[1], (Plan{"2025-06-20", Schedule{}, 3}));
  // Today's plan would now say the same as the one from 2025-01-01, so it is removed instead of
  // kept as a duplicate.
  ASSERT_TRUE(save_habit_draft(b, draft(R"(,"id":1,"target":1)"), kToday));
  EXPECT_EQ(b.habits[0].plans.size(), 1u) << "back to the plan before: it runs on";

  std::vector<Plan> plans;
  // The 33 plans start 40 to 8 days before today, one more than the list holds. Targets alternate
  // between 1 and 2 so that neighbours differ; equal ones would not be added.
  for (int i = 0; i < 33; ++i)
    push_plan(plans, Plan{format_day_key(year_month_day{kToday - days{40 - i}}), Schedule{}, static_cast<std::uint16_t>(1 + i % 2)});
  ASSERT_EQ(plans.size(), 32u);
  EXPECT_EQ(plans[0].from, format_day_key(year_month_day{kToday - days{40}})) << "the oldest stays";
  // The overflow takes the plan from 39 days back, so the list goes from 40 straight to 38.
  EXPECT_EQ(plans[1].from, format_day_key(year_month_day{kToday - days{38}})) << "the second went";
}

TEST(HabitDraft, LimitsAndIdsNoHabitHas) {
  std::string twelve;
  for (int id = 1; id <= 12; ++id) twelve += (id > 1 ? "," : "") + daily(id);
  HabitBook kept = book(twelve);
  EXPECT_EQ(save_habit_draft(kept, draft(""), kToday).error(),
            "You're keeping 12 habits already. Archive one to make room.");
  EXPECT_TRUE(save_habit_draft(kept, draft(R"(,"id":12,"name":"Edited")"), kToday)) << "editing still works";
  std::string many;
  // Only 1 to 5 are kept, well below 12, so the refusal can come only from the total of 48, which
  // includes archived habits.
  for (int id = 1; id <= 48; ++id) many += (id > 1 ? "," : "") + daily(id, "{}", id > 5 ? R"(,"archived":"2025-01-02")" : "");
  HabitBook full = book(many);
  EXPECT_EQ(save_habit_draft(full, draft(""), kToday).error(),
            "You have 48 habits already. Delete some you've archived to make room.");

  // The counter stands at the highest 32-bit id, which is already in use, and 0 is taken too. New
  // ids are then looked for from the bottom, giving 1 and 2, and the counter stays where it is
  // instead of wrapping to 0.
  HabitBook top = book(daily(0) + "," + R"({"id":4294967295,"name":"Top"})", R"(,"nextId":4294967295)");
  ASSERT_TRUE(save_habit_draft(top, draft(""), kToday));
  ASSERT_TRUE(save_habit_draft(top, draft(""), kToday));
  EXPECT_EQ(top.habits[2].id, 1u) << "at the top of the range, the smallest free id";
  EXPECT_EQ(top.habits[3].id, 2u);
  EXPECT_EQ(top.next_id, 4294967295u);
  ASSERT_TRUE(run(top, R"({"type":"delete","id":4294967295})"));
  EXPECT_EQ(top.habits.size(), 3u) << "one habit went, not every later one";
}

// With target 1 a click switches between 0 and 1. With a higher target it adds one, even past the
// target, up to 999; a stored 1500 comes down to 999.
TEST(TrayCheckIn, TogglesOrCountsUpToTheLimit) {
  const struct {
    std::uint16_t count, target;
    bool done;
    std::uint16_t next;
  } cases[] = {{0, 1, false, 1}, {1, 1, true, 0}, {0, 3, false, 1}, {998, 5, true, 999}, {999, 5, true, 999},
               {1500, 5, true, 999}};
  for (const auto& c : cases) {
    HabitDue row;
    row.count = c.count;
    row.target = c.target;
    row.done = c.done;
    EXPECT_EQ(tray_check_in_count(row), c.next) << c.count << "/" << c.target;
  }
}

// Only the eight-byte PNG signature and the size are checked, so the signature alone passes and so
// does filler after it. The limit is 8388608 bytes inclusive: 8 + 8388600 is accepted, one byte
// more is refused.
TEST(PictureBody, OnlyAPngOfItsSize) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  // The GIF text is given its length of 8 because it contains null bytes, which would otherwise
  // end the string early. It is as long as the signature, so only its content can refuse it.
  const std::optional<std::string> refused[] = {std::nullopt, std::string("{}"), png.substr(0, 7),
                                                std::string("GIF89a\0\0", 8), png + std::string(8388608 - 7, 'x')};
  for (const auto& body : refused) EXPECT_EQ(read_picture_body(body).error(), "That isn't a picture.");
  EXPECT_TRUE(read_picture_body(png));
  EXPECT_TRUE(read_picture_body(png + std::string(8388608 - 8, 'x')));
}

}  // namespace
}  // namespace tumbleden::habits
