// The strict JSON reader shared by every record.
#include "json.hpp"

#include <gtest/gtest.h>

namespace tumbleden::json {
namespace {

// The text is depth arrays inside one another, so the number passed is the nesting depth itself.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The two checks part ways on one thing, a key given twice in the same object: parse_strict
// refuses it and is_well_formed lets it pass. Nesting is accepted to 128 levels and refused at
// 129. 1e400 is too large for a double and is refused.
TEST(StrictJson, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool strict;      // parse_strict accepts
    bool well_formed; // is_well_formed accepts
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
    // The deepest text is 200000 characters long, so the trace shows its start.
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
  // The largest 64-bit value has to stay an integer; a double would lose its last digits.
  EXPECT_EQ(j["big"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(j.dump(), R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615})");
}

TEST(StrictJson, ErrorsNameLineAndColumn) {
  // The column is the one just past the second key: two spaces, then "a" in columns 3 to 5, gives
  // 6.
  EXPECT_EQ(parse_strict("{\n  \"a\": 1,\n  \"a\": 2}").error(), "duplicate field `a` at line 3 column 6");
  EXPECT_NE(parse_strict("{\n  \"a\": tru}").error().find("line 2, column"), std::string::npos);
  EXPECT_EQ(parse_strict("\xEF\xBB\xBF{}").error(), "expected value (a byte-order mark is not JSON) at line 1 column 1");
  EXPECT_NE(parse_strict("[1,\n1e400]").error().find("number overflow"), std::string::npos);
}

TEST(StrictJson, DuplicatesInsideElementsCanBeReportedInsteadOfFailing) {
  std::vector<DuplicateInElement> dups;
  // With a list passed in, a repeated key inside an element of the top array is noted and the
  // parse succeeds. The index is that of the element, so the repeat deeper inside the third
  // element is reported as 2.
  auto j = parse_strict(R"([{"a":1},{"b":1,"b":2},{"c":{"d":1,"d":1}}])", {kMaxDepth, &dups});
  ASSERT_TRUE(j.ok());
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].index, 1u);
  EXPECT_EQ(dups[0].key, "b");
  EXPECT_EQ(dups[1].index, 2u);
  // At the top level a duplicate still fails the text.
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":1})", {kMaxDepth, &dups}).ok());
}

TEST(StrictJson, WritersRefuseTextThatIsNotUtf8) {
  // The byte c3 starts a two-byte character and nothing follows it.
  EXPECT_FALSE(to_pretty(Json::array({std::string("\xc3")})).ok());
  // JSON has no way to write NaN, so it comes out as null.
  EXPECT_EQ(to_pretty(Json::object({{"n", std::nan("")}})).value(), "{\n  \"n\": null\n}");
}

}  // namespace
}  // namespace tumbleden::json
