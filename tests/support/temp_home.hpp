#pragma once
// A temporary home with its own XDG folders, removed at the end of the test.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tumbleden::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_dir() const;  // the application's configuration folder
  std::filesystem::path data_dir() const;
  std::filesystem::path cache_dir() const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tumbleden::testing
