/*
 * Reads the program's options and acts on the arguments of a later launch. kTabFlags drives the
 * parsing, the help text and the tab opening, so a tab added there is picked up by all three.
 */
#include "app/launch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/events.hpp"
#include "app/setup_repairs.hpp"
#include "desktop/manager.hpp"
#include "library/import.hpp"

namespace tumbleden {

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") return {CommandLine::Ask::Help, {}};
    // Help and version return at once and win over an unknown option seen earlier: "--foo --help"
    // gives Help.
    if (arg == "--version") return {CommandLine::Ask::Version, {}};
    // Anything else not starting with "-" is a file to import.
    if (arg.size() < 2 || arg.front() != '-') continue;
    bool known = arg == "--autostart";
    for (const char* tab : kTabFlags) known = known || arg == std::string("--") + tab;
    // Only the first unknown option is kept; the loop goes on because a later --help or --version
    // may still replace it.
    if (!known && line.ask == CommandLine::Ask::Run) line = {CommandLine::Ask::Unknown, arg};
  }
  return line;
}

std::string usage_text(std::string_view program) {
  std::string tabs;
  for (const char* tab : kTabFlags) tabs += fmt::format("{}--{}", tabs.empty() ? "" : ", ", tab);
  return fmt::format(
      "Usage: {} [OPTION...] [FILE...]\n"
      "Pets on your desktop. Files named (pet folders, pet.json files, sheets, GIF or WebP files, zip packages)\n"
      "are imported; a running Tumbleden takes them and the options below.\n"
      "\n"
      "  --autostart   start as at login: the manager opens only when needed\n"
      "  {}\n"
      "                open the manager on that tab\n"
      "  -h, --help    show this help and end\n"
      "  --version     show the version and end\n",
      program, tabs);
}

void handle_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  show_manager_window(app);
  // Tabs are sent in table order, not argument order: "--stats --pets" sends pets, then stats, so
  // stats is the one left in pending_tab.
  for (const char* tab : kTabFlags) {
    std::string flag = std::string("--") + tab;
    if (std::find(args.begin(), args.end(), flag) != args.end()) emit_open_tab(app, tab);
  }
  std::vector<std::filesystem::path> paths = launch_paths(args, cwd);
  if (!paths.empty()) library::import_launch_paths(app, std::move(paths));
}

}  // namespace tumbleden
