// The updater's checks: signatures made here with libsodium, and release documents.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "support/tls_server.hpp"
#include "support/update_signer.hpp"
#include "updates/updater.hpp"

namespace tumbleden {
namespace {

using Kind = UpdaterError::Kind;
using testing::Route;
using testing::SignOptions;
using testing::TestServer;
using testing::to_base64;
using testing::UpdateSigner;

// Holds bytes that aren't text, so the signature has to cover the raw data. The space after \x03
// ends that hex escape.
const std::string kPackage = "package bytes \x01\x02\x03 and more";

// Gets the key through the same encoded setting form that decode_updater_key reads. The error text
// is evaluated only when the expectation fails, so error() isn't called on a good result.
UpdaterKey key_of(const UpdateSigner& signer) {
  auto key = decode_updater_key(signer.key_setting());
  EXPECT_TRUE(key) << key.error().text;
  return *key;
}

// Sets the signed comment and leaves the other options at their defaults, so a test can then bend
// one option at a time.
SignOptions comment(std::string text) {
  SignOptions o;
  o.trusted_comment = std::move(text);
  return o;
}

// Line `n` (0-based) of a four-line .minisig replaced.
std::string with_line(const std::string& minisig, int n, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Collects only pieces that end in a newline; text after the last newline would be dropped.
  for (std::size_t nl; (nl = minisig.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(minisig.substr(start, nl - start));
  // `n` must be below the number of lines found, 0 to 3 for a whole .minisig: 1 is the signature
  // line and 3 the signature that covers the trusted comment.
  lines[n] = line;
  std::string out;
  // Puts a newline after each line, the last included, so the replaced line is the sole difference
  // from the input.
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(UpdateSignature, AcceptsBothAlgorithmsNamingTheVersion) {
  UpdateSigner signer;
  const UpdaterKey key = key_of(signer);
  SignOptions plain = comment("version:9.9.9");
  // Both flags are cleared together, so the label agrees with what was signed: the bytes
  // themselves, not their digest. Clearing just one gives the mismatches that the next test
  // refuses.
  plain.prehash = plain.label_prehash = false;
  const struct {
    std::string data, sig;
  } cases[] = {
      {kPackage, signer.sign_release(kPackage, "9.9.9")},
      {kPackage, signer.sign(kPackage, comment("version:9.9.9"))},
      {kPackage, signer.sign(kPackage, plain)},
      {"", signer.sign("", plain)},
  };
  // Key and version stay fixed, so each row varies only the data and the way it was signed. The
  // last row shows that an empty package can still carry a valid signature.
  for (const auto& c : cases) {
    auto r = verify_update_signature(key, c.data, c.sig, "9.9.9");
    EXPECT_TRUE(r) << r.error().text << "\n" << c.sig;
  }
}

// Each row breaks one thing about a signature that would otherwise pass, and each must end as
// Kind::Signature, so callers see one kind of error whatever the cause.
TEST(UpdateSignature, RefusesEveryFault) {
  UpdateSigner signer;
  UpdateSigner other(0x42);  // same key id, other key
  UpdateSigner other_id(0x17);
  const UpdaterKey key = key_of(signer);
  const std::string good = signer.sign_release(kPackage, "9.9.9");
  // In this pair the label and the signed content disagree: here the digest is signed but labelled
  // as plain bytes, and below it the other way round.
  SignOptions ed_over_hash = comment("version:9.9.9");
  ed_over_hash.label_prehash = false;
  SignOptions ED_over_bytes = comment("version:9.9.9");
  ED_over_bytes.prehash = false;
  // The file shows 9.9.9 while 9.9.8 was signed. Looking at the shown text alone would accept it,
  // so the signature over the trusted comment has to catch it.
  SignOptions shown_other = comment("version:9.9.8");
  shown_other.shown_comment = "version:9.9.9";
  SignOptions crlf = comment("version:9.9.9");
  crlf.line_end = "\r\n";
  // 74 raw bytes: 2 for the algorithm, 8 for the key id and 64 for the signature. The rows below
  // cut this to 73, grow it to 75, or swap the first two bytes.
  const std::string raw = signer.raw_signature(kPackage, comment(""));

  // For "three lines", rfind starts at size - 2 to step over the final newline. It therefore finds
  // the newline that ends line three, and the + 1 keeps that newline in the cut text.
  struct Case {
    const char* name;
    std::string sig;
    // Rows that leave this out are checked against the package that was signed; "changed package"
    // sets it to one byte more.
    std::string data = kPackage;
  } cases[] = {
      {"another key", other.sign_release(kPackage, "9.9.9")},
      {"another key id", other_id.sign_release(kPackage, "9.9.9")},
      {"names another version", signer.sign_release(kPackage, "9.9.8")},
      {"names two versions", signer.sign(kPackage, comment("version:9.9.9 version:9.9.8"))},
      {"names the version twice", signer.sign(kPackage, comment("version:9.9.9 version:9.9.9"))},
      {"names no version", signer.sign(kPackage, comment("timestamp:1 file:x"))},
      {"a longer version", signer.sign(kPackage, comment("version:9.9.99"))},
      {"Ed over the digest", signer.sign(kPackage, ed_over_hash)},
      {"ED over the bytes", signer.sign(kPackage, ED_over_bytes)},
      {"changed package", good, kPackage + "!"},
      {"trusted comment changed", signer.sign(kPackage, shown_other)},
      {"CRLF", signer.sign(kPackage, crlf)},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"73 bytes", with_line(good, 1, to_base64(raw.substr(0, 73)))},
      {"75 bytes", with_line(good, 1, to_base64(raw + "x"))},
      {"unknown algorithm", with_line(good, 1, to_base64("Xy" + raw.substr(2)))},
      {"not base64", with_line(good, 3, "!!!!")},
      {"no untrusted comment", with_line(good, 0, "comment: x")},
      {"no trusted comment prefix", with_line(good, 2, "trusted: version:9.9.9")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    auto r = verify_update_signature(key, c.data, c.sig, "9.9.9");
    // ASSERT rather than EXPECT, because the next line reads error(), which needs a failed result.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, Kind::Signature) << c.name << ": " << r.error().text;
  }
}

TEST(UpdateKey, ReadsKeyFilesAndRefusesOthers) {
  // Checks the key compiled into the build, so a malformed one fails here and not when a user
  // updates.
  EXPECT_TRUE(decode_updater_key(TUMBLEDEN_UPDATER_PUBKEY_FOR_TEST)) << "the build's key";
  UpdateSigner signer;
  const std::string file = signer.key_file();
  // Takes the key line without its newline. With a first newline at 10 and a 56-character key
  // line, the file has 68 characters, and 68 - 10 - 2 = 56.
  const std::string line = file.substr(file.find('\n') + 1, file.size() - file.find('\n') - 2);
  // The third input has the right length, 2 + 40 = 42 bytes, so its refusal comes from the
  // algorithm label. The fourth is a good file with one line too many.
  for (const std::string& bad : {std::string("RWQ=\n"), "untrusted comment: x\n" + line.substr(1) + "\n",
                                 "untrusted comment: x\n" + to_base64("Eb" + std::string(40, 'k')) + "\n",
                                 file + "extra\n", std::string()}) {
    EXPECT_FALSE(parse_updater_key(bad)) << bad;
  }
  EXPECT_FALSE(decode_updater_key("not base64"));
}

// `offered` is read only when `error` is empty, so the rows that expect an error leave it at its
// default.
struct DocCase {
  const char* name;
  std::string doc;
  std::optional<Kind> error;  // none: a release or none as `offered` says
  bool offered = true;
};

// `notes` is pasted in as raw JSON, so a caller passes its own quotes, null or a number. `version`
// isn't escaped and must not contain a quote.
std::string doc_with(std::string version, std::string platforms, std::string notes = "\"Fixes.\"") {
  return R"({"version":")" + version + R"(","notes":)" + notes + R"(,"platforms":)" + platforms + "}";
}
std::string target(std::string url, std::string sig) {
  return R"({"url":")" + url + R"(","signature":")" + sig + R"("})";
}

TEST(ReleaseDoc, ReadsStrictlyAndPicksThePlatform) {
  UpdateSigner signer;
  // The document carries the whole .minisig text in base64; the check on `signature` further down
  // expects it back decoded.
  const std::string sig = to_base64(signer.sign_release(kPackage, "9.9.9"));
  const std::string deb = target("https://h.test/p.deb", sig);
  const std::string bare = target("https://h.test/p.bin", sig);
  // The order matters: the key for the package type comes first and the general one is the
  // fallback.
  const std::vector<std::string> keys = platform_keys("x86_64", "deb");
  ASSERT_EQ(keys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  const SemVer running = *parse_semver("1.2.0");

  // The general target is listed first in the document, yet the deb one must win. This shows that
  // the order of `keys` decides, not the order in the document.
  auto r = read_release_doc(doc_with("9.9.9", R"({"linux-x86_64":)" + bare + R"(,"linux-x86_64-deb":)" + deb + "}"),
                            running, keys);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->url, "https://h.test/p.deb");
  EXPECT_EQ((*r)->notes, "Fixes.");
  EXPECT_EQ((*r)->signature, signer.sign_release(kPackage, "9.9.9"));

  // With no deb target the second key is used, and null notes are read as no notes, not as an
  // error.
  r = read_release_doc(doc_with("9.9.9", R"({"linux-x86_64":)" + bare + "}", "null"), running, keys);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->url, "https://h.test/p.bin");
  EXPECT_EQ((*r)->notes, std::nullopt);

  const std::string ok_targets = R"({"linux-x86_64":)" + bare + "}";
  // "build metadata above" expects 1.2.0+b1 to be offered over 1.2.0. Versions that aren't higher
  // are no error, just nothing to offer. The notes row is 2 << 20 = 2,097,152 characters long.
  const DocCase cases[] = {
      {"the running version", doc_with("1.2.0", ok_targets), std::nullopt, false},
      {"a lower version", doc_with("1.1.9", ok_targets), std::nullopt, false},
      {"build metadata above", doc_with("1.2.0+b1", ok_targets), std::nullopt, true},
      {"other machines only", doc_with("9.9.9", R"({"linux-aarch64":)" + bare + "}"), Kind::NoTarget},
      {"a repeated key", R"({"version":"9.9.9","version":"9.9.9","platforms":)" + ok_targets + "}", Kind::Network},
      {"version 1.0", doc_with("1.0", ok_targets), Kind::Other},
      {"version ../9.9.9", doc_with("../9.9.9", ok_targets), Kind::Other},
      {"2 MB of notes", doc_with("9.9.9", ok_targets, "\"" + std::string(2 << 20, 'n') + "\""), Kind::Network},
      {"an http url", doc_with("9.9.9", R"({"linux-x86_64":)" + target("http://h.test/p", sig) + "}"), Kind::Other},
      {"a signature not base64", doc_with("9.9.9", R"({"linux-x86_64":)" + target("https://h.test/p", "@@") + "}"),
       Kind::Signature},
      {"a signature not text", doc_with("9.9.9", R"({"linux-x86_64":)" + target("https://h.test/p", "/w==") + "}"),
       Kind::Signature},
      {"notes a number", doc_with("9.9.9", ok_targets, "3"), Kind::Network},
      {"no platforms", R"({"version":"9.9.9"})", Kind::Network},
      {"not an object", "[]", Kind::Network},
      {"not JSON", "{", Kind::Network},
  };
  for (const DocCase& c : cases) {
    auto got = read_release_doc(c.doc, running, keys);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.error) << c.name << ": " << got.error().text;
    } else {
      // Success has two layers: the Result says the document was readable, and the optional inside
      // it says whether it offers a release.
      ASSERT_TRUE(got) << c.name << ": " << got.error().text;
      EXPECT_EQ(got->has_value(), c.offered) << c.name;
    }
  }
}

// Serves packages from a local TLS server and downloads them with the updater's own HTTP settings.
// Members are built in the order declared, so `server` must come before `client`, which takes its
// configuration, and `signer` before `key`.
class UpdateDownload : public ::testing::Test {
 protected:
  UpdateDownload()
      : server("updates.test"), client(make_http_client(updater_http_config(server.client_config()))),
        key(key_of(signer)) {}

  // `signed_bytes` is separate from what the path serves, so a test can sign something other than
  // what arrives.
  Release release(const std::string& path, const std::string& signed_bytes) {
    return Release{"9.9.9", std::nullopt, "https://updates.test" + path, signer.sign_release(signed_bytes, "9.9.9")};
  }

  struct Heard {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;
    int finished = 0;
  };
  // Both callbacks write to `heard` by reference, so it must outlive the call. `n` is the size of
  // one piece and is summed; `total` is overwritten each time.
  Result<std::string, UpdaterError> download(const Release& r, Heard& heard) {
    return download_release(
        *client, r, key,
        [&](std::size_t n, std::optional<std::uint64_t> total) {
          heard.bytes += n;
          heard.total = total;
        },
        [&] { ++heard.finished; });
  }

  TestServer server;
  std::shared_ptr<HttpClient> client;
  UpdateSigner signer;
  UpdaterKey key;
};

TEST_F(UpdateDownload, GivesOnlyVerifiedBytes) {
  const std::string package(300000, 'p');
  server.route("/pkg", Route{200, {}, package});
  // A chunked reply announces no length, so the progress callback gets no total.
  Route chunked{200, {}, package};
  chunked.chunked = true;
  server.route("/chunked", chunked);

  Heard heard;
  auto got = download(release("/pkg", package), heard);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, package);
  EXPECT_EQ(heard.bytes, package.size());
  EXPECT_EQ(heard.total, package.size());
  EXPECT_EQ(heard.finished, 1);

  Heard unsized;
  got = download(release("/chunked", package), unsized);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(unsized.total, std::nullopt);

  // All bytes arrived, then the signature refused them.
  Heard refused;
  // The server sends 300,000 bytes but the signature covers 300,001. `finished` is still 1,
  // because that callback marks the end of the transfer, not a passed signature.
  got = download(release("/pkg", package + "x"), refused);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Signature);
  EXPECT_EQ(refused.finished, 1);
}

TEST_F(UpdateDownload, TransferFaults) {
  const std::string package = "short package";
  Route lies{200, {}, package};
  // Announces 113 bytes but sends 13, so the body ends early.
  lies.length = package.size() + 100;
  Route huge{200, {}, package};
  // 600 MB is announced, above the 512 MB limit, though the real body is 13 bytes. The refusal
  // therefore has to come from the announced length.
  huge.length = std::size_t{600} << 20;
  Route drop;
  drop.drop = true;
  // A server without TLS that the redirect points to. Its connection count, checked at the end,
  // shows whether the client followed the redirect down to http.
  TestServer plain("updates.test", false);
  Route to_http{302};
  to_http.location = fmt::format("http://127.0.0.1:{}/pkg", plain.port());
  server.route("/lies", lies);
  server.route("/huge", huge);
  server.route("/drop", drop);
  server.route("/gone", Route{404, {}, "no"});
  server.route("/to-http", to_http);

  const struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"/lies", Kind::Network}, {"/drop", Kind::Network}, {"/gone", Kind::Network},
      {"/to-http", Kind::Network}, {"/huge", Kind::Other},
  };
  for (const auto& c : cases) {
    Heard heard;
    // Signs the short package itself, so for the routes that serve it a failure comes from the
    // transfer and not from the signature.
    auto got = download(release(c.path, package), heard);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, c.kind) << c.path << ": " << got.error().text;
    EXPECT_EQ(heard.finished, 0) << c.path;
  }
  // A fresh counter for a second request to /huge, so that `bytes` reflects this download alone.
  Heard heard;
  auto huge_got = download(release("/huge", package), heard);
  ASSERT_FALSE(huge_got);
  EXPECT_EQ(describe_update_error(huge_got.error()), "The update didn't work: the download is larger than 512 MB");
  EXPECT_EQ(heard.bytes, 0u) << "a body announced too large was read";
  EXPECT_EQ(plain.connections(), 0);
}

TEST_F(UpdateDownload, ChecksTheFeed) {
  const SemVer running = *parse_semver("1.0.0");
  const std::vector<std::string> keys = platform_keys("x86_64", std::nullopt);
  const std::string doc = doc_with("9.9.9", R"({"linux-x86_64":)" +
                                                target("https://updates.test/pkg", to_base64(signer.sign_release("p", "9.9.9"))) + "}");
  server.route("/latest.json", Route{200, {}, doc});
  auto found = check_for_release(*client, "https://updates.test/latest.json", running, keys);
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "9.9.9");

  // No route was set for this path.
  auto missing = check_for_release(*client, "https://updates.test/none.json", running, keys);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Network);
  // The same host and path as the good feed but over http. The kind is Other, not Network, as for
  // an http url inside a document.
  auto plain = check_for_release(*client, "http://updates.test/latest.json", running, keys);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, Kind::Other);
}

// The first four kinds have fixed sentences that leave out the detail "boom"; Io and Other append
// it.
TEST(UpdateError, SentencesAndReasons) {
  const struct {
    Kind kind;
    const char* reason;
    const char* sentence;
  } cases[] = {
      {Kind::Network, "network", "Tumbleden couldn't reach its update server. Check your connection and try again."},
      {Kind::NoTarget, "no_target", "There's no update for this system yet."},
      {Kind::Signature, "signature", "The update didn't match Tumbleden's signature, so it wasn't used."},
      {Kind::Permission, "permission", "Installing the update needs an administrator's password."},
      {Kind::Io, "io", "The update didn't work: boom"},
      {Kind::Other, "other", "The update didn't work: boom"},
  };
  for (const auto& c : cases) {
    UpdaterError e = updater_error(c.kind, "boom");
    // A deeper cause must not show up in the sentence meant for the user.
    e.causes = {"deeper"};
    EXPECT_EQ(update_error_reason(e), c.reason);
    EXPECT_EQ(describe_update_error(e), c.sentence);
  }
}

}  // namespace
}  // namespace tumbleden
