#pragma once
// A fixture that runs a test in a chosen time zone and puts the process's zone back afterwards.
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tumbleden::testing {

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // False when the zone's data is not installed; POSIX rule strings (with a ',') need none.
  static bool use_zone(const std::string& zone) {
    if (zone.find(',') == std::string::npos && !std::filesystem::exists("/usr/share/zoneinfo/" + zone)) return false;
    setenv("TZ", zone.c_str(), 1);
    tzset();
    return true;
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace tumbleden::testing
