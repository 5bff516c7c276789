#pragma once
// The words the readers of the Quest tab's messages fail with, shared by the game action, the mine
// order and the battle report.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::game {

using DescribeValue = std::string (*)(const json::Json&);

// "invalid type: {description}, expected {expected}".
std::string invalid_type(std::string_view description, std::string_view expected);
// As describe_value, but any number is the word "number".
std::string describe_any_number(const json::Json& value);
// The place of name among names, or "unknown variant `{name}`, expected one of `a`, `b`, ...".
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names);
// A name given as a string, or as a map whose single key is the name and whose value is null.
Result<std::size_t> read_unit_variant(const json::Json& value, std::span<const std::string_view> names,
                                      DescribeValue describe);

}  // namespace tumbleden::game
