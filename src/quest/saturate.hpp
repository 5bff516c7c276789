#pragma once
// Arithmetic that cannot leave the ranges the save holds: money stays a finite double (a NaN or inf
// would make game.json unsaveable), counters stop at the ends of their widths. Only the draw counts,
// nextItem and rev wrap, by plain unsigned arithmetic where they change.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tumbleden::game {

inline constexpr double kMaxMoney = std::numeric_limits<double>::max();

// Any amount brought into the finite range: beyond it the largest finite value, NaN nothing.
constexpr double money(double x) {
  if (x != x) return 0;
  if (x > kMaxMoney) return kMaxMoney;
  if (x < -kMaxMoney) return -kMaxMoney;
  return x;
}
constexpr double add_money(double a, double b) { return money(a + b); }
constexpr double mul_money(double a, double b) { return money(a * b); }
// A cost that overflowed (inf or NaN) is never affordable.
inline bool can_afford(double gold, double cost) { return std::isfinite(cost) && cost <= gold; }

template <std::integral T>
constexpr T sat_add(T a, T b) {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return r;
}
template <std::integral T>
constexpr T sat_sub(T a, T b) {
  T r{};
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  return r;
}
template <std::integral T>
constexpr T sat_mul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r))
    return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  return r;
}

// base^n by square-and-multiply from the lowest exponent bit, as the pages compute it, so that both
// sides agree to the last bit. Fractional exponents use std::pow.
constexpr double pow_int(double base, std::uint64_t n) {
  double result = 1;
  for (double b = base; n != 0; n >>= 1) {
    if (n & 1) result *= b;
    if (n > 1) b *= b;
  }
  return result;
}

}  // namespace tumbleden::game
