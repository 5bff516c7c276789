#include "quest/record_io.hpp"

#include <algorithm>

namespace tumbleden::game::io {

Result<double> read_finite(const Json& v) {
  Result<double> d = json::read_f64(v);
  if (d && !std::isfinite(*d)) return make_error(fmt::format("invalid value: {}, expected a finite f64", json::describe(v)));
  return d;
}

Result<std::optional<std::string>> read_optional_text(const Json& v) { return read_nullable<std::string>(v, json::read_text); }

Fields::Fields(const Json& v, std::span<const std::string_view> keys, std::string_view type, bool array_form)
    : value_(v), keys_(keys) {
  if (v.is_object()) return;
  if (array_form && v.is_array()) {
    if (v.size() > keys.size())
      error_ = fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), type, keys.size());
    return;
  }
  error_ = fmt::format("invalid type: {}, expected struct {}", json::describe(v), type);
}

const Json* Fields::find(std::string_view key) const {
  if (value_.is_object()) {
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  if (!value_.is_array()) return nullptr;
  auto k = std::find(keys_.begin(), keys_.end(), key);
  const auto index = static_cast<std::size_t>(k - keys_.begin());
  return index < value_.size() ? &value_[index] : nullptr;
}

Result<void> Fields::done() const {
  if (!error_.empty()) return make_error(error_);
  return {};
}

}  // namespace tumbleden::game::io
