#pragma once
// A later launch of the program, handed to the running instance.
#include <string>
#include <vector>

namespace tumbleden {
namespace shell {
class App;
}

// The manager's tabs that "--<tab>" on a later launch opens, in the order they are acted on.
inline constexpr const char* kTabFlags[] = {"settings", "about", "pets",  "quest", "today",
                                            "habits",   "time",  "notes", "stats", "system"};

// args[0] is the program's path; cwd is the folder the later launch was started in.
void handle_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tumbleden
