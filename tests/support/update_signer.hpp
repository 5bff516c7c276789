#pragma once
// A signing key made for one test, writing public key files and .minisig texts as a release is signed.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tumbleden::testing {

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct SignOptions {
  bool prehash = true;            // "ED" over BLAKE2b-512; false: "Ed" over the bytes
  bool label_prehash = true;      // the algorithm written, which a test may make disagree
  std::string trusted_comment;    // signed by the global signature
  std::string shown_comment;      // written in its place when not empty
  std::string line_end = "\n";
};

class UpdateSigner {
 public:
  explicit UpdateSigner(char id_byte = 0x42) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    id_.fill(static_cast<unsigned char>(id_byte));
  }

  std::string key_file() const {
    std::string raw = "Ed" + bytes(id_) + bytes(pk_);
    return "untrusted comment: test public key\n" + to_base64(raw) + "\n";
  }
  std::string key_setting() const { return to_base64(key_file()); }

  std::string raw_signature(std::string_view data, const SignOptions& o) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (o.prehash) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest, sizeof digest, sk_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           sk_.data());
    }
    return std::string(o.label_prehash ? "ED" : "Ed") + bytes(id_) + bytes(sig);
  }

  std::string global_signature(std::string_view raw, std::string_view comment) const {
    std::string signed_part = std::string(raw.substr(10)) + std::string(comment);
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                         signed_part.size(), sk_.data());
    return bytes(sig);
  }

  std::string sign(std::string_view data, const SignOptions& o) const {
    const std::string raw = raw_signature(data, o);
    const std::string& shown = o.shown_comment.empty() ? o.trusted_comment : o.shown_comment;
    return "untrusted comment: signature from test key" + o.line_end + to_base64(raw) + o.line_end +
           "trusted comment: " + shown + o.line_end + to_base64(global_signature(raw, o.trusted_comment)) + o.line_end;
  }
  // As a release is signed: prehashed, "version:<V>" in the trusted comment beside a timestamp.
  std::string sign_release(std::string_view data, std::string_view version) const {
    SignOptions o;
    o.trusted_comment = "timestamp:1766000000\tfile:package version:" + std::string(version);
    return sign(data, o);
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  std::array<unsigned char, 8> id_{};
};

}  // namespace tumbleden::testing
