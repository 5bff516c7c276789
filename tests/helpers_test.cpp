/*
 * Checks hex encoding, SHA-256 as hex, the time in whole Unix seconds and the user agent against
 * fixed answers, with a fake clock standing in for the real one.
 */
#include "helpers.hpp"

#include <gtest/gtest.h>

#include "clock.hpp"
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
  // 999 ms is cut to 0, not rounded up to 1. A time before 1970 also gives 0.
  fake.set_wall(system_clock::time_point(milliseconds(999)));
  EXPECT_EQ(now_unix_seconds(), 0u);
  fake.set_wall(system_clock::time_point(seconds(-1)));
  EXPECT_EQ(now_unix_seconds(), 0u);
  fake.set_wall(system_clock::time_point(seconds(1700000000) + milliseconds(999)));
  EXPECT_EQ(now_unix_seconds(), 1700000000u);
}

TEST(Helpers, UserAgentNamesProductAndVersion) {
  HttpClientConfig c = with_app_user_agent({});
  EXPECT_EQ(c.user_agent, "Tumbleden/0.7.1");
}

}  // namespace
}  // namespace tumbleden
