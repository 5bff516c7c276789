/*
 * Keeps the record of which version's news was seen, parses and orders version numbers, settles at
 * launch what news to show, and turns the updater's state into JSON. A launch goes from
 * parse_update_file to settle_update_news, which compares the seen version with the running one
 * and returns a settled Book; when its save flag is set, that book is what write_update_file
 * should store. Broken input comes back as an error or nullopt.
 */
#include "updates/update.hpp"

#include <tuple>

#include <fmt/format.h>

#include "base/persist.hpp"

namespace tumbleden {
using json::Json;

namespace {

bool is_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// An empty identifier is refused, so "1.0.0-" and "1.0.0-a..b" fail: split hands over an empty
// piece for each.
bool is_identifier(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

// Takes digits without a leading zero, "0" itself excepted.
std::optional<std::uint64_t> core_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a final 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Gives one part more than there are separators, so empty text yields one empty part and "1..2"
// yields "1", "", "2". The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Numeric identifiers by value (of any length), below alphanumeric ones, which compare as ASCII.
std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, and equal lengths compare as text, so
    // no conversion can overflow: "007" becomes "7" and ranks below "12". The min covers all
    // zeros, where find_first_not_of returns npos and the whole text is dropped.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.compare(b) <=> 0;
}

// Identifier by identifier; a list that is a prefix of the other is lower.
std::weak_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

Book::Book(std::string seen, bool reopen) {
  fields["seen"] = std::move(seen);
  fields["reopen"] = reopen;
}

// A missing or wrongly typed field reads as empty here, and as false in reopen(), instead of
// throwing.
std::string Book::seen() const {
  auto it = fields.find("seen");
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void Book::set_seen(std::string version) { fields["seen"] = std::move(version); }
void Book::set_reopen(bool on) { fields["reopen"] = on; }

bool Book::reopen() const {
  auto it = fields.find("reopen");
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

Result<Book> parse_update_file(std::string_view bytes) {
  Result<Json> doc = json::parse_strict(bytes);
  if (!doc) return make_error(doc.error());
  // These point into doc; null means the value was absent, and the default Book's "" or false then
  // stays.
  const Json* seen = nullptr;
  const Json* reopen = nullptr;
  if (doc->is_object()) {
    if (auto it = doc->find("seen"); it != doc->end()) seen = &*it;
    if (auto it = doc->find("reopen"); it != doc->end()) reopen = &*it;
  } else if (doc->is_array()) {
    if (doc->size() > 2) return make_error(fmt::format("invalid length {}, expected at most 2 elements", doc->size()));
    if (doc->size() > 0) seen = &(*doc)[0];
    if (doc->size() > 1) reopen = &(*doc)[1];
  } else {
    return make_error(fmt::format("invalid type: {}, expected struct Book", json::describe(*doc)));
  }
  Book book;
  if (seen) {
    Result<std::string> s = json::read_text(*seen);
    if (!s) return make_error(s.error());
    book.fields["seen"] = std::move(s).value();
  }
  if (reopen) {
    Result<bool> r = json::read_bool(*reopen);
    if (!r) return make_error(r.error());
    book.fields["reopen"] = *r;
  }
  return book;
}

void write_update_file(const std::filesystem::path& path, const Book& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_update_file));
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata is cut off first because it may contain hyphens: "1.0.0+a-b" would otherwise be
  // taken for a pre-release. "1.2.3-rc-1.4+x" gives build "x", then pre "rc-1" and "4", then the
  // core 1.2.3.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier may not have a leading zero; a build identifier may, as
      // in "1.0.0+001".
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = core_number(core[0]), minor = core_number(core[1]), patch = core_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

std::weak_ordering semver_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // Must come before the list comparison, which would rank the empty list lowest and put 1.0.0
  // below 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  return compare_identifiers(a.pre, b.pre);
}

std::weak_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = semver_precedence(a, b); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

// With a seen version, news is that older version when the running one is higher: "1.2.0" seen and
// 1.3.0 running gives "1.2.0". The seen value is left as it was, so the same news comes up again
// until the book is changed elsewhere. With none seen, a first run silently records the running
// version, and a later run asks for the running version's notes.
UpdateNews settle_update_news(const Book& book, std::string_view program_version, bool first_run) {
  UpdateNews out;
  const std::string seen = book.seen();
  std::string new_seen = seen;
  if (!seen.empty()) {
    const std::optional<SemVer> old_version = parse_semver(seen);
    const std::optional<SemVer> running = parse_semver(program_version);
    // When either version cannot be parsed there is no news, and the seen text is kept.
    if (old_version && running && compare_semver(*old_version, *running) < 0) out.news = seen;
  } else if (first_run) {
    new_seen = std::string(program_version);
  } else {
    out.news = std::string();
  }
  out.reopen_at_start = book.reopen();
  // A set reopen flag forces a save, because the returned book clears it and the restart must be
  // honoured only once. This comparison has to precede the move of new_seen below.
  out.save = out.reopen_at_start || new_seen != seen;
  out.book = Book(std::move(new_seen), false);
  return out;
}

// Writes just the keys that belong to the current kind. An unknown percent or absent notes become
// null, so the key is still there and 0 percent stays distinct from unknown.
Json serialize_update_state(const UpdateState& state) {
  using Kind = UpdateState::Kind;
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json j = Json::object();
  switch (state.kind) {
    case Kind::Idle:
      j["state"] = "idle";
      break;
    case Kind::Checking:
      j["state"] = "checking";
      break;
    case Kind::UpToDate:
      j["state"] = "upToDate";
      break;
    case Kind::Downloading:
      j["state"] = "downloading";
      j["version"] = state.version;
      j["percent"] = state.percent ? Json(*state.percent) : Json(nullptr);
      break;
    case Kind::Ready:
      j["state"] = "ready";
      j["version"] = state.version;
      j["notes"] = text_or_null(state.notes);
      break;
    case Kind::Installing:
      j["state"] = "installing";
      j["version"] = state.version;
      break;
    case Kind::Failed:
      j["state"] = "failed";
      j["error"] = state.error;
      break;
  }
  return j;
}

}  // namespace tumbleden
