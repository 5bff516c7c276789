/*
 * Holds the two readers that need no template: one adds a finiteness check to number reading, the
 * other lets text be null.
 */
#include "quest/record_io.hpp"

namespace tumbleden::game::io {

Result<double> read_finite(Reader& r) {
  const json::Json v = r.scalar();
  Result<double> d = json::read_f64(v);
  if (d && !std::isfinite(*d)) return make_error(fmt::format("invalid value: {}, expected a finite f64", json::describe(v)));
  return d;
}

Result<std::optional<std::string>> read_optional_text(Reader& r) {
  return read_nullable<std::string>(r, json::stream::read_text);
}

}  // namespace tumbleden::game::io
