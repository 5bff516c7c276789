/*
 * Decides whether a newer release exists and whether its downloaded package may be used. The
 * release document is fetched and read into a Release, which the caller hands back for the
 * download; the package is then held in memory and returned only after its signature, its signed
 * comment and the version named there have been checked. Failures travel as UpdaterError values,
 * whose kind later selects both the short reason and the user's sentence. Apart from libsodium's
 * one-time start, the functions share no state, so the key, client and release are passed in by
 * the caller.
 */
#include "updates/updater.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/test_hooks.hpp"

namespace tumbleden {
namespace {

using Kind = UpdaterError::Kind;

// Two bytes of algorithm, eight of key id, then the key: 2 + 8 + 32 = 42 bytes, or 56 base64
// characters. A signature line is 2 + 8 + 64 = 74 bytes, or 100 characters.
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSigBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends in a space, unlike the constant above, because the text after this prefix is cut out and
// verified; one character more or less would break the global signature.
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 0 the first time and 1 when it was already done, so both count as ready. A
  // failure is remembered for the rest of the run.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 (padding required, no whitespace): exactly `size` bytes or none.
std::optional<std::string> decode_base64(std::string_view text, std::optional<std::size_t> size = std::nullopt) {
  // Room for the decoded bytes with some to spare, since the division rounds down: 8 characters
  // decode to at most 6 bytes and get 9.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success. Comparing end with the end of the text is what refuses trailing rubbish.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  if (size && len != *size) return std::nullopt;
  return out;
}

// The lines of a text ending in at most one final newline; a CR stays part of its line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // One newline goes and no more: "a\nb\n" gives two lines, "a\nb\n\n" three with the last empty,
  // which then fails the callers' exact line counts. An empty text gives one empty line. The views
  // point into text, which must outlive them.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

UpdaterError signature_error(std::string text) { return updater_error(Kind::Signature, std::move(text)); }

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Exactly one "version:" token among the comment's space-separated tokens, naming this version.
bool names_version(std::string_view comment, std::string_view version) {
  // Tokens are counted so that an ambiguous comment fails: "version:1.2.0 version:1.3.0" gives 2
  // and is refused for either version. equal holds the last token's result, which is enough
  // because a count of 1 is required.
  int found = 0;
  bool equal = false;
  std::size_t i = 0;
  while (i < comment.size()) {
    if (comment[i] == ' ' || comment[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    const std::string_view token = comment.substr(i, j - i);
    if (token.starts_with("version:")) {
      ++found;
      // Skips the 8 characters of "version:". The rest is compared as text, not as a semantic
      // version, so "1.2.0+a" does not pass for "1.2.0".
      equal = token.substr(8) == version;
    }
    i = j;
  }
  return found == 1 && equal;
}

UpdaterError from_http(const HttpFailure& f, std::string_view what) {
  // The word passed as what also selects this case: download_release passes "package", so
  // rewording it there would turn this message into a network error.
  if (f.kind == HttpFailureKind::TooLarge && what == "package")
    return updater_error(Kind::Other, "the download is larger than 512 MB");
  UpdaterError e = updater_error(Kind::Network, fmt::format("the {} could not be downloaded", what));
  // The transport's own description goes to the causes, which reach the log but not the user's
  // sentence.
  e.causes.push_back(f.description);
  return e;
}

Result<std::string, UpdaterError> https_url(const json::Json& v) {
  if (!v.is_string()) return updater_error(Kind::Other, "the package address is not text");
  std::string url = v.get<std::string>();
  if (!url.starts_with("https://") || url.size() == 8)
    return updater_error(Kind::Other, fmt::format("the package address is not https: {}", url));
  return url;
}

}  // namespace

UpdaterError updater_error(Kind kind, std::string text) { return UpdaterError{kind, std::move(text), {}}; }

Result<UpdaterKey, UpdaterError> parse_updater_key(std::string_view file_text) {
  const std::vector<std::string_view> lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return updater_error(Kind::Other, "the update key is not a public key file");
  std::optional<std::string> raw = decode_base64(lines[1], kKeyBytes);
  // A key has to carry "Ed", even though a signature may carry "Ed" or "ED": the second form
  // changes what is signed, not the key.
  if (!raw || raw->compare(0, 2, "Ed") != 0) return updater_error(Kind::Other, "the update key is not an Ed25519 key");
  UpdaterKey key;
  // Bytes 2 to 9 are the id and 10 to 41 the key. The exact length demanded above keeps both
  // copies inside raw.
  std::copy_n(raw->begin() + 2, 8, key.id.begin());
  std::copy_n(raw->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// Two layers of base64: this one wraps the whole file, and the key line inside it is decoded again
// by parse_updater_key.
Result<UpdaterKey, UpdaterError> decode_updater_key(std::string_view base64_file) {
  std::optional<std::string> file = decode_base64(base64_file);
  if (!file) return updater_error(Kind::Other, "the update key is not base64");
  return parse_updater_key(*file);
}

Result<UpdaterKey, UpdaterError> app_updater_key() {
  // A hook that is set but unreadable gives its error; there is no falling back to the build's
  // key.
  if (const char* hook = test_hook(TestHook::UpdaterKey)) return decode_updater_key(hook);
  return decode_updater_key(TUMBLEDEN_UPDATER_PUBKEY);
}

Result<void, UpdaterError> verify_update_signature(const UpdaterKey& key, std::string_view bytes,
                                                   std::string_view minisig, std::string_view version) {
  if (!sodium_ready()) return updater_error(Kind::Other, "the signature library could not start");
  const std::vector<std::string_view> lines = lines_of(minisig);
  // The four lines are an untrusted comment, the signature, the trusted comment and the global
  // signature. The first one's text is covered by neither signature, so nothing is read from it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return signature_error("the signature is not a signature file");
  std::optional<std::string> sig = decode_base64(lines[1], kSigBytes);
  std::optional<std::string> global = decode_base64(lines[3], crypto_sign_BYTES);
  if (!sig || !global) return signature_error("the signature cannot be decoded");
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return signature_error("the signature's algorithm is unknown");
  // Compared first for a clearer error than a failed signature. A matching id proves nothing by
  // itself; the checks below do that.
  if (!std::equal(key.id.begin(), key.id.end(), bytes_of(*sig) + 2))
    return signature_error("the signature was made with another key");
  const unsigned char* signature = bytes_of(*sig) + 10;
  int verified;
  if (alg == "ED") {
    // 64 bytes, the length that the prehashed form signs. Another digest length would give another
    // hash and fail every such signature.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes_of(bytes), bytes.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, bytes_of(bytes), bytes.size(), key.key.data());
  }
  if (verified != 0) return signature_error("the signature does not match the package");
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 raw signature bytes and the comment without its prefix, not
  // the algorithm or key id. It ties the comment to this signature, so a comment taken from
  // another package's file fails.
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part += comment;
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_part), signed_part.size(), key.key.data()) != 0)
    return signature_error("the signature's trusted comment does not match");
  // Comes after the comment itself is verified. It stops a correctly signed package of one version
  // from being used as another.
  if (!names_version(comment, version))
    return signature_error(fmt::format("the signature does not name version {}", version));
  return {};
}

std::vector<std::string> platform_keys(std::string_view machine, std::optional<std::string_view> type) {
  std::vector<std::string> keys;
  // Most specific first, because read_release_doc takes the first key the document has.
  if (type) keys.push_back(fmt::format("linux-{}-{}", machine, *type));
  keys.push_back(fmt::format("linux-{}", machine));
  return keys;
}

// An empty optional is a success meaning that there is nothing newer; a missing package for this
// machine is an error.
Result<std::optional<Release>, UpdaterError> read_release_doc(std::string_view bytes, const SemVer& running,
                                                              const std::vector<std::string>& platforms) {
  auto bad = [](std::string why) { return updater_error(Kind::Network, "the release document " + why); };
  if (bytes.size() > kReleaseDocLimit) return bad("is larger than 1 MiB");
  Result<json::Json> doc = json::parse_strict(bytes);
  if (!doc) return bad("cannot be read: " + doc.error());
  if (!doc->is_object()) return bad("is not an object");
  auto version = doc->find("version");
  auto notes = doc->find("notes");
  auto targets = doc->find("platforms");
  if (version == doc->end() || !version->is_string()) return bad("has no version");
  // Missing and null notes both mean none; another type refuses the whole document.
  if (notes != doc->end() && !notes->is_string() && !notes->is_null()) return bad("has notes that are not text");
  if (targets == doc->end() || !targets->is_object()) return bad("has no platforms");

  Release r;
  r.version = version->get<std::string>();
  // The version names the staged file, so only a well-formed one goes further.
  const std::optional<SemVer> offered = parse_semver(r.version);
  if (!offered) return updater_error(Kind::Other, fmt::format("the release version is malformed: {}", r.version));
  // An equal version counts as nothing new. Tested before the platforms, so an installation that
  // is up to date gets no error when its platform is missing.
  if (compare_semver(*offered, running) <= 0) return std::optional<Release>();
  if (notes != doc->end() && notes->is_string()) r.notes = notes->get<std::string>();

  for (const std::string& key : platforms) {
    auto it = targets->find(key);
    // Only an absent key moves on to the next one. An entry that is present but broken ends the
    // reading with an error, so it is not hidden by a more general package.
    if (it == targets->end()) continue;
    if (!it->is_object()) return bad(fmt::format("has a platform {} that is not an object", key));
    auto url = it->find("url");
    auto sig = it->find("signature");
    if (url == it->end() || sig == it->end()) return bad(fmt::format("has a platform {} without url or signature", key));
    Result<std::string, UpdaterError> address = https_url(*url);
    if (!address) return address.error();
    r.url = std::move(*address);
    // This removes the outer base64 only; lines two and four of the resulting text are decoded
    // during verification. A value that is not text ends in the same error as one that cannot be
    // decoded.
    std::optional<std::string> minisig = sig->is_string() ? decode_base64(sig->get<std::string>()) : std::nullopt;
    if (!minisig || !is_utf8(*minisig)) return signature_error("the signature cannot be decoded");
    r.signature = std::move(*minisig);
    return std::optional<Release>(std::move(r));
  }
  return updater_error(Kind::NoTarget, "the release has no package for this platform");
}

HttpClientConfig updater_http_config(HttpClientConfig base) {
  base.connect_timeout = std::chrono::seconds(30);
  base.max_redirects = 10;
  return base;
}

HttpRequest updater_request(std::string url, std::size_t max_bytes) {
  HttpRequest r;
  r.url = std::move(url);
  r.time_limited = false;
  r.stall = std::chrono::seconds(120);
  r.max_bytes = max_bytes;
  return r;
}

Result<std::optional<Release>, UpdaterError> check_for_release(HttpClient& client, const std::string& feed,
                                                               const SemVer& running,
                                                               const std::vector<std::string>& platforms) {
  if (!feed.starts_with("https://")) return updater_error(Kind::Other, "the update feed is not https");
  HttpResult got = client.get(updater_request(feed, kReleaseDocLimit));
  if (!got) return from_http(got.error(), "release document");
  return read_release_doc(got->body, running, platforms);
}

Result<std::string, UpdaterError> download_release(
    HttpClient& client, const Release& release, const UpdaterKey& key,
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_finish) {
  HttpRequest request = updater_request(release.url, kPackageLimit);
  request.on_chunk = on_chunk;
  HttpResult got = client.get(request);
  if (!got) return from_http(got.error(), "package");
  // Called before verification, so it says that the transfer ended, not that the package is good.
  if (on_finish) on_finish();
  Result<void, UpdaterError> verified = verify_update_signature(key, got->body, release.signature, release.version);
  if (!verified) return verified.error();
  return std::move(got->body);
}

// These words are sent as the reason of usage events, so changing one splits the figures for that
// failure.
std::string update_error_reason(const UpdaterError& error) {
  switch (error.kind) {
    case Kind::Io:
      return "io";
    case Kind::Network:
      return "network";
    case Kind::NoTarget:
      return "no_target";
    case Kind::Signature:
      return "signature";
    case Kind::Permission:
      return "permission";
    case Kind::Other:
      break;
  }
  return "other";
}

std::string describe_update_error(const UpdaterError& error) {
  std::string detail = error.text;
  // Causes are joined for the log, as in "the package could not be downloaded: timed out". The
  // user's sentence leaves them out, and shows the error's own text for Io and Other alone.
  for (const std::string& cause : error.causes) detail += ": " + cause;
  log::warn("tumbleden_lib::update", "update: {}", detail);
  switch (error.kind) {
    case Kind::Network:
      return "Tumbleden couldn't reach its update server. Check your connection and try again.";
    case Kind::NoTarget:
      return "There's no update for this system yet.";
    case Kind::Signature:
      return "The update didn't match Tumbleden's signature, so it wasn't used.";
    case Kind::Permission:
      return "Installing the update needs an administrator's password.";
    case Kind::Io:
    case Kind::Other:
      break;
  }
  return fmt::format("The update didn't work: {}", error.text);
}

}  // namespace tumbleden
