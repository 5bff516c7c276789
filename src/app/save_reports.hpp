#pragma once
// A state file that could not be saved reaches the user once, until a save of it works again.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tumbleden {

namespace shell {
class App;
}

// Which files the user has been told about.
class SaveReports {
 public:
  // The sentence to show for a write's outcome (error: the system's text, none for a success):
  // one for the first failure since the file last saved, none otherwise.
  std::optional<std::string> take(const std::filesystem::path& path, const std::optional<std::string>& error);

 private:
  std::mutex mu_;
  std::set<std::filesystem::path> failing_;
};

// "Tumbleden couldn't save your settings: the disk is full. …", from the system's error text.
std::string save_failure_text(const std::filesystem::path& path, std::string_view error);

// From now on the state-file writer's failures reach the user, as an error in the manager window
// when it shows, else as a desktop notification. The app must outlive every later save.
void report_failed_saves(shell::App& app);

}  // namespace tumbleden
