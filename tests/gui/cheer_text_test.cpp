// A milestone cheer drawn in the program's pixel font over a pet: the longest one, "100 DAYS!",
// fits its window whole at every size a user picks, from its pop to well into its rise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pets/engine/effects.hpp"
#include "pets/engine/lanes.hpp"
#include "pets/engine/sheet_model.hpp"
#include "pets/overlay_draw.hpp"
#include "shell/gtk/drawn_window.hpp"
#include "shell/paths.hpp"

namespace tumbleden::pets {
namespace {

TEST(CheerText, OneHundredDaysShowsWholeAtEveryScale) {
  shell::set_resource_dir_override(std::filesystem::path(TUMBLEDEN_BINARY).parent_path());
  struct Restore {
    ~Restore() { shell::set_resource_dir_override(std::nullopt); }
  } restore;

  engine::Overlay o = engine::make_overlay(0);
  o.cheer = engine::Cheer{"100 DAYS!", 0};  // the longest the habits send
  engine::PetArt art;
  for (const double scale : {0.5, 0.75, 1.0, 1.25, 1.5}) {
    // A grid pet (the starters' sheets) on the bottom lane, its head at the top of its cell: the
    // least room above it.
    const engine::WindowSize size =
        engine::window_size(engine::SheetModel(json::Json::object()), scale, engine::Lane::Bottom);
    OverlayPlace at{double(size.w), double(size.margin), double(size.h), engine::kGridCellW, engine::kGridCellH, 0,
                    engine::kGridCellH, 1, 0};
    for (const double t : {0.0, 0.04, 0.08, 0.25}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << ", " << t << " of its life");
      const std::vector<OverlayItem> items = overlay_items(o, t * engine::Life::cheer, at, art);
      auto text = std::find_if(items.begin(), items.end(),
                               [](const OverlayItem& i) { return i.kind == OverlayItem::Kind::Text; });
      ASSERT_NE(text, items.end());
      EXPECT_EQ(text->text, "100 DAYS!");
      const std::optional<shell::TextPixels> pixels =
          shell::gtk::text_pixels({text->font_px, text->colour, text->outline, text->outline_px, text->w}, text->text);
      ASSERT_TRUE(pixels);
      // Placed as the pets place a text: centred on x, its bottom at y.
      const double left = std::round(text->x - pixels->width / 2.0), top = std::round(text->y - pixels->height);
      EXPECT_GE(left, 0);
      EXPECT_LE(left + pixels->width, size.w);
      EXPECT_GE(top, 0);
      EXPECT_LE(top + pixels->height, size.h + size.margin);
    }
  }
}

}  // namespace
}  // namespace tumbleden::pets
