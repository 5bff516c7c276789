/*
 * Parses bytes strictly and lets only a JSON object through; another kind gets an error naming
 * type_name, parse errors pass unchanged.
 */
#include "base/kept_record.hpp"

#include <fmt/format.h>

namespace tumbleden {

Result<json::Json> parse_kept_object(std::string_view bytes, std::string_view type_name) {
  Result<json::Json> j = json::parse_strict(bytes);
  if (!j) return j;
  if (!j->is_object())
    return make_error(fmt::format("invalid type: {}, expected struct {}", json::describe(*j), type_name));
  return j;
}

}  // namespace tumbleden
