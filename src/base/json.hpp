#pragma once
// JSON reading and writing shared by every record.
//
// Readers of our own files and of page arguments go through parse_strict: one value, nothing but
// whitespace after it, no byte-order mark, no duplicate key in any object, numbers that overflow a
// double refused, nesting limited. Integer and floating numbers keep their kind in the result.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace tumbleden::json {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxDepth = 128;

// Where a reader tolerates a duplicate key inside one element of a top-level array (and then skips
// that element), the key and the element's index are reported here instead of failing the text.
struct DuplicateInElement {
  std::size_t index;
  std::string key;
};

// A path of member keys from the top-level object down through nested objects.
using KeyPath = std::vector<std::string>;

// One step from a value to a member of it: a key of an object or an index into an array.
struct PathStep {
  std::string key;
  std::size_t index = 0;
  bool is_key = false;
};
using ValuePath = std::vector<PathStep>;

struct ParseOptions {
  std::size_t max_depth = kMaxDepth;
  std::vector<DuplicateInElement>* duplicates_in_elements = nullptr;
  // Objects in which a repeated key is not refused: its later value replaces the earlier one.
  std::vector<KeyPath> repeats_replace_in;
  // For a key given twice in one object beyond those: whether its later value replaces the earlier
  // (true) or the text is refused (false). `object` is the way from the top to that object, array
  // indexes included, for records that are read only in part.
  std::function<bool(const ValuePath& object, std::string_view key)> repeat_allowed;
  // Members whose number is kept as a string of its text as written ("1.50" stays "1.50").
  std::vector<KeyPath> numbers_as_written;
  // Every number is kept as its text as written, held in a binary value so that no string can be
  // taken for one; such a tree is written back with to_pretty_sorted.
  bool every_number_as_text = false;
};

Result<Json> parse_strict(std::string_view text, const ParseOptions& options = {});

// Exactly one well-formed JSON value of any kind, at most max_depth levels deep, with nothing but
// whitespace after it. Builds nothing.
bool is_well_formed(std::string_view text, std::size_t max_depth = kMaxDepth);

// The state-file form: two-space indent, no final newline. Fails on text that is not UTF-8.
Result<std::string> to_pretty(const Json& value);
// The state-file form with the keys of every object in byte order (code-point order for UTF-8), and
// numbers kept as text (every_number_as_text) written as they were read. Fails on text that is not
// UTF-8.
Result<std::string> to_pretty_sorted(const Json& value);
// The event and snapshot form: no whitespace.
Result<std::string> to_compact(const Json& value);
// The value with every text (keys too) that is not UTF-8 repaired, each bad sequence as U+FFFD, so
// that it can always be written.
Json with_valid_text(const Json& value);

// "line {} column {}" just after the start of the value that the path leads to in the text (the end
// of the text when no value is there); for readers that place their errors after parse_strict.
std::string place_of(std::string_view text, const ValuePath& path);

// How a value is named in reader errors ("string \"abc\"", "integer `5`", "map", ...).
std::string describe(const Json& value);

// Converts a JSON number to a double; integers convert exactly or to the nearest double.
std::optional<double> as_double(const Json& value);

// One value read as a type, failing with the reader's own words ("invalid type: string \"5\",
// expected u32"). Integer types take integers as written, never floats.
Result<std::string> read_text(const Json& value);
Result<bool> read_bool(const Json& value);
Result<double> read_f64(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint16_t> read_u16(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::int32_t> read_i32(const Json& value);

// The variant that a message tagged by one field ("type" for actions) names, as an index into
// `variants`, or the reader's words: "missing field `type`", "unknown variant `x`, expected one of
// `a`, `b`". Other fields are the caller's to read.
Result<std::size_t> read_tag(const Json& value, std::string_view field, std::string_view type_name,
                             std::span<const std::string_view> variants);

}  // namespace tumbleden::json
