/*
 * Checks small helpers one by one: hex and SHA-256 text, percent encoding of a path segment, the
 * time in whole seconds and the user agent string. The tests are independent of each other; the
 * clock test puts a fake clock in place for its own scope.
 */
#include "base/encoding.hpp"
#include "base/http_client.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "support/fake_clock.hpp"

namespace tumbleden {
namespace {

TEST(Helpers, EncodeHex) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(encode_hex(std::span<const std::uint8_t>(bytes)), "000fa0ff");
  EXPECT_EQ(encode_hex(std::string_view()), "");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Helpers, NowUnixSecondsNeverGoesBelowZero) {
  using namespace std::chrono;
  FakeClock fake;
  ScopedClock scoped(fake);
  // 999 ms is still second 0, so fractions are dropped, not rounded. One second before the epoch
  // is held at 0, as -1 would wrap to a huge unsigned value.
  fake.set_wall(system_clock::time_point(milliseconds(999)));
  EXPECT_EQ(now_unix_seconds(), 0u);
  fake.set_wall(system_clock::time_point(seconds(-1)));
  EXPECT_EQ(now_unix_seconds(), 0u);
  fake.set_wall(system_clock::time_point(seconds(1700000000) + milliseconds(999)));
  EXPECT_EQ(now_unix_seconds(), 1700000000u);
}

TEST(Helpers, PercentEncodingKeepsOneSegmentAndRefusesBrokenEscapes) {
  const std::string odd = "l_odd ?#%\"'/é";
  EXPECT_EQ(percent_encode_segment(odd), "l_odd%20%3F%23%25%22%27%2F%C3%A9");
  EXPECT_EQ(percent_encode_segment("z_0123abcdef-._~"), "z_0123abcdef-._~");
  EXPECT_EQ(percent_decode(percent_encode_segment(odd)), odd);
  EXPECT_EQ(percent_decode("a%2fb%2F"), "a/b/");
  // A percent sign must be followed by two hex digits; anything less gives no value at all, not a
  // partly decoded text.
  for (const char* broken : {"%", "%2", "a%g0", "%%"}) EXPECT_EQ(percent_decode(broken), std::nullopt) << broken;
}

TEST(Helpers, UserAgentNamesProductAndVersion) {
  HttpClientConfig c = with_app_user_agent({});
  EXPECT_EQ(c.user_agent, "Tumbleden/0.7.1");
}

}  // namespace
}  // namespace tumbleden
