#pragma once
// The updater's checks on what the update host sends: the release document, read strictly, and the
// package's detached signature in minisign's format, verified with libsodium before any byte is kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "updates/update.hpp"

namespace tumbleden {

// An error of the updater, by the kind that decides what the user is told.
struct UpdaterError {
  enum class Kind { Io, Network, NoTarget, Signature, Permission, Other };
  Kind kind = Kind::Other;
  std::string text;
  std::vector<std::string> causes;  // underlying causes, outermost first (for the log)
};
UpdaterError updater_error(UpdaterError::Kind kind, std::string text);

// The release document is refused above this size.
inline constexpr std::size_t kReleaseDocLimit = 1024 * 1024;

// An Ed25519 public key with the 8-byte id that signatures name.
struct UpdaterKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// A public key file: an "untrusted comment:" line, then base64 of "Ed", the key id and the key.
Result<UpdaterKey, UpdaterError> parse_updater_key(std::string_view file_text);
// The same from base64 of the whole file, as the build setting holds it.
Result<UpdaterKey, UpdaterError> decode_updater_key(std::string_view base64_file);
// The build's key, or the test hooks' when they replace it.
Result<UpdaterKey, UpdaterError> app_updater_key();

// Checks a .minisig text over the package's bytes: the algorithm ("Ed" over the bytes, "ED" over
// their BLAKE2b-512), the key id, the signature, the global signature over signature and trusted
// comment, and that the trusted comment names exactly this version as "version:<V>".
Result<void, UpdaterError> verify_update_signature(const UpdaterKey& key, std::string_view bytes,
                                                   std::string_view minisig, std::string_view version);

// A release the host offers for this machine.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // https
  std::string signature;  // the .minisig text
};

// The platform keys tried in order: "linux-<machine>-<type>" when the type is known, then
// "linux-<machine>".
std::vector<std::string> platform_keys(std::string_view machine, std::optional<std::string_view> type);

// The release document: {"version", "notes": text | null, "platforms": {key: {"url", "signature"}}}.
// None when its version is not above the running one.
Result<std::optional<Release>, UpdaterError> read_release_doc(std::string_view bytes, const SemVer& running,
                                                              const std::vector<std::string>& platforms);

// A package is refused above this size, an announced one before any byte is read.
inline constexpr std::size_t kPackageLimit = std::size_t{512} * 1024 * 1024;

// The client settings of every request of a check: connect 30 s, 1 B/s for 120 s at least, no
// overall limit (a long download is not cut off while data comes), at most 10 redirects, https only.
HttpClientConfig updater_http_config(HttpClientConfig base);
HttpRequest updater_request(std::string url, std::size_t max_bytes);

// Fetches and reads the release document at the feed address.
Result<std::optional<Release>, UpdaterError> check_for_release(HttpClient& client, const std::string& feed,
                                                               const SemVer& running,
                                                               const std::vector<std::string>& platforms);

// Downloads the package and gives its bytes only once the signature verified them for the
// release's version. on_chunk hears each chunk's length and the announced total; on_finish is called
// once every byte has arrived, before the check.
Result<std::string, UpdaterError> download_release(
    HttpClient& client, const Release& release, const UpdaterKey& key,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_finish);

// The category of an error: "io", "network", "no_target", "signature", "permission" or "other".
std::string update_error_reason(const UpdaterError& error);
// The sentence for the user; logs the error with its causes as "update: {}".
std::string describe_update_error(const UpdaterError& error);

}  // namespace tumbleden
