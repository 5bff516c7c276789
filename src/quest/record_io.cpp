#include "quest/record_io.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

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

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp, min;
    if ((c & 0xe0) == 0xc0) len = 2, cp = c & 0x1f, min = 0x80;
    else if ((c & 0xf0) == 0xe0) len = 3, cp = c & 0x0f, min = 0x800;
    else if ((c & 0xf8) == 0xf0) len = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

}  // namespace

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  new_line();
}

PrettyWriter& PrettyWriter::key(std::string_view k) {
  text(k);
  out_ += compact_ ? ":" : ": ";
  after_key_ = true;
  return *this;
}

void PrettyWriter::open(char c) {
  before_value();
  out_ += c;
  first_.push_back(true);
}

void PrettyWriter::close(char c) {
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty) new_line();
  out_ += c;
}

void PrettyWriter::text(std::string_view s) {
  before_value();
  if (!is_utf8(s)) bad_text_ = true;
  out_ += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          out_ += fmt::format("\\u{:04x}", c);
        } else {
          out_ += ch;
        }
    }
  }
  out_ += '"';
}

void PrettyWriter::real(double d) {
  if (!std::isfinite(d)) return null();
  // The shared writer's own shortest form, so both print a number alike.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

Result<std::string> PrettyWriter::finish() && {
  if (bad_text_) return make_error("text that is not UTF-8");
  return std::move(out_);
}

}  // namespace tumbleden::game::io
