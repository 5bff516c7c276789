// Walking legs as pages send them: the leg's and the state's readers.
#include "pets/walk.hpp"

#include <gtest/gtest.h>

namespace tumbleden::pets {
namespace {

using json::Json;

// Builds a fresh, complete leg on each call, so a test can change its copy without touching
// another case. The `extra` key is one the reader must pass over.
Json leg() {
  return Json::parse(R"({"id": 3, "state": {"ax": 10, "speed": 0, "stride": 0.5, "frame": 2, "frameTime": 16.6,
    "loops": 1, "modeTime": 0}, "target": 400, "dir": 1, "top": 90, "frames": 8, "animated": false,
    "perFrame": 6, "delays": [100, 120], "rowMs": 110, "left": 0, "right": 1920, "extLeft": -20, "extRight": 20,
    "halfW": 48, "y": 900, "extra": "ignored"})");
}

TEST(WalkLegs, ReadEveryFieldAndTheStateAsAnObjectOrSevenValues) {
  Result<WalkLeg> l = read_arg(leg(), ArgTag<WalkLeg>{});
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(l->id, 3u);
  EXPECT_EQ(l->state.frame, 2u);
  EXPECT_DOUBLE_EQ(l->state.frame_time, 16.6);
  // The delays are written as whole numbers in the JSON, yet they read as doubles: an f64 field
  // takes integers too.
  EXPECT_EQ(l->delays, (std::vector<double>{100, 120}));
  EXPECT_EQ(std::tuple(l->row_ms, l->ext_left, l->half_w, l->y), std::tuple(110.0, -20.0, 48.0, 900.0));

  // The seven values stand in the order of the object form, so `loops` is the sixth, 1. Taking
  // `delays` away in the same step shows that it may be absent, unlike `halfW` below.
  Json as_array = leg();
  as_array["state"] = Json::parse("[10, 0, 0.5, 2, 16.6, 1, 0]");
  as_array.erase("delays");
  l = read_arg(as_array, ArgTag<WalkLeg>{});
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(l->state.loops, 1u);
  EXPECT_FALSE(l->delays);
}

TEST(WalkLegs, RefuseWhatIsMissingOrOfAnotherKindInTheReadersWords) {
  struct Case {
    const char* path;  // the field changed
    Json value;        // null with remove set: the field is taken away
    bool remove;
    const char* error;
  };
  // The bounds are tried one step outside the range: u32 ends at 4294967295, so 4294967296 is
  // refused by value, while 8.5 is refused by type. A state array must hold exactly seven values,
  // so both 3 and 8 fail.
  const Case cases[] = {
      {"halfW", nullptr, true, "missing field `halfW`"},
      {"id", -1, false, "invalid value: integer `-1`, expected u32"},
      {"id", 4294967296, false, "invalid value: integer `4294967296`, expected u32"},
      {"frames", 8.5, false, "invalid type: floating point `8.5`, expected u32"},
      {"animated", "yes", false, "invalid type: string \"yes\", expected a boolean"},
      {"target", "400", false, "invalid type: string \"400\", expected f64"},
      {"delays", Json::parse(R"([100, "x"])"), false, "invalid type: string \"x\", expected f64"},
      {"delays", 5, false, "invalid type: integer `5`, expected a sequence"},
      {"state", Json::parse("[1, 2, 3]"), false, "invalid length 3, expected struct WalkState with 7 elements"},
      {"state", Json::parse("[1, 2, 3, 4, 5, 6, 7, 8]"), false,
       "invalid length 8, expected struct WalkState with 7 elements"},
      {"state", Json::parse(R"({"ax": 1})"), false, "missing field `speed`"},
      {"state", "fast", false, "invalid type: string \"fast\", expected struct WalkState"},
  };
  for (const Case& c : cases) {
    // Starting from a valid leg leaves one fault per case, so the error can come only from the
    // changed field.
    Json l = leg();
    if (c.remove)
      l.erase(c.path);
    else
      l[c.path] = c.value;
    Result<WalkLeg> r = read_arg(l, ArgTag<WalkLeg>{});
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // Only the state may come as an array; the leg itself must be an object.
  EXPECT_EQ(read_arg(Json::array(), ArgTag<WalkLeg>{}).error(), "invalid type: sequence, expected struct WalkLeg");
}

}  // namespace
}  // namespace tumbleden::pets
