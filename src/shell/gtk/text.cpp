/*
 * Turns a text into a block of ARGB pixels. The text is measured on a throwaway surface, shrunk if
 * it is too wide, then drawn on a surface of the final size, outline first and fill over it, and
 * copied out row by row. Measuring and drawing build their layouts with the same function, so the
 * measured size holds for the drawn text.
 */
#include "shell/gtk/drawn_window.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "shell/paths.hpp"

namespace tumbleden::shell::gtk {
namespace {

// The pixel font that ships with the program, added to fontconfig once; the desktop's monospace
// face when it is missing.
const char* font_family() {
  // The static initialiser runs once even with several threads, so the font file is not added
  // again.
  static const char* family = [] {
    Result<std::filesystem::path> file = resolve_resource("resources/fonts/tiny5.woff2");
    if (!file || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file->c_str()))) return "monospace";
    return "Tiny5";
  }();
  return family;
}

// The caller releases the layout. Font options go on its own context: no smoothing and no hinting,
// which keeps the edges of a pixel font hard.
PangoLayout* layout_for(cairo_t* cr, const TextStyle& style, std::string_view text, double font_px) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  PangoFontDescription* font = pango_font_description_from_string(font_family());
  // An absolute size is in pixels times PANGO_SCALE (1024), not in points, so 10 pixels give 10240
  // whatever the screen resolution.
  pango_font_description_set_absolute_size(font, std::max(1.0, font_px) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// Reads 0xRRGGBB: 0xff8000 gives 1.0, about 0.5 and 0. Higher bits are ignored.
void rgb(cairo_t* cr, std::uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0);
}

}  // namespace

std::optional<TextPixels> text_pixels(const TextStyle& style, std::string_view text) {
  // Written as a negated comparison so that a NaN size is refused as well.
  if (text.empty() || !(style.font_px > 0)) return std::nullopt;
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* pcr = cairo_create(probe);
  double font = style.font_px;
  PangoLayout* layout = layout_for(pcr, style, text, font);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Shrunk to fit the room, never below 7 pixels.
  if (style.max_width > 0 && w > style.max_width) {
    // A 20 pixel font measuring 300 in a room of 200 becomes floor(13.3) = 13. The text is
    // measured again because widths do not scale exactly.
    font = std::max(7.0, std::floor(font * style.max_width / w));
    g_object_unref(layout);
    layout = layout_for(pcr, style, text, font);
    pango_layout_get_pixel_size(layout, &w, &h);
  }
  g_object_unref(layout);
  cairo_destroy(pcr);
  cairo_surface_destroy(probe);
  // Rounded up so that a fractional outline fits: 1.5 reserves 2 pixels on each side.
  const int pad = static_cast<int>(std::ceil(style.outline_px));
  TextPixels out;
  // At least one pixel keeps the surface valid; the upper limits bound the memory, and text beyond
  // them is cut off.
  out.width = std::clamp(w + 2 * pad, 1, 4096);
  out.height = std::clamp(h + 2 * pad, 1, 1024);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  layout = layout_for(cr, style, text, font);
  cairo_move_to(cr, pad, pad);
  if (style.outline_px > 0) {
    pango_cairo_layout_path(cr, layout);
    rgb(cr, style.outline);
    // A stroke lies half on each side of the glyph's edge, so double width leaves outline_px
    // outside; the fill then covers the inner half.
    cairo_set_line_width(cr, 2 * style.outline_px);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    // Stroking clears the path and with it the current point, which the fill needs again.
    cairo_move_to(cr, pad, pad);
  }
  rgb(cr, style.colour);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.argb.resize(std::size_t(out.width) * out.height);
  // Rows are copied singly because the surface's stride may be wider than the image. The pixels
  // keep cairo's form, with colour premultiplied by alpha.
  for (int y = 0; y < out.height; ++y)
    std::copy_n(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride), out.width,
                out.argb.begin() + std::size_t(y) * out.width);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace tumbleden::shell::gtk
