/*
 * Writes bytes as hexadecimal text, hashing them first for sha256_hex, and puts the program's user
 * agent into an HTTP client's settings.
 */
#include "helpers.hpp"

#include <openssl/evp.h>

#include "version.hpp"

namespace tumbleden {

std::string encode_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A byte 0xa7 at index 1 puts "a" in out[2] and "7" in out[3].
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string encode_hex(std::string_view bytes) {
  // Viewed as unsigned, so 0xff shifts down to index 15 and not to a negative one.
  return encode_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return encode_hex(std::span<const std::uint8_t>(digest, len));
}

std::string app_user_agent() { return std::string(kProductName) + "/" + kVersion; }

HttpClientConfig with_app_user_agent(HttpClientConfig config) {
  config.user_agent = app_user_agent();
  return config;
}

}  // namespace tumbleden
