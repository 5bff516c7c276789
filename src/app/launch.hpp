#pragma once
// A later launch of the program, handed to the running instance.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tumbleden {
namespace shell {
class App;
}

// The manager's tabs that "--<tab>" on a later launch opens, in the order they are acted on.
inline constexpr const char* kTabFlags[] = {"settings", "about", "pets",  "quest", "today",
                                            "habits",   "time",  "notes", "stats", "system"};

// What the command line asks for before anything starts: --help and --version are answered and the
// program ends; an unknown option ends it with the usage on standard error.
struct CommandLine {
  enum class Ask { Run, Help, Version, Unknown } ask = Ask::Run;
  std::string unknown;  // the first unknown option
};
CommandLine read_command_line(std::span<const std::string> args);
std::string usage_text(std::string_view program);

// args[0] is the program's path; cwd is the folder the later launch was started in.
void handle_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tumbleden
