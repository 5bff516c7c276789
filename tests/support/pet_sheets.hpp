#pragma once
// Small pet sheets drawn by the tests themselves: rectangles of chosen alpha on transparency,
// figures that lean one way or stand straight, zarvo grids and pet folders around them.
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "library/image.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::testing {

using library::RgbaImage;

inline void paint(RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::uint8_t alpha, std::array<std::uint8_t, 3> rgb = {200, 90, 40}) {
  for (std::uint32_t j = y; j < y + h && j < img.height; ++j)
    for (std::uint32_t i = x; i < x + w && i < img.width; ++i) {
      std::uint8_t* p = &img.pixels[(std::size_t{j} * img.width + i) * 4];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = alpha;
    }
}

inline std::string png(const RgbaImage& img) { return library::encode_png(img).value(); }

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The first bytes of a PNG whose header says w × h, with a correct header CRC and nothing after it.
inline std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  // CRC-32 of the chunk type and data.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : ihdr) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(~crc);
}

// A figure in zarvo cell (column, row): a body and a head shifted `lean` pixels to the right (a
// negative lean to the left). Its opaque box is x 81+lean .. 111+lean (or the body), y 50 .. 180.
inline void draw_figure(RgbaImage& img, std::uint32_t column, std::uint32_t row, int lean = 0,
                        std::uint8_t alpha = 255) {
  const std::uint32_t ox = column * 192, oy = row * 208;
  paint(img, ox + 86, oy + 80, 20, 100, alpha);
  paint(img, static_cast<std::uint32_t>(static_cast<int>(ox) + 81 + lean), oy + 50, 30, 30, alpha, {40, 90, 200});
}

// A zarvo sheet (v1: 9 rows, v2: 11) with a straight figure in every cell of every row.
inline RgbaImage zarvo_sheet(int version) {
  RgbaImage img(1536, version == 1 ? 1872 : 2288);
  for (std::uint32_t row = 0; row < img.height / 208; ++row)
    for (std::uint32_t column = 0; column < 8; ++column) draw_figure(img, column, row);
  return img;
}

// GIF files frame by frame (giflib writes them).

struct GifFrame {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::uint8_t> indices;  // w·h, rows top to bottom
  int disposal = DISPOSAL_UNSPECIFIED;
  int delay_cs = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;
};

// Palette: 0 black, 1 red, 2 green, 3 blue.
inline std::string gif_bytes(int w, int h, const std::vector<GifFrame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* b, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
        return n;
      },
      &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, f.interlace, nullptr);
    std::vector<int> order;
    if (f.interlace) {
      for (int pass = 0, start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2}; pass < 4; ++pass)
        for (int row = start[pass]; row < f.h; row += step[pass]) order.push_back(row);
    } else {
      for (int row = 0; row < f.h; ++row) order.push_back(row);
    }
    for (int row : order) {
      std::vector<GifPixelType> line(f.indices.begin() + row * f.w, f.indices.begin() + (row + 1) * f.w);
      EGifPutLine(gif, line.data(), f.w);
    }
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// A lossless WebP animation written a frame at a time, so a caller never needs to hold every frame.
class WebpAnimationWriter {
 public:
  WebpAnimationWriter(int w, int h, int method = 4) : w_(w), h_(h) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    enc_ = WebPAnimEncoderNew(w, h, &options);
    WebPConfigInit(&config_);
    config_.lossless = 1;
    config_.method = method;
  }
  WebpAnimationWriter(const WebpAnimationWriter&) = delete;
  WebpAnimationWriter& operator=(const WebpAnimationWriter&) = delete;
  ~WebpAnimationWriter() { WebPAnimEncoderDelete(enc_); }

  void add(const RgbaImage& frame, int delay_ms) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = w_;
    pic.height = h_;
    WebPPictureImportRGBA(&pic, frame.pixels.data(), w_ * 4);
    WebPAnimEncoderAdd(enc_, &pic, t_, &config_);
    WebPPictureFree(&pic);
    t_ += delay_ms;
  }

  std::string finish() {
    WebPAnimEncoderAdd(enc_, nullptr, t_, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc_, &data);
    std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    return out;
  }

 private:
  WebPAnimEncoder* enc_;
  WebPConfig config_;
  int w_, h_;
  int t_ = 0;
};

// Frames of the same size, each shown for its delay.
inline std::string webp_animation(const std::vector<RgbaImage>& frames, const std::vector<int>& delays_ms) {
  WebpAnimationWriter out(static_cast<int>(frames[0].width), static_cast<int>(frames[0].height));
  for (std::size_t i = 0; i < frames.size(); ++i) out.add(frames[i], delays_ms[i]);
  return out.finish();
}

// A pet folder holding pet.json and its sheet.
inline void write_pet(const std::filesystem::path& folder, std::string_view manifest, std::string_view sheet_name,
                      std::string_view sheet) {
  write_file(folder / "pet.json", manifest);
  write_file(folder / sheet_name, sheet);
}

// A home where the program has run before (settings.json), with the pet "l_fox" in its pets folder
// and these instances saved as out.
inline void saved_fox_pets(const TempHome& home, std::string_view instances) {
  write_file(home.config_dir() / "settings.json", "{}");
  write_pet(home.data_dir() / "pets" / "fox", R"({"id": "fox", "displayName": "Fox", "spriteVersionNumber": 2})",
            "spritesheet.webp", png(zarvo_sheet(2)));
  write_file(home.data_dir() / "instances.json", instances);
}

// An 8 × 8 GIF of one colour (palette index 0 to 3).
inline const std::string& tiny_gif(std::uint8_t colour = 1) {
  static const std::array<std::string, 4> made = [] {
    std::array<std::string, 4> gifs;
    for (std::uint8_t c = 0; c < 4; ++c) gifs[c] = gif_bytes(8, 8, {{0, 0, 8, 8, std::vector<std::uint8_t>(64, c)}});
    return gifs;
  }();
  return made[colour % 4];
}

// A small animation pet on tiny_gif: a 2 × 2 grid of 4 × 4 cells; `more` adds members to pet.json
// ("\"price\": 1.50, ").
inline void write_animation_pet(const std::filesystem::path& folder, std::string_view id, std::string_view name,
                                std::string_view more = "") {
  write_pet(folder,
            std::string(R"({"id": ")") + std::string(id) + R"(", "displayName": ")" + std::string(name) + "\", " +
                std::string(more) +
                R"("spritesheetPath": "s.gif", "tumbleden": {"animation": {"cellWidth": 4, "cellHeight": 4,
                "columns": 2, "frames": 4, "delays": [100, 100, 100, 100]}}})",
            "s.gif", tiny_gif());
}

}  // namespace tumbleden::testing
