/*
 * Each overload hands the value to one JSON reader and passes on its success or failure unchanged,
 * so no type is coerced here.
 */
#include "base/args.hpp"

namespace tumbleden {

Result<std::string> read_arg(const json::Json& value, ArgTag<std::string>) { return json::read_text(value); }
Result<bool> read_arg(const json::Json& value, ArgTag<bool>) { return json::read_bool(value); }
Result<double> read_arg(const json::Json& value, ArgTag<double>) { return json::read_f64(value); }
Result<std::uint32_t> read_arg(const json::Json& value, ArgTag<std::uint32_t>) { return json::read_u32(value); }
Result<std::uint64_t> read_arg(const json::Json& value, ArgTag<std::uint64_t>) { return json::read_u64(value); }
// A json::Json parameter takes the value as it stands, so this overload has no failure path.
Result<json::Json> read_arg(const json::Json& value, ArgTag<json::Json>) { return value; }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace tumbleden
