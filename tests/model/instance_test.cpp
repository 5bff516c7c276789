// The pet instance record: its writer, and the reader of instances.json.
#include "model/instance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tumbleden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;

// y holds no value and comes out as null, not as a missing key, and the whole number 12.0 keeps
// its decimal. Comparing the dumped text, not parsed values, is what pins the key order.
TEST(InstanceRecord, WritesSevenKeysInOrder) {
  Instance i{"0a1b2c3d", "l_cat", 1.5, 12.0, std::nullopt, true, Lane::Notch};
  EXPECT_EQ(write_instance_json(i).dump(),
            R"({"id":"0a1b2c3d","petKey":"l_cat","scale":1.5,"x":12.0,"y":null,"stay":true,"lane":"notch"})");
}

TEST(InstanceRecord, ReaderIsLenientPerElementAndStrictOnTheWhole) {
  struct Case {
    const char* element;
    const char* warning;  // empty when the element reads
  };
  // Whole numbers read as floats, a null x means no position, and an unknown key such as extra is
  // ignored. lane is stricter: it may be missing, but a null lane rejects the element.
  const Case cases[] = {
      {R"({"id":"a","petKey":"l_a","scale":2,"x":1.5,"y":-3,"stay":true,"lane":"top"})", ""},
      {R"({"id":"a","petKey":"l_a","scale":1,"stay":false})", ""},  // no lane, no position
      {R"({"id":"a","petKey":"l_a","scale":1,"x":null,"stay":false,"extra":[1]})", ""},
      {R"({"id":"a","petKey":"l_a","scale":1,"stay":false,"lane":"side"})",
       "unknown variant `side`, expected one of `bottom`, `top`, `notch`"},
      {R"({"id":"a","petKey":"l_a","scale":1,"stay":false,"lane":null})", "invalid type: null, expected enum Lane"},
      {R"({"id":"a","petKey":"l_a","stay":false})", "missing field `scale`"},
      {R"({"id":"a","petKey":"l_a","scale":"big","stay":false})", "invalid type: string \"big\", expected f64"},
      {R"({"id":"a","petKey":"l_a","scale":1,"stay":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"id":7,"petKey":"l_a","scale":1,"stay":false})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"a","id":"b","petKey":"l_a","scale":1,"stay":false})", "duplicate field `id`"},
      {R"(5)", "invalid type: integer `5`, expected struct Instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // Captured afresh per case, so the exact match below sees this element's warning alone.
    LogCapture logs;
    std::string file = std::string("[") + c.element + "]";
    auto list = parse_instances_file(file);
    ASSERT_TRUE(list.ok());
    bool reads = std::string_view(c.warning).empty();
    EXPECT_EQ(list->size(), reads ? 1u : 0u);
    // The two functions part here: a bad element leaves parse_instances_file() with an ok but
    // empty list, while is_valid_instances_json() turns the whole file down.
    EXPECT_EQ(is_valid_instances_json(file), reads);
    if (reads) {
      EXPECT_THAT(logs.lines(), IsEmpty());
    } else {
      EXPECT_THAT(logs.lines(), ElementsAre(std::string("WARN skipping a pet on the desktop: ") + c.warning));
    }
  }
  auto list = parse_instances_file(R"([{"id":"a","petKey":"l_a","scale":1,"stay":false}])");
  EXPECT_EQ(list->at(0).lane, Lane::Bottom);
  EXPECT_FALSE(list->at(0).x.has_value());
  // These fail as a whole: an object instead of an array, empty text, an unclosed bracket, text
  // after the array, and null.
  for (const char* bad : {R"({"id":"a"})", "", "[", "[] x", "null"})
    EXPECT_FALSE(parse_instances_file(bad).ok()) << bad;
}

}  // namespace
}  // namespace tumbleden
