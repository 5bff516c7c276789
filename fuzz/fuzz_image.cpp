// The image module over bytes of any kind, read as each of the three formats: format sniffing,
// header sizes, sheet decoding and the frame reader stay inside their limits and never crash;
// what decodes encodes as PNG and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/image.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

namespace {

// Small enough that a run stays quick; the checks are the same at any size.
constexpr DecodeLimits kLimits{1024, 1024, 16u << 20};

void check(const RgbaImage& img) {
  if (img.width == 0 || img.height == 0 || img.width > kLimits.max_width || img.height > kLimits.max_height ||
      img.pixels.size() != std::size_t{img.width} * img.height * 4)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)sniff_sheet_format(bytes);
  for (SheetFormat format : {SheetFormat::Png, SheetFormat::Gif, SheetFormat::Webp}) {
    (void)read_sheet_size(bytes, format);
    Result<RgbaImage> img = decode_sheet_rgba(bytes, format, kLimits);
    if (img) {
      check(*img);
      if (img->pixels.size() <= 64 * 64 * 4) {
        Result<std::string> png = encode_png(*img);
        if (!png) __builtin_trap();
        Result<RgbaImage> back = decode_sheet_rgba(*png, SheetFormat::Png);
        if (!back || back->pixels != img->pixels) __builtin_trap();
      }
    }
    Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(bytes, format, kLimits);
    if (!reader) continue;
    const ImageSize canvas = (*reader)->canvas();
    for (int i = 0; i < 16; ++i) {
      Result<std::optional<DecodedFrame>> frame = (*reader)->next();
      if (!frame || !*frame) break;
      check((*frame)->image);
      if ((*frame)->image.width != canvas.width || (*frame)->image.height != canvas.height || (*frame)->delay_den == 0)
        __builtin_trap();
    }
  }
  return 0;
}
