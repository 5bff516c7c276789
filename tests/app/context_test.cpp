/*
 * Checks the settings built into the program: its identity, the updater's feed and public key, the
 * window icons and the content policy sent with pages. Binary values are taken apart down to their
 * fields, so a damaged key or an icon of the wrong size fails here. Values that differ between
 * builds, such as the feed's host and the pet site, are checked by form and not by text.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace tumbleden {
namespace {

// Made once and shared, so references and spans taken from it stay valid through the whole run.
const AppContext& context() {
  static const AppContext c = generated_context();
  return c;
}

std::string decode_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // The decoder counts padding as zero bytes, so one byte is taken off for each "=": 152
  // characters with one "=" give 114 - 1 = 113 bytes. Malformed text has already returned an empty
  // string.
  out.resize(static_cast<std::size_t>(n) - std::count(text.begin(), text.end(), '='));
  return out;
}

// The pet website's origin is a build setting: take it from img-src and check its form.
std::string pet_site_origin() {
  const auto& img = std::find_if(context().csp.begin(), context().csp.end(), [](const CspDirective& d) {
                      return d.name == "img-src";
                    })->sources;
  // The site is expected as the last source in the list, after the last space. Another source
  // added behind it would be picked up in its place.
  std::string origin = img.substr(img.rfind(' ') + 1);
  EXPECT_TRUE(origin.starts_with("https://")) << origin;
  EXPECT_EQ(origin.find('/', 8), std::string::npos) << origin;
  return origin;
}

TEST(Context, IdentityAndPackage) {
  const AppContext& c = context();
  EXPECT_EQ(c.identity.product_name, "Tumbleden");
  EXPECT_EQ(c.identity.identifier, "com.merrowgander.tumbleden");
  EXPECT_EQ(c.identity.version, (SemVer{0, 7, 1}));
  EXPECT_EQ(c.identity.description, "Desktop pets that wander your screen");
  EXPECT_EQ(c.package.name, "Tumbleden");
  EXPECT_EQ(c.package.version, (SemVer{0, 7, 1}));
  EXPECT_EQ(c.package.description, c.identity.description);
  EXPECT_EQ(c.package.code_name, "tumbleden");
  // A name with a contact address: "Someone <someone@example.org>".
  const std::string& authors = c.package.authors;
  auto open = authors.find(" <");
  ASSERT_NE(open, std::string::npos) << authors;
  // A match at 0 would mean that there is an address but no name before it.
  EXPECT_GT(open, 0u);
  EXPECT_NE(authors.find('@', open), std::string::npos) << authors;
  EXPECT_TRUE(authors.ends_with(">")) << authors;
}

TEST(Context, UpdaterSettings) {
  const json::Json& components = context().components;
  ASSERT_EQ(components.size(), 1u);
  const json::Json& updater = components.at("updater");
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  // The list is exact, so an extra updater setting fails just as a missing one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion", "windows"}));

  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string feed = updater["endpoints"][0].get<std::string>();
  EXPECT_TRUE(feed.starts_with("https://")) << feed;
  EXPECT_TRUE(feed.ends_with("/latest.json")) << feed;
  // "/latest.json" has 12 characters, so the first slash after the host must stand 12 from the
  // end; a feed in a subfolder would have an earlier one.
  EXPECT_EQ(feed.find('/', 8), feed.size() - 12) << "the feed's path is /latest.json";
  EXPECT_EQ(updater["requireSignedVersion"], true);
  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
}

TEST(Context, UpdaterPubkeyIsAMinisignPublicKeyFile) {
  const std::string pubkey = context().components["updater"]["pubkey"].get<std::string>();
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = decode_base64(pubkey);
  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_TRUE(file.starts_with(prefix)) << file;
  const auto first_end = file.find('\n');
  // The first line ends in exactly 16 hex digits of key id, which puts the newline at 39 + 16 =
  // 55.
  ASSERT_EQ(first_end, prefix.size() + 16);
  ASSERT_TRUE(file.ends_with("\n"));
  const std::string key_id_hex = file.substr(prefix.size(), 16);
  // Takes the second line without either newline: of 113 bytes, 113 - 55 - 2 = 56 remain, the
  // base64 of 42 bytes.
  const std::string key_line = file.substr(first_end + 1, file.size() - first_end - 2);
  EXPECT_EQ(key_line.find('\n'), std::string::npos);

  const std::string key = decode_base64(key_line);
  // The 42 bytes are the two letters "Ed", 8 bytes of key id and 32 bytes of Ed25519 key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment shows the key id as a little-endian number in upper-case hex.
  std::uint64_t id = 0;
  // Starts at the last id byte so that it ends up highest: bytes 01 02 03 04 05 06 07 08 read as
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) id = id << 8 | static_cast<std::uint8_t>(key[2 + i]);
  char shown[17];
  // The fixed width keeps leading zeros, without which an id with a small top byte would not
  // match; the buffer holds 16 digits and the closing zero.
  std::snprintf(shown, sizeof shown, "%016llX", static_cast<unsigned long long>(id));
  EXPECT_EQ(key_id_hex, shown);
}

// PNG images of 32, 64, 128 and 256 pixels, with alpha: desktops at 2x pick a crisp one.
TEST(Context, WindowIconComesInFourSizes) {
  const std::vector<std::span<const std::uint8_t>>& icons = context().window_icons;
  ASSERT_EQ(icons.size(), 4u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [](std::span<const std::uint8_t> b, std::size_t at) {
    // Each byte is widened before the shift, since a high byte shifted by 24 would not fit in a
    // signed int.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  std::uint32_t side = 32;
  for (std::span<const std::uint8_t> png : icons) {
    // The 8 signature bytes and the 25 of the IHDR chunk make 33, so the reads below stay inside
    // the data and something must follow the header.
    ASSERT_GT(png.size(), 33u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // Width is at 16 and height at 20, after the signature, the chunk length and "IHDR". The icons
    // must come smallest first, as side doubles with each one.
    EXPECT_EQ(be32(png, 16), side);
    EXPECT_EQ(be32(png, 20), side);
    EXPECT_EQ(png[25], 6) << "RGBA";
    side *= 2;
  }
}

TEST(Context, ServedPolicy) {
  const std::vector<std::string_view> hashes = {"'sha256-AAAA'", "'sha256-BBBB'"};
  // Ends with style-src on purpose: a nonce is added to that directive, so the expected text can
  // simply continue here before script-src closes the policy.
  const std::string common =
      "base-uri 'self'; "
      "connect-src 'self' ipc: http://ipc.localhost tumbleden: http://tumbleden.localhost; "
      "default-src 'self'; font-src 'self' data:; form-action 'none'; "
      "img-src 'self' data: blob: tumbleden: http://tumbleden.localhost " +
      pet_site_origin() + "; object-src 'none'; style-src 'self' 'unsafe-inline'";
  const std::string scripts = "; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'";

  // Without a nonce the policy must have no trace of one; the script hashes appear in the order
  // given.
  EXPECT_EQ(served_csp(context(), hashes, std::nullopt), common + scripts);
  EXPECT_EQ(served_csp(context(), hashes, "0f1e2d3c"), common + " 'nonce-0f1e2d3c'" + scripts);
}

// 32 hex digits stand for 16 bytes. Two calls in a row must differ, so a nonce that is fixed or
// made once per run fails.
TEST(Context, StyleNoncesAreFreshHex) {
  const std::string a = make_style_nonce();
  const std::string b = make_style_nonce();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tumbleden
