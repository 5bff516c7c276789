#pragma once
// update.json (which version's news the user has seen) and the news decided at launch.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kept_record.hpp"

namespace tumbleden {

// {"seen": version text, empty when none; "reopen": the next launch follows an update restart}.
struct Book : KeptRecord {
  Book() : Book("", false) {}
  Book(std::string seen, bool reopen);

  std::string seen() const;
  bool reopen() const;
  void set_seen(std::string version);
  void set_reopen(bool on);
};

// An object {seen, reopen} or an array [seen, reopen], trailing values optional; other keys are ignored.
Result<Book> parse_update_file(std::string_view bytes);
// Hands the book to the saver.
void write_update_file(const std::filesystem::path& path, const Book& book);

// A semantic version: MAJOR.MINOR.PATCH[-pre.release][+build.meta].
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  bool operator==(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);
// Precedence: numbers, then pre-release (none ranks above any); build metadata plays no part.
std::weak_ordering semver_precedence(const SemVer& a, const SemVer& b);
// Precedence, then build metadata compared the same way, so "1.0.0+b" is above "1.0.0".
std::weak_ordering compare_semver(const SemVer& a, const SemVer& b);

struct UpdateNews {
  // The version whose news is to be shown: "" asks for the running version's own notes.
  std::optional<std::string> news;
  Book book;                     // seen as settled, reopen false
  bool save = false;             // the book on disk must be rewritten
  bool reopen_at_start = false;  // reopen as it was read
};

UpdateNews settle_update_news(const Book& book, std::string_view program_version, bool first_run);

// What the updater is doing, as the manager shows it.
struct UpdateState {
  enum class Kind { Idle, Checking, UpToDate, Downloading, Ready, Installing, Failed };
  Kind kind = Kind::Idle;
  std::string version;                  // Downloading, Ready, Installing
  std::optional<std::uint8_t> percent;  // Downloading; none while the size is unannounced
  std::optional<std::string> notes;     // Ready
  std::string error;                    // Failed: a sentence for the user
};

// {"state": "idle" | "checking" | "upToDate" | "downloading" | "ready" | "installing" | "failed", ...}
json::Json serialize_update_state(const UpdateState& state);

}  // namespace tumbleden
