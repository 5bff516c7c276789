#pragma once
// Strict reading and ordered writing of the Quest's stored records. A record is read from an object
// (members by name, unknown keys skipped) or, where a record allows it, from an array of its values in
// key order; every value must have its exact type, and the first fault fails the whole record.
#include <array>
#include <charconv>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::game::io {

using json::Json;

// A 64-bit float that is finite: money and amounts never take inf or NaN.
Result<double> read_finite(const Json& v);
// Text or null.
Result<std::optional<std::string>> read_optional_text(const Json& v);

// One of the names, as its index.
template <class E, std::size_t N>
Result<E> read_name(const Json& v, const std::array<std::string_view, N>& names, std::string_view what) {
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected {}", json::describe(v), what));
  const std::string& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return make_error(fmt::format("unknown variant `{}`, expected {}", s, what));
}

template <class T, class Read>
Result<std::vector<T>> read_list(const Json& v, Read&& read) {
  if (!v.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    Result<T> r = read(e);
    if (!r) return make_error(r.error());
    out.push_back(std::move(r).value());
  }
  return out;
}

template <class T, std::size_t N, class Read>
Result<std::array<T, N>> read_fixed(const Json& v, Read&& read) {
  if (!v.is_array() || v.size() != N)
    return make_error(fmt::format("invalid length {}, expected an array of length {}",
                                  v.is_array() ? v.size() : 0, N));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    Result<T> r = read(v[i]);
    if (!r) return make_error(r.error());
    out[i] = std::move(r).value();
  }
  return out;
}

template <class T, class Read>
Result<std::map<std::string, T, std::less<>>> read_map(const Json& v, Read&& read) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  std::map<std::string, T, std::less<>> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    Result<T> r = read(it.value());
    if (!r) return make_error(fmt::format("{}: {}", it.key(), r.error()));
    out.emplace(it.key(), std::move(r).value());
  }
  return out;
}

// Null or a value.
template <class T, class Read>
Result<std::optional<T>> read_nullable(const Json& v, Read&& read) {
  if (v.is_null()) return std::optional<T>{};
  Result<T> r = read(v);
  if (!r) return make_error(r.error());
  return std::optional<T>(std::move(r).value());
}

// The members of one record. Reads keep the first fault; done() reports it.
class Fields {
 public:
  // keys: the record's keys in writer order; array_form: the values may come as an array.
  Fields(const Json& v, std::span<const std::string_view> keys, std::string_view type, bool array_form = false);

  // The member, or nullptr when it is absent.
  const Json* find(std::string_view key) const;

  // Reads a present member into out; an absent one leaves out as it is.
  template <class T, class Read>
  void read(std::string_view key, T& out, Read&& read) {
    if (!error_.empty()) return;
    if (const Json* v = find(key)) take(key, out, read(*v));
  }
  // As read, but an absent member is a fault.
  template <class T, class Read>
  void require(std::string_view key, T& out, Read&& read) {
    if (!error_.empty()) return;
    if (const Json* v = find(key)) {
      take(key, out, read(*v));
    } else {
      error_ = fmt::format("missing field `{}`", key);
    }
  }

  Result<void> done() const;

 private:
  template <class T, class R>
  void take(std::string_view key, T& out, R&& r) {
    if (r) {
      out = std::move(r).value();
    } else {
      error_ = fmt::format("{}: {}", key, r.error());
    }
  }

  const Json& value_;
  std::span<const std::string_view> keys_;
  std::string error_;
};

// The state-file text written straight from the records, without building a JSON tree first: two-space
// indent, no final newline, numbers as the shared writer prints them (a whole double as 36.0), so the
// bytes equal json::to_pretty of the same record. Text that is not UTF-8 fails finish().
class PrettyWriter {
 public:
  // compact: the event form instead, with no whitespace at all.
  explicit PrettyWriter(std::size_t expected = 4096, bool compact = false) : compact_(compact) { out_.reserve(expected); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  PrettyWriter& key(std::string_view k);

  void text(std::string_view s);
  void optional_text(const std::optional<std::string>& s) { s ? text(*s) : null(); }
  void real(double d);
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void null() { raw("null"); }
  template <std::integral T>
  void number(T v) {
    static_assert(!std::same_as<T, bool>);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }

  Result<std::string> finish() &&;

 private:
  void before_value();
  void raw(std::string_view s) {
    before_value();
    out_ += s;
  }
  void open(char c);
  void close(char c);
  void indent() { out_.append(2 * first_.size(), ' '); }
  void new_line() {
    if (compact_) return;
    out_ += '\n';
    indent();
  }

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  bool bad_text_ = false;
  bool compact_ = false;
};

template <class T, class Write>
void write_list(PrettyWriter& w, const std::vector<T>& values, Write&& write) {
  w.begin_array();
  for (const T& v : values) write(w, v);
  w.end_array();
}

template <std::integral T>
void write_numbers(PrettyWriter& w, std::span<const T> values) {
  w.begin_array();
  for (T v : values) w.number(v);
  w.end_array();
}

inline void write_texts(PrettyWriter& w, const std::vector<std::string>& values) {
  w.begin_array();
  for (const std::string& v : values) w.text(v);
  w.end_array();
}

template <class T, class Write>
void write_map(PrettyWriter& w, const std::map<std::string, T, std::less<>>& values, Write&& write) {
  w.begin_object();
  for (const auto& [k, v] : values) write(w.key(k), v);
  w.end_object();
}

}  // namespace tumbleden::game::io
