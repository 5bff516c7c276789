#pragma once
// Records whose full reader comes with their own subsystem are kept as the file's JSON object, so a
// load followed by a save never drops a field.
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {

struct KeptRecord {
  json::Json fields = json::Json::object();
};

// One JSON object (strictly read), named type_name in the error when it is another kind of value.
Result<json::Json> parse_kept_object(std::string_view bytes, std::string_view type_name);

template <class R>
Result<R> parse_kept_record(std::string_view bytes, std::string_view type_name) {
  Result<json::Json> j = parse_kept_object(bytes, type_name);
  if (!j) return make_error(j.error());
  R r;
  r.fields = std::move(j).value();
  return r;
}

}  // namespace tumbleden
