/*
 * Turns day keys into calendar dates and back, and picks the later of two. Parsing checks the
 * shape first, then the digits, then the calendar; later_day relies on that parser for both of its
 * inputs.
 */
#include "base/day_key.hpp"

#include <fmt/format.h>

namespace tumbleden {

using namespace std::chrono;

std::optional<year_month_day> parse_day_key(std::string_view key) {
  // The length test comes first, which makes every fixed index below valid.
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t len) -> std::optional<int> {
    int n = 0;
    for (std::size_t i = from; i < from + len; ++i) {
      if (key[i] < '0' || key[i] > '9') return std::nullopt;
      n = n * 10 + (key[i] - '0');
    }
    return n;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  // "2023-02-29" passes the digit tests and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string format_day_key(year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

year_month_day later_day(std::string_view first, std::string_view second) {
  const year_month_day other = parse_day_key(second).value_or(year_month_day{year{1970}, January, day{1}});
  const std::optional<year_month_day> stored = parse_day_key(first);
  if (!stored) return other;
  // Both converted to day counts for the comparison. With neither key readable the answer is
  // 1970-01-01.
  return sys_days{*stored} > sys_days{other} ? *stored : other;
}

}  // namespace tumbleden
