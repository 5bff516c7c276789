// The streaming reader and the direct writer, held to the tree reader and the shared writer.
#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_writer.hpp"

namespace tumbleden::json {
namespace {

// nested(2) is "[[]]". The cases below put the limit between 128 levels, which are taken, and 129,
// which are not.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Skips one value and leaves the verdict to finish(), which reports a fault met on the way as well
// as text left over, such as the second object in "{} {}".
bool streams(std::string_view text) {
  Reader r(text);
  r.skip();
  return r.finish();
}

TEST(StreamingReader, TakesExactlyTheTextsTheStrictReaderTakes) {
  // Left open after its last comma, so that a case can add one more key and the closing brace:
  // "k40" is new, while "k3" repeats a key from far back.
  std::string many_keys = "{";
  for (int i = 0; i < 40; ++i) many_keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const struct {
    std::string text;
    bool takes;
  } cases[] = {
      {" {\"a\": [1, -2, 3.5, \"x\", null, true, false, {}]} \n\t", true},
      {"-0", true},
      {"123456789012345678901234567890", true},  // wider than 64 bits: a double
      {"1e-400", true},                          // rounds to zero
      {"1E+2", true},
      {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\ \\u00e9 \\ud83d\\ude00 \\u0000\"", true},
      {"\"\xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"", true},
      {"{\"\":1}", true},
      {std::string("{} \0 x", 6), true},  // a NUL byte ends the text for both
      {"{\"a\":{\"b\":1},\"b\":{\"b\":2}}", true},
      {nested(128), true},
      {many_keys + "\"k40\":0}", true},
      {"", false},
      {" ", false},
      {"\xEF\xBB\xBF{}", false},
      {"{} {}", false},
      {"[]x", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"-", false},
      {"+1", false},
      {"1e400", false},
      {"-1e400", false},
      {std::string(400, '9'), false},  // an integer past a double's range
      {"tru", false},
      {"nul", false},
      {"True", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"{\"a\"}", false},
      {"{\"a\":}", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"{\"a\":1,}", false},
      {"{\"a\":1,\"a\":2}", false},
      {"{\"ab\":1,\"a\\u0062\":2}", false},  // the same key, once escaped
      {many_keys + "\"k3\":0}", false},      // repeated in a large object
      {"\"\\u12\"", false},
      {"\"\\x\"", false},
      {"\"\\ud800\"", false},
      {"\"\\ud800\\u0041\"", false},
      {"\"\\udc00\"", false},
      {"\"\x01\"", false},
      {"\"\xc0\x80\"", false},          // overlong
      {"\"\xed\xa0\x80\"", false},      // a surrogate
      {"\"\xf4\x90\x80\x80\"", false},  // past U+10FFFF
      {"\"\xe2\x82\"", false},          // cut short
      {"\"abc", false},
      {nested(129), false},
      {nested(100000), false},
      {"// c\n{}", false},
      {std::string("[1,\0]", 5), false},
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes, or a failure would print the whole 100000-level text.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse_strict(c.text).ok(), c.takes);
    EXPECT_EQ(streams(c.text), c.takes);
  }
}

TEST(StreamingReader, ValuesAreThoseOfTheTree) {
  // The numbers sit on both sides of the 64-bit edges: 18446744073709551615 is the last that fits
  // unsigned and -9223372036854775808 the last that fits signed, and one step past either the kind
  // changes to a double.
  const std::string text =
      R"([0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 2.0, 1e3,)"
      R"( 0.1, "a\u00e9\ud83d\ude00\n\u0000b", "plain", true, false, null, {"x": [1]}, []])";
  const Result<Json> tree = parse_strict(text);
  ASSERT_TRUE(tree);
  Reader r(text);
  ASSERT_TRUE(r.begin_array());
  for (const Json& want : *tree) {
    ASSERT_TRUE(r.next_item());
    const Json got = r.scalar();
    SCOPED_TRACE(want.dump());
    // The kind is compared apart from the value, so that a 2.0 read as the integer 2 can't pass by
    // being equal in number.
    EXPECT_EQ(got.type(), want.type());
    // Containers come as empty ones of their kind.
    if (!want.is_structured()) {
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_FALSE(r.next_item());
  EXPECT_TRUE(r.finish());
}

TEST(StreamingReader, MarksLetARecordReadItsTagFirst) {
  Reader r(R"({"b": [1, [2, 3], {"c": 4}], "tag": "late"} )");
  const Reader::Mark start = r.mark();
  const std::array<std::string_view, 2> keys = {"tag", "none"};
  // Filled in the order of keys, not of the text: at[0] belongs to "tag" although it comes last in
  // the object, and at[1] stays empty because "none" isn't there.
  std::array<std::optional<Reader::Mark>, 2> at;
  r.find_members(keys, at);
  ASSERT_TRUE(at[0]);
  EXPECT_FALSE(at[1]);
  // find_members has run through the whole object, so this is the place just after it. Reading the
  // object member by member further down must end at the same place.
  const Reader::Mark end = r.mark();
  r.reset(*at[0]);
  EXPECT_EQ(r.scalar(), "late");
  // Back to the start: the keys are read again without being taken for repeats.
  r.reset(start);
  ASSERT_TRUE(r.begin_object());
  std::string_view key;
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "b");
  // Counts the array's own items, 1, [2, 3] and {"c": 4}, and not what lies inside them. It also
  // moves past the array, so next_key can follow without a skip().
  EXPECT_EQ(r.count_items(), 3u);
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "tag");
  r.skip();
  EXPECT_FALSE(r.next_key(key));
  EXPECT_EQ(r.mark().pos, end.pos);
  EXPECT_TRUE(r.finish());
}

TEST(StreamingReader, RepeatsAreLeftToTheRecordWhereAsked) {
  Reader r(R"({"a": {"7": 1, "7": 2}, "b": {"7": 1, "7": 2}})");
  ASSERT_TRUE(r.begin_object());
  std::string_view key;
  ASSERT_TRUE(r.next_key(key));
  // The argument leaves repeated keys to the caller, so both "7" members are handed out and the
  // sum is 1 + 2 = 3.
  ASSERT_TRUE(r.begin_object(true));
  int values = 0;
  while (r.next_key(key)) values += static_cast<int>(*stream::read_u32(r));
  EXPECT_EQ(values, 3);
  ASSERT_TRUE(r.next_key(key));
  // The permission held for that one object only: "b" has the same content, and skipping it finds
  // the repeat and puts the reader in error.
  r.skip();
  EXPECT_FALSE(r.ok());
}

TEST(StreamingReader, FaultsAreWordedAsTheStrictReaderWordsThem) {
  // A record reader that wants {"n": u32}.
  const auto read = [](Reader& r) -> Result<std::uint32_t> {
    if (!r.begin_object()) return make_error("not an object");
    std::string_view key;
    std::uint32_t n = 0;
    // Any key is taken and the last value wins, which is why the final check, with "n" 7 and "m"
    // 8, expects 8.
    while (r.next_key(key)) {
      Result<std::uint32_t> v = stream::read_u32(r);
      if (!v) return make_error(fmt::format("{}: {}", key, v.error()));
      n = *v;
    }
    return n;
  };
  const struct {
    std::string text;
    // Where this is empty the text itself is broken, and that fault must replace whatever the
    // record reader said. In {"n": "x"} x the record stops at "x" first, yet the error is about
    // the stray x at the end. In {"n": 1} { the record succeeds and the read must still fail.
    std::string says;  // empty: parse_strict's own words
  } cases[] = {
      {R"({"n": "x"})", "n: invalid type: string \"x\", expected u32"},
      {R"({"n": 2.0})", "n: invalid type: floating point `2`, expected u32"},
      {R"({"n": -1})", "n: invalid value: integer `-1`, expected u32"},
      {R"({"n": [1]})", "n: invalid type: sequence, expected u32"},
      {R"({"n": "x"} x)", ""},         // the record's fault comes first, the text's is named
      {R"({"n": "x", "n": 1})", ""},
      {R"({"n": 1} {)", ""},
      {R"({"n": 1e400})", ""},
      {"\xEF\xBB\xBF{\"n\": 1}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::uint32_t> got = read_strict<std::uint32_t>(c.text, {}, read);
    ASSERT_FALSE(got);
    if (c.says.empty()) {
      ASSERT_FALSE(parse_strict(c.text));
      EXPECT_EQ(got.error(), parse_strict(c.text).error());
    } else {
      EXPECT_EQ(got.error(), c.says);
    }
  }
  EXPECT_EQ(read_strict<std::uint32_t>(" {\"n\": 7, \"m\": 8}\n", {}, read).value(), 8u);
}

TEST(DirectWriter, WritesTheSharedWritersBytes) {
  // The calls below must follow this tree member by member and in its order, since the two outputs
  // are compared byte for byte.
  const Json tree = Json::parse(
      R"({"a": [], "b": {}, "c": [1, -2, 18446744073709551615, 36.0, 0.1, 1e300, -0.0, true, null],)"
      R"( "d": {"e": ["\u0001\u001f\"\\\/\b\f\n\r\t\u007f é 😀"]}})");
  PrettyWriter w;
  w.begin_object();
  w.key("a").begin_array();
  w.end_array();
  w.key("b").begin_object();
  w.end_object();
  w.key("c").begin_array();
  w.number(1);
  w.number(-2);
  w.number(UINT64_MAX);
  // Whole doubles go through real(), so that 36.0 and -0.0 come out as the shared writer puts
  // floating point numbers and not as integers.
  w.real(36.0);
  w.real(0.1);
  w.real(1e300);
  w.real(-0.0);
  w.boolean(true);
  w.null();
  w.end_array();
  w.key("d").begin_object();
  w.key("e").begin_array();
  w.text(tree["d"]["e"][0].get<std::string>());
  w.end_array();
  w.end_object();
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(), to_pretty(tree).value());

  PrettyWriter bad;
  // The byte 0xff can't occur in UTF-8. text() gives no sign of it here; the fault is kept until
  // finish(), so a caller must check that result.
  bad.text("\xff");
  EXPECT_FALSE(std::move(bad).finish());
}

// Texts are scanned in blocks and written in pieces: an escape or a stray byte anywhere, near a
// block's or a piece's edge included, comes out as the shared writer has it.
TEST(DirectWriter, EscapesAndChecksEveryPlaceOfALongText) {
  // Lengths just below, at and just above 8, 16, 32 and 4096 bytes, and one that runs past twice
  // 4096.
  const std::size_t lengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 4095, 4096, 4097, 8200};
  // The NUL is built by length because a plain literal would end before it and give an empty
  // string.
  const std::string specials[] = {"\n", "\"", "\\", std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9"};
  for (std::size_t length : lengths) {
    std::vector<std::size_t> places = {0, length / 2, length - 1};
    // Adds the places around byte 4096 that the text has: none for 33 bytes, 4090 to 4094 for 4095
    // bytes.
    for (std::size_t k = 4090; k < 4100 && k < length; ++k) places.push_back(k);
    for (std::size_t at : places)
      for (const std::string& special : specials) {
        std::string text(length, 'a');
        text.replace(at, 1, special);
        PrettyWriter w(16);
        w.text(text);
        // A lone string has nothing to indent, so the compact dump can serve as the reference.
        EXPECT_EQ(std::move(w).finish().value(), Json(text).dump()) << length << " " << at;
        std::string broken = text;
        broken.replace(at, 1, "\xff");
        PrettyWriter b(16);
        b.text(broken);
        EXPECT_FALSE(std::move(b).finish()) << length << " " << at;
      }
  }
}

}  // namespace
}  // namespace tumbleden::json
