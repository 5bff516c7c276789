#pragma once
// What the display tests of pets share: a small sheet drawn here and commands called as the manager
// page calls them.
#include <gtk/gtk.h>

#include <cairo.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/json.hpp"
#include "gui/gui_support.hpp"
#include "shell/app.hpp"

namespace tumbleden::testing {

// A sheet of two 192 × 208 cells: a round orange creature in the first, nothing in the second.
inline void write_pet_sheet(const std::filesystem::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 384, 208);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.95, 0.55, 0.2);
  cairo_arc(cr, 96, 140, 60, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (double x : {74.0, 118.0}) {
    cairo_arc(cr, x, 125, 8, 0, 2 * G_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// What the manager page gets back from a command: "ok <json>" or "err <json>".
inline std::string call_from_page(shell::Window& page, const std::string& command, const json::Json& args) {
  json::Json reply = run_js(page, fmt::format(R"(
    const text = await window.webkit.messageHandlers.tumbleden.postMessage({{cmd: {}, json: {}}});
    return JSON.parse(text);)",
                                              json::Json(command).dump(), json::Json(args.dump()).dump()));
  if (reply.is_object() && reply.contains("ok")) return "ok " + reply["ok"].dump();
  if (reply.is_object() && reply.contains("err")) return "err " + reply["err"].dump();
  return "no answer: " + reply.dump();
}

}  // namespace tumbleden::testing
