// A 100 MB update package: the signature check (BLAKE2b and Ed25519) and its SHA-256, and the peak
// memory of downloading and verifying it over loopback TLS beyond the package itself; the check
// thread's wake-ups in a day.
#include <cstdio>
#include <fstream>
#include <string>

#include "base/encoding.hpp"
#include "figures.hpp"
#include "support/tls_server.hpp"
#include "support/update_signer.hpp"
#include "updates/update_check.hpp"

using namespace tumbleden;

namespace {

// VmHWM, the peak resident size, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Starts the peak over from the present size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main() {
  testing::UpdateSigner signer;
  const UpdaterKey key = *decode_updater_key(signer.key_setting());
  constexpr std::size_t kSize = 100u << 20;

  // Measured first, while the process holds nothing large yet.
  {
    testing::TestServer server("updates.test");
    testing::Route package;
    package.filler = kSize;
    server.route("/pkg", package);
    const std::string sig = signer.sign_release(std::string(kSize, 'x'), "9.9.9");
    auto client = make_http_client(updater_http_config(server.client_config()));
    reset_peak();
    const long before = peak_rss_kib();
    auto got = download_release(*client, Release{"9.9.9", std::nullopt, "https://updates.test/pkg", sig}, key, {}, {});
    if (!got) return 1;
    const std::string digest = sha256_hex(*got);
    std::printf("100 MB download, verified and hashed: peak memory +%.1f MB (%.1f MB beyond the package)\n",
                static_cast<double>(peak_rss_kib() - before) / 1024.0,
                static_cast<double>(peak_rss_kib() - before) / 1024.0 - static_cast<double>(kSize) / (1 << 20));
  }

  const std::string bytes(kSize, 'x');
  const std::string ed_sig = signer.sign_release(bytes, "9.9.9");
  testing::SignOptions plain;
  plain.prehash = plain.label_prehash = false;
  plain.trusted_comment = "version:9.9.9";
  const std::string plain_sig = signer.sign(bytes, plain);
  bench::Figures ed = bench::time_calls(5, [&] { (void)verify_update_signature(key, bytes, ed_sig, "9.9.9"); });
  bench::Figures pure = bench::time_calls(5, [&] { (void)verify_update_signature(key, bytes, plain_sig, "9.9.9"); });
  bench::Figures sha = bench::time_calls(5, [&] { (void)sha256_hex(bytes); });
  std::printf("verifying 100 MB, \"ED\" (BLAKE2b-512 then Ed25519): median %.0f ms\n", ed.median / 1000);
  std::printf("verifying 100 MB, \"Ed\" (Ed25519 over the bytes): median %.0f ms\n", pure.median / 1000);
  std::printf("SHA-256 of 100 MB: median %.0f ms; check and digest together %.0f ms\n", sha.median / 1000,
              (ed.median + sha.median) / 1000);

  std::uint64_t now = 0;
  int wakes = 0;
  UpdateSchedule s;
  s.now = [&] { return now; };
  s.last_check = [] { return std::uint64_t{0}; };
  s.auto_update = [] { return false; };
  s.start = [] {};
  s.sleep = [&](std::chrono::seconds d) {
    now += d.count();
    ++wakes;
    return now < 86400;
  };
  run_update_schedule(s);
  std::printf("check thread: %d wake-ups in a day\n", wakes);
  return 0;
}
