#pragma once
// What the benchmarks of pets in the program's own shell share: a drawn sheet and a state with one
// library pet, "l_bench".
#include <cairo.h>
#include <glib.h>

#include <filesystem>
#include <memory>

#include "app/state.hpp"
#include "library/library.hpp"
#include "pets/pets.hpp"

namespace bench {

// A sheet of `cells` cells of 192 × 208: a round orange figure in the first, nothing in the rest.
inline void write_pet_sheet(const std::filesystem::path& file, int cells = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 192 * cells, 208);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.95, 0.55, 0.2);
  cairo_arc(cr, 96, 140, 60, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// The program's state with its folders in `home` and the pet "l_bench" drawn from `sheet` in its
// library, the displays read and the state managed by `app`; from the shell's setup.
inline std::shared_ptr<tumbleden::AppState> manage_pet_state(tumbleden::shell::App& app,
                                                             const std::filesystem::path& home,
                                                             const std::filesystem::path& sheet) {
  using namespace tumbleden;
  auto state = std::make_shared<AppState>(StatePaths::in(home / "config", home / "data"));
  library::LibraryEntry e;
  e.key = "l_bench";
  e.display_name = "Bench";
  e.sheet_path = sheet;
  library::set_resource_urls(e, "00000001");
  state->library.lock()->pets["l_bench"] = e;
  *state->display.lock() = pets::build_display_snapshot(app);
  app.manage(state);
  return state;
}

}  // namespace bench
