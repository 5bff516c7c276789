#pragma once
// Reading one command argument: the value under a key of the call's JSON object, converted to the
// handler's parameter type. The reasons are the JSON reader's own words ("invalid type: string \"2\",
// expected f64"); the dispatcher wraps them into the text the page receives.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {

// Selects the reader of one type. A subsystem whose command takes a record or enumeration of its own
// declares beside that type
//     Result<Type> read_arg(const json::Json& value, ArgTag<Type>);
// and the dispatcher finds it through the type's namespace. Records that the owner prefers to read
// inside the handler are taken as json::Json.
template <class T>
struct ArgTag {};

Result<std::string> read_arg(const json::Json& value, ArgTag<std::string>);
Result<bool> read_arg(const json::Json& value, ArgTag<bool>);
Result<double> read_arg(const json::Json& value, ArgTag<double>);
Result<std::uint32_t> read_arg(const json::Json& value, ArgTag<std::uint32_t>);
Result<std::uint64_t> read_arg(const json::Json& value, ArgTag<std::uint64_t>);
Result<json::Json> read_arg(const json::Json& value, ArgTag<json::Json>);

template <class T>
Result<std::vector<T>> read_arg(const json::Json& value, ArgTag<std::vector<T>>) {
  if (!value.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(value)));
  std::vector<T> out;
  out.reserve(value.size());
  for (const json::Json& element : value) {
    Result<T> one = read_arg(element, ArgTag<T>{});
    if (!one) return make_error(one.error());
    out.push_back(std::move(one).value());
  }
  return out;
}

// "invalid args `{key}` for command `{command}`: {reason}", the page's text for an argument that
// cannot be read; also for owners that read a json::Json argument further and find it wrong.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace tumbleden
