/*
 * Converts raw bytes to and from text forms, and makes random identifiers and digests. encode_hex
 * does the digit work for both uuid_hex and sha256_hex. utf8_sequence_length holds the UTF-8 rules
 * on its own, and is_utf8 and lossy_utf8 walk a text with it, one refusing at the first bad byte
 * and the other replacing it. Nothing here keeps state between calls.
 */
#include "base/encoding.hpp"

#include <sys/random.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tumbleden {

std::string encode_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string encode_hex(std::string_view bytes) {
  return encode_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::array<std::uint8_t, 16> random_uuid_v4() {
  std::array<std::uint8_t, 16> uuid{};
  std::size_t got = 0;
  while (got < uuid.size()) {
    // The kernel may deliver fewer bytes than asked, so each call fills from got onward; an
    // interrupted call is simply repeated.
    ssize_t n = getrandom(uuid.data() + got, uuid.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;  // the kernel's source through another door
      for (auto& b : uuid) b = static_cast<std::uint8_t>(device());
      break;
    }
  }
  // Only the high four bits change: 0xab becomes 0x4b.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);  // version 4
  // Only the top two bits change: 0xff becomes 0xbf.
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return uuid;
}

std::string uuid_hex(const std::array<std::uint8_t, 16>& uuid, bool hyphens) {
  std::string hex = encode_hex(std::span<const std::uint8_t>(uuid));
  if (!hyphens) return hex;
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // SHA-256 sets len to 32, so the result has 64 digits.
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return encode_hex(std::span<const std::uint8_t>(digest, len));
}

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  // A position past the end reads as 0, which is no continuation byte, so a sequence cut off by
  // the end gives 0.
  const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  const unsigned c = at(0);
  // The bound is tested again because a real NUL byte also reads as 0, yet has length 1.
  if (i < s.size() && c < 0x80) return 1;
  if (in(c, 0xc2, 0xdf)) return in(at(1), 0x80, 0xbf) ? 2 : 0;
  if (in(c, 0xe0, 0xef)) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
    // surrogate.
    const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xbf) ? 3 : 0;
  }
  if (in(c, 0xf0, 0xf4)) {
    // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF; the narrowed second byte keeps both
    // limits.
    const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xbf) && in(at(3), 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Runs of ASCII eight bytes at a time: long texts (notes) are checked on every save.
    std::uint64_t w;
    // The bound must be tested before the copy. A set high bit in any of the eight bytes sends the
    // text to the slower check below.
    if (i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t len = utf8_sequence_length(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only one byte is skipped, so E2 82 followed by "A" yields two replacement characters and
      // then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up give a valid digit index: C3 A9 becomes "%C3%A9".
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 reaches it, so it is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace tumbleden
