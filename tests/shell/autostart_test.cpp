// The autostart desktop entry: its exact text, its quoting, its atomic replacement and its reading.
#include "shell/autostart.hpp"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;

// The entry ends without a newline, so text appended to it has to begin with one, as the reading
// test further down does.
TEST(AutostartEntry, ExactTextForAPathWithSpacesAndQuotes) {
  // The Exec line is escaped twice. Quoting the argument puts a backslash before each quote and
  // dollar sign, and writing it as a desktop file string then doubles that backslash.
  EXPECT_EQ(autostart_entry_text("Tumbleden", "/opt/My \"Pets\"/tumble$den", {"--autostart"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Tumbleden\n"
            "Comment=Tumbledenstartup script\n"
            R"(Exec="/opt/My \\"Pets\\"/tumble\\$den" --autostart)"
            "\n"
            "StartupNotify=false\n"
            "Terminal=false");
}

TEST(AutostartEntry, ExecArgumentsAreQuotedWhenReservedCharactersAppear) {
  // A percent sign is doubled but doesn't call for quotes by itself, so 100% becomes 100%% without
  // them. One backslash becomes four, because each of the two escaping levels doubles it. Tabs and
  // newlines are written as \t and \n, which keeps the entry on one line, and an empty argument
  // needs quotes to exist at all.
  const std::map<std::string, std::string> cases = {
      {"/usr/bin/tumbleden", "/usr/bin/tumbleden"},
      {"--autostart", "--autostart"},
      {"", R"("")"},
      {"/a b", R"("/a b")"},
      {"it's", R"("it's")"},
      {"~/x;y", R"("~/x;y")"},
      {"100%", "100%%"},
      {"a b%", R"("a b%%")"},
      {R"(back\slash)", R"("back\\\\slash")"},
      {"tick`", R"("tick\\`")"},
      {"tab\tline\nend", R"("tab\tline\nend")"},
  };
  for (const auto& [arg, written] : cases) EXPECT_EQ(desktop_exec_arg(arg), written) << arg;
}

TEST(AutostartEntry, PathFollowsTheXdgConfigFolder) {
  auto env = [](std::map<std::string, std::string> vars) {
    // The map is captured by copy, because the parameter is gone by the time the returned function
    // is called.
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(autostart_entry_path("com.x.y", env({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}})),
            fs::path("/c/autostart/com.x.y.desktop"));
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config in the home folder.
  EXPECT_EQ(autostart_entry_path("com.x.y", env({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "c"}})),
            fs::path("/h/.config/autostart/com.x.y.desktop"));
}

TEST(AutostartEntry, WriteReplacesWholeAndDisableRemoves) {
  testing::TempHome home;
  const fs::path file = home.root() / "config" / "autostart" / "com.x.y.desktop";
  // The old file is longer than the new text and has a narrower mode, so writing over it in place
  // would leave a tail or the mode 0600 behind.
  testing::write_file(file, std::string(10000, 'x'));
  chmod(file.c_str(), 0600);
  // The expected mode 0644 depends on the process's umask, so it is fixed for the write. It is
  // restored before the first assertion, which could leave the test early.
  mode_t old_mask = umask(022);
  const std::string text = autostart_entry_text("Tumbleden", "/usr/bin/tumbleden", {"--autostart"});
  auto written = write_autostart_entry(file, text);
  umask(old_mask);
  ASSERT_TRUE(written.ok()) << written.error();

  EXPECT_EQ(testing::read_file(file), text);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  // The entry must be alone in its folder, so no temporary file may remain after the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(autostart_entry_enabled(file));

  ASSERT_TRUE(remove_autostart_entry(file).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(autostart_entry_enabled(file));
  // Removing an entry that is already gone counts as success, so switching autostart off twice is
  // no error.
  EXPECT_TRUE(remove_autostart_entry(file).ok());
}

TEST(AutostartEntry, EnabledOnlyWhenNotSwitchedOff) {
  testing::TempHome home;
  const fs::path file = home.root() / "entry.desktop";
  const std::string entry = autostart_entry_text("Tumbleden", "/usr/bin/tumbleden", {"--autostart"});
  // Spaces around the equals sign don't matter, and a Hidden line in a later group says nothing
  // about the entry itself. Text without the main group is not enabled, even if it says
  // Hidden=false.
  const std::map<std::string, bool> cases = {
      {entry, true},
      {entry + "\nHidden=true", false},
      {entry + "\nHidden = true", false},
      {entry + "\nX-GNOME-Autostart-enabled=false", false},
      {entry + "\n[Desktop Action quit]\nHidden=true", true},
      {"Hidden=false\n", false},
      {"", false},
  };
  for (const auto& [text, enabled] : cases) {
    testing::write_file(file, text);
    EXPECT_EQ(autostart_entry_enabled(file), enabled) << text;
  }
}

}  // namespace
}  // namespace tumbleden::shell
