/*
 * Turns a JSON name into its index in a caller's list, with read_unit_variant unpacking the string
 * or one-key map, variant_index looking the name up and the caller's describe function wording the
 * wrong values.
 */
#include "quest/words.hpp"

#include <fmt/format.h>

#include "quest/action.hpp"

namespace tumbleden::game {

std::string invalid_type(std::string_view description, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", description, expected);
}

std::string describe_any_number(const json::Json& value) {
  return value.is_number() ? std::string("number") : describe_value(value);
}

Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  std::string expected;
  for (std::string_view n : names) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", n);
  return make_error(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

Result<std::size_t> read_unit_variant(const json::Json& value, std::span<const std::string_view> names,
                                      DescribeValue describe) {
  if (value.is_string()) return variant_index(value.get_ref<const std::string&>(), names);
  if (!value.is_object()) return make_error(invalid_type(describe(value), "string or map"));
  if (value.size() != 1) return make_error("invalid value: map, expected map with a single key");
  // Exactly one member is certain here, so begin() can be read.
  auto only = value.begin();
  // The name is looked up before its value is checked: {"x": 1} with an unknown x fails on the
  // name, not on the 1.
  Result<std::size_t> index = variant_index(only.key(), names);
  if (!index) return index;
  if (!only.value().is_null()) return make_error(invalid_type(describe(only.value()), "unit"));
  return index;
}

}  // namespace tumbleden::game
