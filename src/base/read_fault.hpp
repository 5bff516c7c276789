#pragma once
// What a strict record reader reports when a value is wrong: the message and the way to the value,
// innermost step first, so the caller can name its line and column with json::place_of.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::members {

struct Fail {
  std::string message;
  json::ValuePath path;
};
using Err = std::optional<Fail>;

inline Err fail(std::string message) { return Fail{std::move(message), {}}; }

inline Err under_key(Err e, std::string_view key) {
  if (e) e->path.push_back({std::string(key), 0, true});
  return e;
}

inline Err under_index(Err e, std::size_t index) {
  if (e) e->path.push_back({{}, index, false});
  return e;
}

// Moves a read value into its member, or turns the reader's error into a fault.
template <class R, class T>
Err store(Result<R> r, T& out) {
  if (!r) return fail(r.error());
  out = std::move(r).value();
  return std::nullopt;
}

}  // namespace tumbleden::members
