/*
 * Checks the table of web files built into the program: lookup by key, decompression and the
 * script hashes. The contents are read through find and decompress, then compared with what the
 * pages and modules refer to, so a build that left out a file or listed a stale hash fails here.
 */
#include "app/assets.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tumbleden::assets {
namespace {

// Gives an empty string both for a key that is not in the table and for data that does not
// decompress, so callers that look for some text fail in either case.
std::string text_of(std::string_view key) {
  const Asset* a = find(key);
  if (!a) return {};
  Result<std::string> bytes = decompress(*a);
  return bytes ? *bytes : std::string();
}

// Makes the quoted form that a content policy lists: the base64 of the SHA-256 digest. The 32
// digest bytes become 44 characters, and the length returned leaves out the closing zero byte.
std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(Assets, ManagerPageIsThere) {
  const Asset* index = find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_TRUE(text_of("/index.html").starts_with("<!DOCTYPE html>"));
}

TEST(Assets, EachPageLoadsItsOwnEntryScript) {
  const std::pair<const char*, const char*> pages[] = {
      {"/index.html", "manager"}, {"/notch.html", "notch"}, {"/flyout.html", "flyout"}};
  for (const auto& [page, entry] : pages) {
    SCOPED_TRACE(page);
    const std::string html = text_of(page);
    std::smatch m;
    // Group 1 is the script's whole path, looked up in the table below; group 2 is the name before
    // the first hyphen, which must be the page's own entry.
    ASSERT_TRUE(std::regex_search(
        html, m, std::regex(R"re(<script type="module" crossorigin src="(/assets/([a-z]+)-[^"]+\.js)")re")));
    EXPECT_EQ(m[2].str(), entry);
    EXPECT_NE(find(m[1].str()), nullptr);
  }
  EXPECT_NE(text_of("/notch.html").find("<title>Notch</title>"), std::string::npos);
  EXPECT_NE(text_of("/flyout.html").find(R"(<body class="flyout-page">)"), std::string::npos);
}

TEST(Assets, OnlyExactKeysMatch) {
  for (std::string_view key : {"", "/", "/nope.html", "/INDEX.HTML", "index.html", "/index.html?x=1", "/index.html/",
                               "/assets/", "//index.html"}) {
    EXPECT_EQ(find(key), nullptr) << key;
  }
  // Comparing addresses also proves that keys are unique: of two entries with one key, find could
  // return only one.
  for (const Asset& a : all()) EXPECT_EQ(find(a.key), &a) << a.key;
}

TEST(Assets, ScriptHashesAreThoseOfEveryScriptSorted) {
  std::vector<std::string> expected;
  for (const Asset& a : all()) {
    Result<std::string> bytes = decompress(a);
    ASSERT_TRUE(bytes.ok()) << a.key << ": " << bytes.error();
    // The hash is taken over the decompressed bytes, not the stored ones.
    if (a.key.ends_with(".js")) expected.push_back(script_hash(*bytes));
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed(script_hashes().begin(), script_hashes().end());
  EXPECT_FALSE(listed.empty());
  // Compared in order and with repeats, so an extra, missing or unsorted hash fails.
  EXPECT_EQ(listed, expected);
}

// A page or module naming a file the table lacks would get the manager page in its place.
TEST(Assets, EveryFileThatPagesAndModulesNameIsInTheTable) {
  const std::regex in_page(R"re((?:src|href)="(/[^"]*)")re");
  const std::regex in_module(R"re(["(](/assets/[^")]+)[")])re");
  for (const Asset& a : all()) {
    // Files other than pages use the module pattern, stylesheets included; its parenthesis catches
    // references of the form url(/assets/...).
    const std::regex& pattern = a.key.ends_with(".html") ? in_page : in_module;
    // Kept in a variable because the iterator's matches point into it for the whole loop.
    std::string text = text_of(a.key);
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      EXPECT_NE(find((*it)[1].str()), nullptr) << a.key << " names " << (*it)[1];
    }
  }
}

TEST(Assets, DamagedDataIsAnError) {
  const Asset* index = find("/index.html");
  ASSERT_NE(index, nullptr);
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  // Three kinds of damage: data cut in half, bytes that are no valid stream, and no data at all.
  // Each must give an error rather than partial or empty contents.
  for (std::span<const unsigned char> bytes :
       {index->brotli.first(index->brotli.size() / 2), std::span<const unsigned char>(garbage),
        std::span<const unsigned char>()}) {
    EXPECT_FALSE(decompress(Asset{"/x.html", "text/html", bytes}).ok()) << bytes.size();
  }
}

}  // namespace
}  // namespace tumbleden::assets
