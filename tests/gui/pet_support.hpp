#pragma once
// What the display tests of pet windows share: a library entry for a sheet, and the web
// engine's page processes of this process.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library.hpp"

namespace tumbleden::testing {

namespace fs = std::filesystem;

inline library::LibraryEntry entry(const std::string& key, const fs::path& sheet) {
  library::LibraryEntry e;
  e.key = key;
  e.display_name = key.substr(2);
  e.sheet_path = sheet;
  library::set_resource_urls(e, "00000001");
  return e;
}

// The web engine's page processes that a process (this one unless told) started.
inline std::vector<int> web_process_ids(long parent_pid = getpid()) {
  std::vector<int> ids;
  for (const auto& p : fs::directory_iterator("/proc")) {
    std::ifstream status(p.path() / "status");
    std::string line, name;
    long parent = -1;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name = line.substr(6);
      if (line.starts_with("PPid:")) parent = std::stol(line.substr(6));
    }
    if (parent == parent_pid && name.starts_with("WebKitWebProces")) ids.push_back(std::stoi(p.path().filename()));
  }
  return ids;
}
inline std::size_t web_processes() { return web_process_ids().size(); }

}  // namespace tumbleden::testing
