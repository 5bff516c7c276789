// A later launch handed to the running program.
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include "library/import.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

// Checks how command lines are taken apart, both those handed over by a later launch and the
// program's own. A later launch shows and focuses the manager, sends "open-tab" events and leaves
// file paths in PendingOpen, which has to be managed on the app beforehand. The second test reads
// whole argument lists and looks at what was asked for and which option was unknown.
TEST(SecondLaunch, OpensTabsInTheirOrderAndTakesExistingPaths) {
  testing::TempHome home;
  testing::write_file(home.root() / "dl" / "cat.zarvo-pet.zip", "zip");
  testing::FakeApp app;
  auto manager = app.add_window("manager");
  auto pending = std::make_shared<PendingOpen>();
  app.manage(pending);

  handle_second_launch(
      app,
      {"/usr/bin/tumbleden", "--quest", "--pets", "--pets", "--Pets", "cat.zarvo-pet.zip", "gone.zip", "--autostart"},
      (home.root() / "dl").string());
  EXPECT_TRUE(manager->visible);
  EXPECT_TRUE(manager->focused);
  std::vector<std::string> tabs;
  for (const auto& e : app.events_named("open-tab")) tabs.push_back(e.payload);
  // The tabs come in a fixed order, not that of the arguments: "--quest" was given first. The
  // repeated "--pets" opens one tab and "--Pets" none.
  EXPECT_EQ(tabs, (std::vector<std::string>{"\"pets\"", "\"quest\""}));
  // Before the state exists the paths wait for the live start.
  std::lock_guard lock(pending->mu);
  EXPECT_EQ(pending->paths, (std::vector<std::filesystem::path>{home.root() / "dl" / "cat.zarvo-pet.zip"}));
}

TEST(CommandLine, HelpAndVersionWinAndAnUnknownOptionIsNamed) {
  using Ask = CommandLine::Ask;
  struct Case {
    std::vector<std::string> args;
    Ask ask;
    std::string unknown;
  };
  // The earlier of help and version wins, and either beats an unknown option even when that comes
  // first. Among unknown options the first is named, and a lone "-" is not an option.
  const Case cases[] = {
      {{"tumbleden"}, Ask::Run, ""},
      {{"tumbleden", "--autostart", "--pets", "fox.zip", "-"}, Ask::Run, ""},
      {{"tumbleden", "--help"}, Ask::Help, ""},
      {{"tumbleden", "fox.zip", "-h"}, Ask::Help, ""},
      {{"tumbleden", "--version", "--help"}, Ask::Version, ""},
      {{"tumbleden", "--bogus", "--help"}, Ask::Help, ""},
      {{"tumbleden", "--Pets", "-x"}, Ask::Unknown, "--Pets"},
      {{"tumbleden", "fox.zip", "-v"}, Ask::Unknown, "-v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine line = read_command_line(c.args);
    EXPECT_EQ(line.ask, c.ask);
    EXPECT_EQ(line.unknown, c.unknown);
  }
  const std::string usage = usage_text("tumbleden");
  EXPECT_TRUE(usage.starts_with("Usage: tumbleden [OPTION...] [FILE...]\n")) << usage;
  for (const char* option : {"--autostart", "--settings", "--system", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tumbleden
