#pragma once
// Byte encodings: hex, SHA-256, UTF-8 repair and URL path segments.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tumbleden {

// Each byte as two lower-case hexadecimal digits, high digit first.
std::string encode_hex(std::span<const std::uint8_t> bytes);
std::string encode_hex(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at bytes[i] (1 for ASCII), or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);
bool is_utf8(std::string_view bytes);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// 16 random bytes marked as a version-4 UUID (RFC 4122 variant), from the kernel's source.
std::array<std::uint8_t, 16> random_uuid_v4();
// The same as 32 lower-case hex digits, or hyphenated 8-4-4-4-12.
std::string uuid_hex(const std::array<std::uint8_t, 16>& uuid, bool hyphens);

// The lower-case hex SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes);

// One URL path segment: everything but unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX, so a
// folder name with "?", "#", "%", "/" or quotes stays one segment of one address.
std::string percent_encode_segment(std::string_view text);
// The reverse; none for a "%" not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tumbleden
