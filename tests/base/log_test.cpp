// The log's line format, levels and size limit.
#include "base/log.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tumbleden::log {
namespace {

TEST(Log, LineFormat) {
  EXPECT_EQ(format_line(0, "tumbleden_lib::persist", Level::Warn, "x y"),
            "[1970-01-01][00:00:00][tumbleden_lib::persist][WARN] x y");
  // 1800000000 is 08:00 UTC on that date, so the stamp is in UTC. An empty message still leaves
  // the space after the level.
  EXPECT_EQ(format_line(1800000000, "tumbleden_lib", Level::Error, ""),
            "[2027-01-15][08:00:00][tumbleden_lib][ERROR] ");
}

TEST(Log, OursFromInfoWindowLayerFromWarn) {
  EXPECT_TRUE(enabled(Level::Info, "tumbleden_lib::update"));
  EXPECT_FALSE(enabled(Level::Debug, "tumbleden_lib"));
  EXPECT_FALSE(enabled(Level::Info, "tumbleden_shell"));
  EXPECT_FALSE(enabled(Level::Info, "Gtk"));
  EXPECT_TRUE(enabled(Level::Warn, "Gtk"));
  EXPECT_TRUE(enabled(Level::Error, "WebKit"));
}

TEST(Log, FileStaysBelowItsLimitAsOneFile) {
  testing::TempHome home;
  auto dir = home.data_dir() / "logs";
  configure(Config{false, dir / "Tumbleden.log", 40000});
  std::string message(100, 'm');
  for (int i = 0; i < 1000; ++i) {
    write(Level::Info, "tumbleden_lib", message + std::to_string(i));
    // Checked after each write, since the limit must hold throughout and not just at the end: 1000
    // lines of nearly 150 bytes come to more than three times 40000.
    ASSERT_LT(std::filesystem::file_size(dir / "Tumbleden.log"), 40000u);
  }
  write(Level::Info, "Gtk", "filtered out");
  configure(Config{});
  std::string text = testing::read_file(dir / "Tumbleden.log");
  EXPECT_NE(text.find(message + "999\n"), std::string::npos);
  EXPECT_EQ(text.find("filtered out"), std::string::npos);
  // A single entry in the folder shows that older lines are dropped, not moved to a second file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace tumbleden::log
