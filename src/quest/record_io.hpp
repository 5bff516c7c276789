#pragma once
// Strict reading and ordered writing of the Quest's stored records, straight from and to the text. A
// record is read from an object (members by name, unknown keys skipped) or, where a record allows it,
// from an array of its values in key order; every value must have its exact type, and the record's
// fault is that of its first member in key order that fails, as if the members were read one by one
// in that order.
#include <array>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/result.hpp"

namespace tumbleden::game::io {

using json::Reader;
using json::PrettyWriter;

// A 64-bit float that is finite: money and amounts never take inf or NaN.
Result<double> read_finite(Reader& r);
// Text or null.
Result<std::optional<std::string>> read_optional_text(Reader& r);

// One of the names, as its index.
template <class E, std::size_t N>
Result<E> read_name(Reader& r, const std::array<std::string_view, N>& names, std::string_view what) {
  std::string s;
  if (!r.text(s)) return make_error(fmt::format("invalid type: {}, expected {}", json::describe(r.scalar()), what));
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return make_error(fmt::format("unknown variant `{}`, expected {}", s, what));
}

template <class T, class Read>
Result<std::vector<T>> read_list(Reader& r, Read&& read) {
  if (r.peek() != Reader::Kind::array)
    return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(r.scalar())));
  std::vector<T> out;
  r.begin_array();
  while (r.next_item()) {
    Result<T> e = read(r);
    if (!e) return make_error(e.error());
    out.push_back(std::move(e).value());
  }
  return out;
}

template <class T, std::size_t N, class Read>
Result<std::array<T, N>> read_fixed(Reader& r, Read&& read) {
  // The length is checked before any element.
  const Reader::Mark start = r.mark();
  const bool array = r.peek() == Reader::Kind::array;
  std::size_t size = 0;
  if (array)
    size = r.count_items();
  else
    r.skip();
  if (!array || size != N)
    return make_error(fmt::format("invalid length {}, expected an array of length {}", size, N));
  const Reader::Mark end = r.mark();
  r.reset(start);
  std::array<T, N> out{};
  r.begin_array();
  for (std::size_t i = 0; i < N && r.next_item(); ++i) {
    Result<T> e = read(r);
    if (!e) return make_error(e.error());
    out[i] = std::move(e).value();
  }
  r.reset(end);
  return out;
}

template <class T, class Read>
Result<std::map<std::string, T, std::less<>>> read_map(Reader& r, Read&& read) {
  if (r.peek() != Reader::Kind::object)
    return make_error(fmt::format("invalid type: {}, expected a map", json::describe(r.scalar())));
  std::map<std::string, T, std::less<>> out;
  r.begin_object();
  std::string_view key;
  while (r.next_key(key)) {
    Result<T> e = read(r);
    if (!e) return make_error(fmt::format("{}: {}", key, e.error()));
    out.emplace_hint(out.end(), key, std::move(e).value());
  }
  return out;
}

// Null or a value.
template <class T, class Read>
Result<std::optional<T>> read_nullable(Reader& r, Read&& read) {
  if (r.peek() == Reader::Kind::null) {
    r.skip();
    return std::optional<T>{};
  }
  Result<T> e = read(r);
  if (!e) return make_error(e.error());
  return std::optional<T>(std::move(e).value());
}

// The members of one record, as read_record hands them to the record's body: the body names every
// member in key order, each with `read` (absent: left as it is) or `require` (absent: a fault).
class Fields {
 public:
  template <class T, class Read>
  void read(std::string_view key, T& out, Read&& read) {
    member(key, out, read, false);
  }
  template <class T, class Read>
  void require(std::string_view key, T& out, Read&& read) {
    member(key, out, read, true);
  }

 private:
  template <class Body>
  friend Result<void> read_record(Reader& r, std::span<const std::string_view> keys, std::string_view type,
                                  bool array_form, Body&& body);

  explicit Fields(Reader& r) : reader_(r) {}

  template <class T, class Read>
  void member(std::string_view key, T& out, Read& read, bool required) {
    const std::size_t i = index_++;
    if (checking_) {
      if (required && !(seen_ >> i & 1)) note(i, fmt::format("missing field `{}`", key));
      return;
    }
    if (matched_ || key != key_) return;
    matched_ = true;
    seen_ |= std::uint64_t{1} << i;
    if (i > fault_index_) return;  // a fault of an earlier member is what the record says
    auto e = read(reader_);
    if (e) {
      out = std::move(e).value();
      consumed_ = true;
    } else {
      note(i, fmt::format("{}: {}", key, e.error()));
    }
  }
  void note(std::size_t index, std::string message) {
    if (index >= fault_index_) return;
    fault_index_ = index;
    fault_ = std::move(message);
  }

  Reader& reader_;
  std::string_view key_;
  std::size_t index_ = 0;
  bool checking_ = false;
  bool matched_ = false;
  bool consumed_ = false;
  std::uint64_t seen_ = 0;
  std::size_t fault_index_ = SIZE_MAX;
  std::string fault_;
};

// Reads one record: body(fields) runs once for each member met (with that member's key) and once more
// at the end to find the required members that were absent. keys: the record's keys in writer order;
// array_form: the values may come as an array.
template <class Body>
Result<void> read_record(Reader& r, std::span<const std::string_view> keys, std::string_view type,
                         bool array_form, Body&& body) {
  Fields f(r);
  // One member's value, read by the body or, when no member took it (or it failed), stepped over.
  const auto member = [&](std::string_view key) {
    const Reader::Mark at = r.mark();
    f.key_ = key;
    f.index_ = 0;
    f.matched_ = f.consumed_ = false;
    body(f);
    if (!f.consumed_) {
      r.reset(at);
      r.skip();
    }
  };
  const Reader::Kind kind = r.peek();
  if (kind == Reader::Kind::object) {
    r.begin_object();
    std::string_view key;
    while (r.next_key(key)) {
      member(key);
      if (!r.ok()) return make_error("invalid JSON");
    }
  } else if (kind == Reader::Kind::array && array_form) {
    // The length is checked before any value.
    const Reader::Mark start = r.mark();
    const std::size_t size = r.count_items();
    if (size > keys.size())
      return make_error(fmt::format("invalid length {}, expected struct {} with {} elements", size, type, keys.size()));
    const Reader::Mark end = r.mark();
    r.reset(start);
    r.begin_array();
    for (std::size_t i = 0; r.next_item(); ++i) {
      member(keys[i]);
      if (!r.ok()) return make_error("invalid JSON");
    }
    r.reset(end);
  } else {
    return make_error(fmt::format("invalid type: {}, expected struct {}", json::describe(r.scalar()), type));
  }
  f.checking_ = true;
  f.index_ = 0;
  body(f);
  if (f.fault_index_ != SIZE_MAX) return make_error(std::move(f.fault_));
  return {};
}

// A record read from a value already parsed (through its text).
template <class T, class Read>
Result<T> read_value(const json::Json& v, Read&& read) {
  Result<std::string> text = json::to_compact(v);
  if (!text) return make_error(text.error());
  Reader r(*text);
  return read(r);
}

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
