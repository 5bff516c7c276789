#pragma once
// The pages and their files, compiled in from the page build (the table itself is generated into
// the build folder). Every entry is stored brotli-compressed.
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden::assets {

struct Asset {
  std::string_view key;  // "/index.html", "/assets/manager-1A2B3C4D.js", ...
  std::string_view content_type;
  std::span<const unsigned char> brotli;
};

// Exact, case-sensitive match of the key; nullptr when there is no such entry.
const Asset* find(std::string_view key);

// Sorted by key.
std::span<const Asset> all();

// "'sha256-<Base64 of the digest>'" for every script of the table, sorted; the pages' policy
// allows exactly these.
std::span<const std::string_view> script_hashes();

Result<std::string> decompress(const Asset& asset);

}  // namespace tumbleden::assets
