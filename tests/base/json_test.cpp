// The strict JSON reader shared by every record.
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace tumbleden::json {
namespace {

// The brackets always balance, so depth is the only thing such a text can be refused for.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, AcceptsAndRefuses) {
  // The two verdicts part in one case, a key repeated within one object: it is well formed, but
  // strict reading refuses it. The same key in two different objects is no repeat, as "b" in the
  // case after it shows.
  struct Case {
    std::string text;
    bool strict;       // parse_strict accepts
    bool well_formed;  // is_well_formed accepts
  };
  const Case cases[] = {
      {" {\"a\": [1, -2, 3.5, \"x\", null, true]} \n\t", true, true},
      {"\"just a string\"", true, true},
      {"", false, false},
      {"{} {}", false, false},
      {"{},", false, false},
      {"\xEF\xBB\xBF{}", false, false},
      {"{\"a\":1,}", false, false},
      {"// c\n{}", false, false},
      {"{\"a\":1,\"a\":2}", false, true},
      {"{\"a\":{\"b\":1},\"b\":{\"b\":2}}", true, true},
      {"[1e400]", false, false},
      {"[\"\xff\"]", false, false},
      {nested(128), true, true},
      {nested(129), false, false},
      {nested(100000), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse_strict(c.text).ok(), c.strict);
    EXPECT_EQ(is_well_formed(c.text), c.well_formed);
  }
}

TEST(StrictJson, KeepsNumberKindsAndOrder) {
  auto j = parse_strict(R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615})").value();
  EXPECT_TRUE(j["z"].is_number_unsigned());
  EXPECT_TRUE(j["a"].is_number_integer());
  EXPECT_TRUE(j["m"].is_number_float());
  EXPECT_EQ(j["big"].get<std::uint64_t>(), UINT64_MAX);
  // Writing the value out again gives the input text: members stay in the order read instead of
  // being sorted, and 1.0 keeps its fraction.
  EXPECT_EQ(j.dump(), R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615})");
}

TEST(StrictJson, ErrorsNameLineAndColumn) {
  EXPECT_EQ(parse_strict("{\n  \"a\": 1,\n  \"a\": 2}").error(), "duplicate field `a` at line 3 column 6");
  EXPECT_NE(parse_strict("{\n  \"a\": tru}").error().find("line 2, column"), std::string::npos);
  EXPECT_EQ(parse_strict("\xEF\xBB\xBF{}").error(),
            "expected value (a byte-order mark is not JSON) at line 1 column 1");
  EXPECT_NE(parse_strict("[1,\n1e400]").error().find("number overflow"), std::string::npos);
}

TEST(StrictJson, DuplicatesInsideElementsCanBeReportedInsteadOfFailing) {
  std::vector<DuplicateInElement> dups;
  // With a list given, repeats inside the elements of a top-level array are noted there and the
  // parse succeeds. The index is that of the outermost element, however deep the repeat lies: "d"
  // is repeated within "c", and the entry says element 2.
  auto j = parse_strict(R"([{"a":1},{"b":1,"b":2},{"c":{"d":1,"d":1}}])", {kMaxDepth, &dups});
  ASSERT_TRUE(j.ok());
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].index, 1u);
  EXPECT_EQ(dups[0].key, "b");
  EXPECT_EQ(dups[1].index, 2u);
  // At the top level a duplicate still fails the text.
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":1})", {kMaxDepth, &dups}).ok());
}

TEST(StrictJson, RepeatedKeysReplaceOnlyInTheObjectsAsked) {
  // The last option lists paths from the top of the text, one key per step. {"m"} covers only the
  // object that is the top object's member "m", and there a later value takes the place of the
  // earlier one, so "a" stays ahead of "b".
  const ParseOptions in_m{kMaxDepth, nullptr, {{"m"}}};
  auto j = parse_strict(R"({"m":{"a":1,"b":0,"a":2},"n":{"a":1}})", in_m);
  ASSERT_TRUE(j.ok()) << j.error();
  EXPECT_EQ(j->dump(), R"({"m":{"a":2,"b":0},"n":{"a":1}})");
  // Still refused: a repeat in a sibling, "m" itself repeated at the top, a repeat one level below
  // "m", and an "m" reached through an array, which no path of keys leads to.
  for (std::string_view text : {R"({"n":{"a":1,"a":2}})", R"({"m":{},"m":{}})", R"({"m":{"x":{"a":1,"a":1}}})",
                                R"({"l":[{"m":{"a":1,"a":2}}]})", R"([{"m":{"a":1,"a":2}}])"})
    EXPECT_FALSE(parse_strict(text, in_m).ok()) << text;
  // An empty path means the top object itself.
  EXPECT_TRUE(parse_strict(R"({"a":1,"a":2})", {kMaxDepth, nullptr, {{}}}).ok());
  EXPECT_TRUE(parse_strict(R"({"x":{"m":{"a":1,"a":2}}})", {kMaxDepth, nullptr, {{"x", "m"}}}).ok());
}

TEST(StrictJson, NumbersOfTheMembersAskedAreKeptAsWritten) {
  ParseOptions options;
  // These are paths as well: "id" at the top, and "n" inside "x". A number found there becomes a
  // string with its exact characters, so 1.50 keeps its last zero and 18446744073709551616 loses
  // no digits to a double.
  options.numbers_as_written = {{"id"}, {"x", "n"}};
  struct Case {
    std::string text, id;
  };
  const Case cases[] = {{R"({"id":1.50})", "1.50"},   {R"({"id": -0 })", "-0"},
                        {R"({"id":12})", "12"},       {"{\"id\":\n1e+2\n}", "1e+2"},
                        {R"({"id":-7,"b":1})", "-7"}, {R"({"id":18446744073709551616})", "18446744073709551616"},
                        {R"({"id":0})", "0"}};
  for (const Case& c : cases) {
    auto j = parse_strict(c.text, options);
    ASSERT_TRUE(j.ok()) << c.text << ": " << j.error();
    EXPECT_EQ((*j)["id"], c.id) << c.text;
  }
  // Only the exact paths count: the "n" at the top and the "id" inside the list stay numbers, and
  // an "id" that is a string already is left as it is.
  auto j = parse_strict(R"({"n":2,"x":{"n":30,"m":4},"l":[{"id":5}],"id":"text"})", options);
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j->dump(), R"({"n":2,"x":{"n":"30","m":4},"l":[{"id":5}],"id":"text"})");
  EXPECT_EQ(parse_strict("12", options)->dump(), "12");
  // Keeping the text doesn't loosen the grammar: a leading zero is refused as before.
  EXPECT_FALSE(parse_strict(R"({"id":01})", options).ok());
}

TEST(StrictJson, NumberKindsAndWidths) {
  // value() is taken from the parse directly, so each text must be valid JSON; what is tested is
  // whether the reader for that width takes the parsed value.
  auto reads = [](const char* text, auto reader) { return reader(parse_strict(text).value()).ok(); };
  struct Case {
    const char* text;
    bool u8, u16, u32, u64;
  };
  // Kind matters before range: 70.0 and 7e1 are whole but floating point, so every width refuses
  // them. 18446744073709551616 is refused even as u64, being one more than it can hold.
  const Case cases[] = {
      {"0", true, true, true, true},
      {"-0", true, true, true, true},  // a zero, whatever its sign
      {"255", true, true, true, true},
      {"256", false, true, true, true},
      {"65536", false, false, true, true},
      {"4294967296", false, false, false, true},
      {"18446744073709551615", false, false, false, true},
      {"18446744073709551616", false, false, false, false},
      {"-1", false, false, false, false},
      {"70.0", false, false, false, false},
      {"7e1", false, false, false, false},
      {"\"7\"", false, false, false, false},
      {"true", false, false, false, false},
      {"null", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reads(c.text, read_u8), c.u8);
    EXPECT_EQ(reads(c.text, read_u16), c.u16);
    EXPECT_EQ(reads(c.text, read_u32), c.u32);
    EXPECT_EQ(reads(c.text, read_u64), c.u64);
  }
  // A wrong kind is called an invalid type, and an integer outside the range an invalid value. The
  // floating point number is worded without its ".0".
  EXPECT_EQ(read_u8(parse_strict("70.0").value()).error(), "invalid type: floating point `70`, expected u8");
  EXPECT_EQ(read_u8(parse_strict("-1").value()).error(), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(read_u16(parse_strict("70000").value()).error(), "invalid value: integer `70000`, expected u16");
}

TEST(StrictJson, WritersRefuseTextThatIsNotUtf8) {
  // 0xc3 opens a two-byte UTF-8 character that is cut short here. NaN, which JSON can't express,
  // is no failure and is written as null.
  EXPECT_FALSE(to_pretty(Json::array({std::string("\xc3")})).ok());
  EXPECT_EQ(to_pretty(Json::object({{"n", std::nan("")}})).value(), "{\n  \"n\": null\n}");
}

}  // namespace
}  // namespace tumbleden::json
