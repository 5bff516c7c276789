#pragma once
// A value or an error: an error text by default, or an error type of the caller's (a subsystem with
// errors of several kinds). GCC 12 and clang 14 together give us no std::expected.
#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tumbleden {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) requires std::same_as<E, std::string> : v_(std::in_place_index<1>, std::move(e.text)) {}
  Result(E e) requires(!std::same_as<E, std::string>) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Error e) requires std::same_as<E, std::string> : err_(std::move(e.text)) {}
  Result(E e) requires(!std::same_as<E, std::string>) : err_(std::move(e)) {}
  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *err_; }

 private:
  std::optional<E> err_;
};

}  // namespace tumbleden
