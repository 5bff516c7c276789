/*
 * Derives display facts from the locale variables and measures how far a moment lies through the
 * local day, week, month, quarter and year. Detection picks one variable per category, splits it
 * into language and region and looks both up in the tables below. For the spans, spans_at breaks
 * the moment down into local time, spans_for picks the bounding dates, and make_span turns those
 * into instants with local_start before measuring between them. format_time_progress reuses the
 * same broken-down time for its details. The only state kept is the fact set that locale_facts
 * fills once.
 */
#include "base/spans.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/encoding.hpp"

namespace tumbleden {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year_month_day;

// Exact and case-sensitive, so codes must come through split_locale first. An empty code matches
// nothing as long as each array's stated size equals its entries: a larger size would pad it with
// empty views.
template <std::size_t N>
bool one_of(std::string_view code, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

constexpr std::array<std::string_view, 50> kCommaLanguages = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fo", "fr", "gl",
    "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lb", "lt", "lv", "mk", "mn", "nb", "nl", "nn",
    "no", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tk", "tr", "tt", "uk", "uz", "vi"};
// Consulted only for "es": es_MX takes a point, es_ES a comma.
constexpr std::array<std::string_view, 10> kSpanishPointRegions = {"MX", "US", "PR", "GT", "HN",
                                                                   "NI", "PA", "SV", "DO", "CU"};
constexpr std::array<std::string_view, 3> kNonMetricRegions = {"US", "LR", "MM"};
// Kept apart from the metric list because the two differ: BS is metric with Fahrenheit, LR is
// neither.
constexpr std::array<std::string_view, 6> kFahrenheitRegions = {"US", "BS", "BZ", "KY", "PR", "PW"};
// No region stands both here and in the Saturday list, so the order of the lookups doesn't matter.
// A region in neither, "MV" aside, starts on Monday.
constexpr std::array<std::string_view, 55> kSundayRegions = {
    "AG", "AS", "BD", "BR", "BS", "BT", "BW", "BZ", "CA", "CO", "DM", "DO", "ET", "GT", "GU", "HK", "HN", "ID", "IL",
    "IN", "JM", "JP", "KE", "KH", "KR", "LA", "MH", "MM", "MO", "MT", "MX", "MZ", "NI", "NP", "PA", "PE", "PH", "PK",
    "PR", "PT", "PY", "SA", "SG", "SV", "TH", "TT", "TW", "UM", "US", "VE", "VI", "WS", "YE", "ZA", "ZW"};
constexpr std::array<std::string_view, 15> kSaturdayRegions = {"AE", "AF", "BH", "DJ", "DZ", "EG", "IQ", "IR",
                                                               "JO", "KW", "LY", "OM", "QA", "SD", "SY"};

// Plain ranges rather than std::isalpha, which depends on the C locale and is undefined for
// negative char values.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first of the variables that is set to non-empty UTF-8 text.
std::optional<std::string> first_set(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::optional<std::string> value = env(name);
    // An empty or malformed value counts as unset, so LC_ALL="" with LANG=de_CH still yields
    // de_CH.
    if (value && !value->empty() && is_utf8(*value)) return value;
  }
  return std::nullopt;
}

// Either part may be empty or of any length; tag_of is what checks their form.
struct LanguageRegion {
  std::string language;  // lower case
  std::string region;    // upper case
};

// "de_CH.UTF-8" -> de, CH; "sr_RS@latin" -> sr, RS; "C.UTF-8" -> c, "".
LanguageRegion split_locale(const std::optional<std::string>& value) {
  // Two empty parts lead to the defaults: no tag, decimal point, metric, Celsius, Monday.
  if (!value) return {};
  std::string_view v = *value;
  // With neither mark present find_first_of gives npos, and substr then keeps the whole text.
  v = v.substr(0, v.find_first_of(".@"));
  const std::size_t underscore = v.find('_');
  LanguageRegion out{std::string(v.substr(0, underscore)),
                     underscore == std::string_view::npos ? std::string() : std::string(v.substr(underscore + 1))};
  for (char& c : out.language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (char& c : out.region) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The exceptions come after the language table: de_DE gives a comma, de_CH and de_LI a point.
// Languages not in the table, "en", "c" and the empty one among them, give a point.
char decimal_of(const LanguageRegion& n) {
  if (!one_of(n.language, kCommaLanguages)) return '.';
  if (n.language == "es" && one_of(n.region, kSpanishPointRegions)) return '.';
  if ((n.language == "de" || n.language == "fr" || n.language == "it") && (n.region == "CH" || n.region == "LI")) {
    return '.';
  }
  return ',';
}

// The language must be two or three letters, else there is no tag: "c" and "posix" give an empty
// one. A region of another form is left off, so es_419 becomes "es".
std::string tag_of(const LanguageRegion& n) {
  const bool language_ok = (n.language.size() == 2 || n.language.size() == 3) &&
                           std::all_of(n.language.begin(), n.language.end(), is_ascii_letter);
  if (!language_ok) return {};
  if (n.region.size() == 2 && is_ascii_letter(n.region[0]) && is_ascii_letter(n.region[1])) {
    return n.language + "-" + n.region;
  }
  return n.language;
}

Weekday first_weekday_of(std::string_view region) {
  if (one_of(region, kSundayRegions)) return Weekday::Sunday;
  if (one_of(region, kSaturdayRegions)) return Weekday::Saturday;
  if (region == "MV") return Weekday::Friday;
  return Weekday::Monday;
}

// Floors instead of truncating, so half a second before the epoch becomes -1 and not 0.
std::time_t to_time_t(system_clock::time_point t) {
  return static_cast<std::time_t>(std::chrono::floor<seconds>(t).time_since_epoch().count());
}

system_clock::time_point from_time_t(std::time_t t) { return system_clock::time_point(seconds(t)); }

// The earliest instant whose local clock reads 00:00:00 on the date; failing that 01:00:00; failing
// that 00:00:00 UTC. mktime guesses in a gap, so every offset in force near the date is tried and
// the candidates are checked by converting them back.
std::time_t local_start(sys_days date) {
  // Midnight UTC is the base of the search; local midnight lies one UTC offset away from it.
  const std::time_t midnight_utc = to_time_t(date);
  const year_month_day ymd{date};

  std::vector<long> offsets;
  // UTC offsets stay within about -12 to +14 hours, so this window holds local midnight and the
  // hours around it, on both sides of a clock change.
  for (int hour = -26; hour <= 26; ++hour) {
    const std::time_t t = midnight_utc + hour * 3600;
    std::tm tm{};
    if (localtime_r(&t, &tm) && std::find(offsets.begin(), offsets.end(), tm.tm_gmtoff) == offsets.end()) {
      offsets.push_back(tm.tm_gmtoff);
    }
  }

  // Hour 1 is tried only when no candidate reads midnight, as in zones whose clocks jump from
  // 00:00 to 01:00.
  for (int hour : {0, 1}) {
    std::optional<std::time_t> earliest;
    for (long offset : offsets) {
      // An offset of +7200 puts local midnight at 22:00 UTC on the evening before.
      const std::time_t t = midnight_utc + hour * 3600 - offset;
      std::tm tm{};
      if (!localtime_r(&t, &tm)) continue;
      // A candidate built from an offset that isn't in force at that instant converts back to
      // another hour and drops out here.
      const bool matches = tm.tm_year + 1900 == static_cast<int>(ymd.year()) &&
                           tm.tm_mon + 1 == static_cast<int>(static_cast<unsigned>(ymd.month())) &&
                           tm.tm_mday == static_cast<int>(static_cast<unsigned>(ymd.day())) && tm.tm_hour == hour &&
                           tm.tm_min == 0 && tm.tm_sec == 0;
      // When clocks go back across midnight, 00:00 comes twice; the earlier one starts the day.
      if (matches && (!earliest || t < *earliest)) earliest = t;
    }
    if (earliest) return *earliest;
  }
  // Reached when the zone skips the whole date or the conversions fail.
  return midnight_utc;
}

// `end` is the first day after the span. Both bounds become real instants, so a day with a clock
// change is measured as the 23 or 25 hours it lasts.
CalendarSpan make_span(SpanKind kind, sys_days first, sys_days end, system_clock::time_point now,
                       std::uint32_t position, std::uint32_t count) {
  const system_clock::time_point start = from_time_t(local_start(first));
  const system_clock::time_point stop = from_time_t(local_start(end));
  const auto ms = [](system_clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
  const std::int64_t total = ms(stop - start);
  const std::int64_t elapsed = ms(now - start);
  const std::int64_t remaining = ms(stop - now);

  CalendarSpan span;
  span.kind = kind;
  span.position = position;
  span.count = count;
  // A total under 2 is replaced by 1 to avoid dividing by zero. In a 25-hour day, 12.5 hours
  // elapsed give 0.5.
  span.fraction = std::clamp(static_cast<double>(elapsed) / static_cast<double>(total < 2 ? 1 : total), 0.0, 1.0);
  // Past the end this would be negative and wrap in the unsigned field, so it stops at 0.
  span.remaining_ms = remaining > 0 ? static_cast<std::uint64_t>(remaining) : 0;
  return span;
}

// Needs from <= to, since a negative count would wrap.
std::uint32_t days_between(sys_days from, sys_days to) { return static_cast<std::uint32_t>((to - from).count()); }

// `local` is `now` broken down in the process time zone.
std::array<CalendarSpan, 5> spans_for(system_clock::time_point now, const std::tm& local, Weekday first_weekday) {
  using namespace std::chrono;
  const year y{local.tm_year + 1900};
  const month m{static_cast<unsigned>(local.tm_mon + 1)};
  const sys_days today{y / m / day{static_cast<unsigned>(local.tm_mday)}};

  const int weekday_index = (local.tm_wday + 6) % 7;  // tm counts from Sunday
  // Days since the week began; the added 7 keeps the remainder from going negative. Wednesday (2)
  // in a week from Sunday (6) gives (2 - 6 + 7) % 7 = 3, so the week began three days ago and
  // today is its day 4.
  const int k = (weekday_index - static_cast<int>(first_weekday) + 7) % 7;
  const sys_days week_first = today - days{k};

  const sys_days month_first{y / m / 1};
  // Adding months to a calendar date keeps the day number, and day 1 exists in each month.
  // December moves on to January of the next year.
  const sys_days month_end{year_month_day{month_first} + months{1}};

  // Zero-based quarter: August gives (8 - 1) / 3 = 2, whose first month is 3 * 2 + 1 = 7.
  const unsigned q = (static_cast<unsigned>(m) - 1) / 3;
  const sys_days quarter_first{y / month{3 * q + 1} / 1};
  const sys_days quarter_end{year_month_day{quarter_first} + months{3}};

  const sys_days year_first{y / January / 1};
  const sys_days year_end{(y + years{1}) / January / 1};

  // The order follows the SpanKind values, as the fallback in spans_at assumes. The day's position
  // is the clock hour out of 24, even on a day with a clock change; its fraction uses the real
  // length.
  return {
      make_span(SpanKind::Day, today, today + days{1}, now, static_cast<std::uint32_t>(local.tm_hour + 1), 24),
      make_span(SpanKind::Week, week_first, week_first + days{7}, now, static_cast<std::uint32_t>(k + 1), 7),
      make_span(SpanKind::Month, month_first, month_end, now, static_cast<std::uint32_t>(local.tm_mday),
                days_between(month_first, month_end)),
      make_span(SpanKind::Quarter, quarter_first, quarter_end, now, days_between(quarter_first, today) + 1,
                days_between(quarter_first, quarter_end)),
      make_span(SpanKind::Year, year_first, year_end, now, static_cast<std::uint32_t>(local.tm_yday + 1),
                days_between(year_first, year_end)),
  };
}

// Also hands back `now` broken down in the process time zone.
std::array<CalendarSpan, 5> spans_at(system_clock::time_point now, Weekday first_weekday, std::tm& local) {
  // localtime_r need not read TZ itself, and the conversions in local_start depend on the zone set
  // here.
  tzset();
  const std::time_t t = to_time_t(now);
  if (!localtime_r(&t, &local)) {  // a year beyond what tm can hold
    local = std::tm{};
    std::array<CalendarSpan, 5> out{};
    // The kinds are still set, so callers get five distinct spans with zero progress.
    for (std::size_t i = 0; i < out.size(); ++i) out[i].kind = static_cast<SpanKind>(i);
    return out;
  }
  return spans_for(now, local, first_weekday);
}

// Indexed by SpanKind, so the order must match the enum.
constexpr std::array<std::string_view, 5> kSpanNames = {"Day", "Week", "Month", "Quarter", "Year"};
// Indexed like tm_wday.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

}  // namespace

// Each category is looked up separately: LANG=en_US.UTF-8 with LC_TIME=de_DE.UTF-8 starts weeks on
// Monday but keeps the en-US tag and Fahrenheit. LC_ALL overrides all three.
LocaleFacts detect_locale(const EnvLookup& env) {
  const LanguageRegion numeric = split_locale(first_set(env, {"LC_ALL", "LC_NUMERIC", "LANG"}));
  const LanguageRegion measurement = split_locale(first_set(env, {"LC_ALL", "LC_MEASUREMENT", "LANG"}));
  const LanguageRegion time = split_locale(first_set(env, {"LC_ALL", "LC_TIME", "LANG"}));

  LocaleFacts facts;
  // Tag and decimal come from the same variable, so the two agree.
  facts.tag = tag_of(numeric);
  facts.decimal = decimal_of(numeric);
  facts.metric = !one_of(measurement.region, kNonMetricRegions);
  facts.fahrenheit = one_of(measurement.region, kFahrenheitRegions);
  facts.first_weekday = first_weekday_of(time.region);
  return facts;
}

LocaleFacts detect_locale() {
  return detect_locale([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view doesn't promise. The value is copied
    // because a later change to the environment may invalidate the pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

const LocaleFacts& locale_facts() {
  static std::once_flag once;
  static LocaleFacts facts;
  // Threads that arrive during detection wait for it, so none sees half-filled facts.
  std::call_once(once, [] { facts = detect_locale(); });
  return facts;
}

Weekday first_weekday_of(WeekStart start, const LocaleFacts& locale) {
  switch (start) {
    case WeekStart::Monday:
      return Weekday::Monday;
    case WeekStart::Sunday:
      return Weekday::Sunday;
    case WeekStart::Saturday:
      return Weekday::Saturday;
    case WeekStart::System:
      break;
  }
  // System ends up here, and so would a value outside the enum.
  return locale.first_weekday;
}

json::Json write_locale(const LocaleFacts& facts) {
  json::Json out = json::Json::object();
  out["tag"] = facts.tag;
  out["metric"] = facts.metric;
  out["fahrenheit"] = facts.fahrenheit;
  // Counted from Monday = 0, unlike tm_wday, which has Sunday at 0.
  out["firstWeekday"] = static_cast<int>(facts.first_weekday);
  return out;
}

std::array<CalendarSpan, 5> calendar_spans_at(system_clock::time_point now, Weekday first_weekday) {
  std::tm local{};
  return spans_at(now, first_weekday, local);
}

std::string format_period_progress(SpanKind kind, double fraction) {
  // Rounds down, so 100 appears only at the end. The small addend makes up for binary fractions:
  // 0.29 * 100 comes out just under 29 and would otherwise read 28.
  const double percent = std::floor(fraction * 100 + 0.000000001);
  const int whole = percent >= 100 ? 100 : percent > 0 ? static_cast<int>(percent) : 0;  // NaN reads 0
  return fmt::format("{} {}%", kSpanNames[static_cast<std::size_t>(kind)], whole);
}

std::array<TimeProgressLine, 5> format_time_progress(WeekStart week_start) {
  const Weekday first_weekday = first_weekday_of(week_start, locale_facts());

  std::tm local{};
  // Spans and `local` come from one clock reading, so the weekday and quarter named below match
  // the spans even if midnight passes meanwhile.
  const std::array<CalendarSpan, 5> spans = spans_at(clock().wall(), first_weekday, local);

  std::array<TimeProgressLine, 5> lines;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const CalendarSpan& s = spans[i];
    std::string detail;
    switch (s.kind) {
      case SpanKind::Day: {
        const std::uint64_t minutes = (s.remaining_ms + 59999) / 60000;  // a started minute counts
        // 3540000 ms is 59 minutes. Anything above rounds up to at least 60 minutes and reads "1h
        // 0m left"; exactly 59 minutes reads "59m left".
        detail = s.remaining_ms > 3540000 ? fmt::format("{}h {}m left", minutes / 60, minutes % 60)
                                          : fmt::format("{}m left", minutes);
        break;
      }
      case SpanKind::Week:
        detail = kWeekdayNames[static_cast<std::size_t>(local.tm_wday % 7)];
        break;
      case SpanKind::Quarter:
        detail = fmt::format("Q{}, day {} of {}", local.tm_mon / 3 + 1, s.position, s.count);
        break;
      case SpanKind::Month:
      case SpanKind::Year:
        detail = fmt::format("day {} of {}", s.position, s.count);
        break;
    }
    lines[i] = {s.kind, format_period_progress(s.kind, s.fraction) + " \u00b7 " + detail};
  }
  return lines;
}

}  // namespace tumbleden
