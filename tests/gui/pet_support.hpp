#pragma once
// What the display tests of pet windows share: a sheet to show, a library entry for it, and the web
// engine's page processes of this process.
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library.hpp"

namespace tumbleden::testing {

namespace fs = std::filesystem;

// A sheet of two 192 × 208 cells: a round orange creature in the first, nothing in the second.
inline void write_sheet(const fs::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 384, 208);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.95, 0.55, 0.2);
  cairo_arc(cr, 96, 140, 60, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (double x : {74.0, 118.0}) {
    cairo_arc(cr, x, 125, 8, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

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
