// The strict reader against the well-formedness check and against our own writer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

using namespace tumbleden;

namespace {

// The tree as the direct writer writes it, which must give the shared writer's bytes.
void write_tree(json::PrettyWriter& w, const json::Json& v) {
  switch (v.type()) {
    case json::Json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) write_tree(w.key(it.key()), it.value());
      w.end_object();
      return;
    case json::Json::value_t::array:
      w.begin_array();
      for (const json::Json& e : v) write_tree(w, e);
      w.end_array();
      return;
    case json::Json::value_t::string:
      return w.text(v.get_ref<const std::string&>());
    case json::Json::value_t::boolean:
      return w.boolean(v.get<bool>());
    case json::Json::value_t::number_integer:
      return w.number(v.get<std::int64_t>());
    case json::Json::value_t::number_unsigned:
      return w.number(v.get<std::uint64_t>());
    case json::Json::value_t::number_float:
      return w.real(v.get<double>());
    default:
      return w.null();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  bool well_formed = json::is_well_formed(text);
  Result<json::Json> strict = json::parse_strict(text);

  // The streaming reader takes exactly the texts the strict reader takes.
  json::Reader reader(text);
  reader.skip();
  if (reader.finish() != strict.ok()) __builtin_trap();

  if (!strict) {
    // The check builds nothing and allows repeated keys; that is the only thing the two may disagree on.
    if (well_formed && strict.error().find("duplicate field") == std::string::npos) __builtin_trap();
    return 0;
  }
  if (!well_formed) __builtin_trap();

  // Tolerating repeated keys in array elements changes nothing when there are none.
  std::vector<json::DuplicateInElement> dups;
  Result<json::Json> lenient = json::parse_strict(text, {json::kMaxDepth, &dups});
  if (!lenient || !dups.empty() || *lenient != *strict) __builtin_trap();

  // What we write must read back as the same value: state files are saved in this form.
  Result<std::string> pretty = json::to_pretty(*strict);
  if (!pretty) __builtin_trap();
  Result<json::Json> again = json::parse_strict(*pretty);
  if (!again || *again != *strict) __builtin_trap();
  if (!json::is_well_formed(*pretty)) __builtin_trap();
  json::PrettyWriter direct;
  write_tree(direct, *strict);
  Result<std::string> direct_text = std::move(direct).finish();
  if (!direct_text || *direct_text != *pretty) __builtin_trap();
  return 0;
}
