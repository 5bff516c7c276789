#pragma once
// Pet pictures without a display: PNG, GIF and WebP sheets and animations decoded to 8-bit RGBA
// under size and memory limits, and RGBA encoded as PNG. Errors carry the decoder's own words.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tumbleden::library {

// A sprite sheet's image format, told from the file's first bytes, never from its name.
enum class SheetFormat { Webp, Png, Gif };

// Rows top to bottom, 4 bytes a pixel, alpha not premultiplied.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  RgbaImage() = default;
  RgbaImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4, 0) {}
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return pixels[(std::size_t{y} * width + x) * 4 + 3]; }
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What one decode may take. The pixels it hands back are not counted: their size follows from the
// width and height limits; what the decoder needs besides them is.
struct DecodeLimits {
  std::uint32_t max_width = 8192;
  std::uint32_t max_height = 8192;
  std::uint64_t max_working_bytes = 128ull << 20;
};

// PNG by its signature, GIF87a/GIF89a, RIFF....WEBP; else "expected a WebP, PNG or GIF image".
Result<SheetFormat> sniff_sheet_format(std::string_view bytes);

// The pixel size from the image header alone (the canvas of an animation). Enough of the file's
// start will do: no pixel is decoded.
Result<ImageSize> read_sheet_size(std::string_view bytes, SheetFormat format);

// The whole picture; of an animated GIF or WebP its first frame on the full canvas.
Result<RgbaImage> decode_sheet_rgba(std::string_view bytes, SheetFormat format, const DecodeLimits& limits = {});

// PNG bytes of 8-bit RGBA pixels.
Result<std::string> encode_png(const RgbaImage& image);

// One frame of an animation on its full canvas, with how long it shows: num/den milliseconds.
struct DecodedFrame {
  RgbaImage image;
  std::uint64_t delay_num = 0;
  std::uint64_t delay_den = 1;
};

// Frames one at a time, each composed onto the canvas (placement, blending, disposal applied; a GIF
// frame disposed to its background leaves transparency). A still picture is one frame of delay 0.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual ImageSize canvas() const = 0;
  // None after the last frame.
  virtual Result<std::optional<DecodedFrame>> next() = 0;
};

// Fails when the canvas is beyond the limits; the frames' own memory is the caller's to count.
Result<std::unique_ptr<FrameReader>> open_frame_reader(std::string_view bytes, SheetFormat format,
                                                       const DecodeLimits& limits = {});

}  // namespace tumbleden::library
