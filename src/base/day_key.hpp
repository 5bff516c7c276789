#pragma once
// Day keys: a calendar date written "YYYY-MM-DD". One strict reader for every key from a file or a
// page, so no date is ever spelled two ways.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tumbleden {

// "YYYY-MM-DD" naming a real calendar date; anything else is nothing.
std::optional<std::chrono::year_month_day> parse_day_key(std::string_view key);
// The year zero-padded to four digits, month and day to two.
std::string format_day_key(std::chrono::year_month_day date);

// The later of two day keys. An unreadable second counts as 1970-01-01; an unreadable first is ignored,
// so a stored day that is passed first keeps today from going back when the clock does.
std::chrono::year_month_day later_day(std::string_view first, std::string_view second);

}  // namespace tumbleden
