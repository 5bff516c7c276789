/*
 * Recognises PNG, GIF and WebP data, reads its size, decodes it to RGBA and encodes RGBA as PNG. A
 * still decode gives one picture, the first frame of an animation; a frame reader gives full
 * canvases one after another, so its caller never has to know how frames build on each other. The
 * decoders check the size and the estimated working memory against the limits before they allocate
 * their large buffers. The animation readers keep pointing into the caller's bytes, which must
 * therefore outlive them.
 */
#include "library/image.hpp"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tumbleden::library {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG stores its numbers with the highest byte first. Each shifted byte is widened to unsigned
// beforehand, since a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le16(const unsigned char* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Width and height are limited separately, and a side equal to its limit passes. Zero is refused
// here, so the code after a passed check can count on at least one pixel.
Result<void> check_size(std::uint32_t w, std::uint32_t h, const DecodeLimits& limits) {
  if (w == 0 || h == 0) return make_error(fmt::format("the image is empty ({}×{})", w, h));
  if (w > limits.max_width || h > limits.max_height)
    return make_error(
        fmt::format("the image is {}×{}, larger than the {}×{} allowed", w, h, limits.max_width, limits.max_height));
  return {};
}

Result<void> check_working(std::uint64_t bytes, const DecodeLimits& limits) {
  if (bytes > limits.max_working_bytes)
    return make_error(fmt::format("decoding the image would need more than {} MiB", limits.max_working_bytes >> 20));
  return {};
}

// ---- PNG ----------------------------------------------------------------------------------------

Result<ImageSize> png_size(std::string_view bytes) {
  // The signature, then IHDR: length 13, type, width, height, five bytes, CRC.
  if (bytes.size() < 33) return make_error("the PNG header is cut short");
  const unsigned char* p = bytes_of(bytes);
  if (std::memcmp(p, kPngSignature, 8) != 0) return make_error("not a PNG file");
  if (be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0)
    return make_error("the PNG file does not start with IHDR");
  // The CRC covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is stored
  // right after them at offset 29.
  if (crc32(crc32(0, nullptr, 0), p + 12, 17) != be32(p + 29)) return make_error("the PNG header's CRC is wrong");
  const std::uint32_t w = be32(p + 16), h = be32(p + 20);
  // The PNG format keeps each side within 31 bits, so larger values mean a damaged header.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
    return make_error(fmt::format("the PNG header gives an invalid size {}×{}", w, h));
  return ImageSize{w, h};
}

Result<RgbaImage> png_decode(std::string_view bytes, const DecodeLimits& limits) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This reads only the header, so the size can be checked before the pixel buffer is allocated.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return make_error(image.message);
  // Between a successful begin and the finish call, libpng's state belongs to this function, so an
  // early return has to go through here to free it. The begin and finish calls free it themselves
  // when they fail.
  auto fail = [&](std::string text) -> Result<RgbaImage> {
    png_image_free(&image);
    return make_error(std::move(text));
  };
  if (Result<void> r = check_size(image.width, image.height, limits); !r) return fail(r.error());
  // libpng keeps a few rows (at most 16-bit RGBA) and its inflate state beside the output.
  if (Result<void> r = check_working(std::uint64_t{image.width} * 8 * 4 + (1u << 18), limits); !r)
    return fail(r.error());
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out(image.width, image.height);
  // Finishing releases libpng's state on success too, so no free follows. The stride of 0 means
  // rows packed without gaps, as `out` holds them.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return make_error(image.message);
  return out;
}

// ---- GIF ----------------------------------------------------------------------------------------

struct MemoryInput {
  const unsigned char* data;
  std::size_t size;
  // Never passes `size`, which keeps the subtraction in read_memory from wrapping around.
  std::size_t pos = 0;
};

// The callback giflib reads through. At the end of the data it hands over fewer bytes than wanted,
// down to 0, and giflib reports that as a read error, so a truncated file fails instead of reading
// past the buffer.
int read_memory(GifFileType* gif, GifByteType* out, int want) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(want, 0)), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

std::string gif_error(int code) {
  // giflib returns null for a code it does not know, which must not reach the std::string
  // constructor.
  const char* text = GifErrorString(code);
  return text ? std::string(text) : fmt::format("GIF error {}", code);
}

struct Rect {
  // Signed 64-bit, so that adding a position and a size from the file cannot overflow.
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};

// Composes GIF frames on one canvas that lives as long as the reader. A frame may cover only part
// of the canvas and leave the rest showing what came before, so frames have to be drawn in file
// order and none can be skipped.
class GifReader final : public FrameReader {
 public:
  static Result<std::unique_ptr<GifReader>> open(std::string_view bytes, const DecodeLimits& limits,
                                                 bool canvas_is_working) {
    auto r = std::unique_ptr<GifReader>(new GifReader(bytes, canvas_is_working));
    int error = 0;
    // giflib keeps the address of input_, so the reader must not move afterwards; it is therefore
    // created on the heap before the file is opened. Its destructor also closes the file when a
    // later check fails.
    r->gif_ = DGifOpen(&r->input_, read_memory, &error);
    if (!r->gif_) return make_error(gif_error(error));
    // A negative size becomes 0 here, which check_size refuses as empty.
    const auto w = static_cast<std::uint32_t>(std::max(r->gif_->SWidth, 0));
    const auto h = static_cast<std::uint32_t>(std::max(r->gif_->SHeight, 0));
    if (Result<void> ok = check_size(w, h, limits); !ok) return make_error(ok.error());
    // The canvas the frames are drawn on, and the copy that "restore to previous" needs.
    const std::uint64_t canvas = std::uint64_t{w} * h * 4;
    // A reader of all frames counts the canvas twice, a reader of the first frame once, plus one
    // line of w bytes. For 100 × 50 that is 40,100 bytes against 20,100.
    if (Result<void> ok = check_working(canvas * (canvas_is_working ? 2 : 1) + w, limits); !ok)
      return make_error(ok.error());
    r->canvas_ = RgbaImage(w, h);
    return r;
  }

  ~GifReader() override {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }

  ImageSize canvas() const override { return {canvas_.width, canvas_.height}; }

  Result<std::optional<DecodedFrame>> next() override {
    Result<bool> drawn = draw_next();
    if (!drawn) return make_error(drawn.error());
    if (!*drawn) return std::optional<DecodedFrame>();
    // The canvas is copied because the next frame is drawn on top of it. GIF delays are in
    // hundredths of a second, so a delay of 7 is passed on as 70/1 milliseconds.
    return std::optional<DecodedFrame>(DecodedFrame{canvas_, std::uint64_t{delay_cs_} * 10, 1});
  }

  // The first frame; the canvas itself is handed over.
  Result<RgbaImage> first() {
    Result<bool> drawn = draw_next();
    if (!drawn) return make_error(drawn.error());
    if (!*drawn) return make_error("the GIF holds no image");
    // The canvas is moved out, so the reader must not draw again after this.
    return std::move(canvas_);
  }

 private:
  GifReader(std::string_view bytes, bool keep_previous)
      : input_{bytes_of(bytes), bytes.size()}, keep_previous_(keep_previous) {}

  // Carries out what the last drawn frame asked for once it has been shown. This waits until the
  // next frame is wanted, because the caller must first see the frame undisturbed.
  void dispose_previous() {
    if (disposal_ == DISPOSE_BACKGROUND) {
      // Only the last frame's own rectangle is cleared, and to transparent rather than to the
      // file's background colour.
      for_each_canvas_pixel(last_, [&](std::size_t i, std::size_t) { std::memset(&canvas_.pixels[i], 0, 4); });
    } else if (disposal_ == DISPOSE_PREVIOUS && !saved_.empty()) {
      // A swap is enough, since the drawn-over pixels now in saved_ are dropped just below.
      canvas_.pixels.swap(saved_);
    }
    // Reset so that the same disposal is not applied a second time if the next frame fails before
    // it sets its own.
    disposal_ = DISPOSAL_UNSPECIFIED;
    saved_.clear();
  }

  // Calls f(canvas byte offset, frame pixel index) for the part of the rectangle inside the canvas.
  template <class F>
  void for_each_canvas_pixel(const Rect& r, F&& f) {
    // Clipping changes which pixels are visited but not how they are numbered: the frame index
    // still counts the full width r.w. A frame 5 wide at x = 7 on a canvas 10 wide gives columns 7
    // to 9, frame pixels 0 to 2 of each row, and skips 3 and 4.
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), x1 = std::min<std::int64_t>(r.x + r.w, canvas_.width);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0), y1 = std::min<std::int64_t>(r.y + r.h, canvas_.height);
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        f(static_cast<std::size_t>((y * canvas_.width + x) * 4), static_cast<std::size_t>((y - r.y) * r.w + (x - r.x)));
  }

  // Walks the file's records up to the next image and draws it. False means the file's end was
  // reached, which is not an error.
  Result<bool> draw_next() {
    dispose_previous();
    // Fresh for each frame, so a frame without a control block of its own does not inherit the
    // previous one's delay, transparency or disposal.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return make_error(gif_error(gif_->Error));
      if (type == TERMINATE_RECORD_TYPE) return false;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return make_error(gif_error(gif_->Error));
        // giflib puts the block's length in its first byte; a control block needs 4 bytes after
        // it.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) DGifExtensionToGCB(block[0], block + 1, &gcb);
        // An extension's remaining blocks must be read to the end, even when unused, or the next
        // record would be looked for in the middle of them.
        while (block) {
          if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return make_error(gif_error(gif_->Error));
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return make_error(gif_error(gif_->Error));
      return draw_image(gcb);
    }
  }

  Result<bool> draw_image(const GraphicsControlBlock& gcb) {
    const GifImageDesc& d = gif_->Image;
    const Rect r{d.Left, d.Top, d.Width, d.Height};
    // Checked before any line is read: a frame may hang over the canvas's edge, but may not be
    // larger than the canvas, so no frame costs more than the canvas does.
    if (r.w < 0 || r.h < 0 || r.w > canvas_.width || r.h > canvas_.height)
      return make_error(
          fmt::format("a GIF frame of {}×{} is larger than its {}×{} canvas", r.w, r.h, canvas_.width, canvas_.height));
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
    if (!map || !map->Colors) return make_error("a GIF frame has no colour table");
    // Has to happen before the first line is drawn. The copy is as large as the canvas, so it is
    // made only when this frame asks for it and another frame may follow.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS && keep_previous_) saved_ = canvas_.pixels;

    if (r.w == 0 || r.h == 0) {
      // Nothing to draw; the compressed data still has to be passed over.
      int size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif_, &size, &block) == GIF_ERROR) return make_error(gif_error(gif_->Error));
      while (block)
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return make_error(gif_error(gif_->Error));
    } else {
      // Each line is drawn as it is read (an interlaced frame's lines come in pass order), so a
      // frame needs one line of memory.
      std::vector<GifPixelType> line(static_cast<std::size_t>(r.w));
      const int colours = map->ColorCount;
      auto read_row = [&](std::int64_t row) -> bool {
        if (DGifGetLine(gif_, line.data(), static_cast<int>(r.w)) == GIF_ERROR) return false;
        // The rectangle is a single row, so `i` is simply the column within `line`.
        for_each_canvas_pixel(Rect{r.x, r.y + row, r.w, 1}, [&](std::size_t at, std::size_t i) {
          const int index = line[i];
          // The transparent index leaves what the canvas already shows, and so does an index
          // beyond the colour table, which would otherwise read outside it.
          if (index == gcb.TransparentColor || index >= colours) return;
          const GifColorType& c = map->Colors[index];
          canvas_.pixels[at] = c.Red;
          canvas_.pixels[at + 1] = c.Green;
          canvas_.pixels[at + 2] = c.Blue;
          canvas_.pixels[at + 3] = 255;
        });
        return true;
      };
      bool ok = true;
      if (d.Interlace) {
        // Lines come in four passes. For a frame 10 high: rows 0 and 8, then 4, then 2 and 6, then
        // 1, 3, 5, 7 and 9.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
          for (std::int64_t row = kStart[pass]; row < r.h && ok; row += kStep[pass]) ok = read_row(row);
      } else {
        for (std::int64_t row = 0; row < r.h && ok; ++row) ok = read_row(row);
      }
      if (!ok) return make_error(gif_error(gif_->Error));
    }
    // Remembered for the next call, when dispose_previous needs this frame's mode and rectangle.
    disposal_ = gcb.DisposalMode;
    last_ = r;
    delay_cs_ = static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0));
    return true;
  }

  MemoryInput input_;
  bool keep_previous_;  // false when only the first frame is wanted
  GifFileType* gif_ = nullptr;
  RgbaImage canvas_;
  std::vector<std::uint8_t> saved_;
  int disposal_ = DISPOSAL_UNSPECIFIED;
  Rect last_;
  std::uint32_t delay_cs_ = 0;
};

Result<ImageSize> gif_size(std::string_view bytes) {
  if (bytes.size() < 10) return make_error("the GIF header is cut short");
  if (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a") return make_error("not a GIF file");
  // The canvas size stands in bytes 6 to 9, lowest byte first. A zero side is passed on here and
  // refused only by a decode.
  return ImageSize{le16(bytes_of(bytes) + 6), le16(bytes_of(bytes) + 8)};
}

// ---- WebP ---------------------------------------------------------------------------------------

std::string webp_status(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "the WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid WebP decoding parameters";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "the WebP data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the WebP file uses a feature that is not supported";
    case VP8_STATUS_SUSPENDED:
      return "WebP decoding was suspended";
    case VP8_STATUS_USER_ABORT:
      return "WebP decoding was stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the WebP data is cut short";
    case VP8_STATUS_OK:
      break;
  }
  return "WebP decoding failed";
}

Result<WebPBitstreamFeatures> webp_features(std::string_view bytes) {
  WebPBitstreamFeatures f{};
  const VP8StatusCode status = WebPGetFeatures(bytes_of(bytes), bytes.size(), &f);
  if (status != VP8_STATUS_OK) return make_error(webp_status(status));
  return f;
}

// What libwebp allocates beside the output: a lossless picture is held whole as 32-bit pixels; a
// lossy one keeps a few macroblock rows, and its alpha plane whole (twice while it is unpacked).
std::uint64_t webp_working_bytes(const WebPBitstreamFeatures& f) {
  const std::uint64_t w = static_cast<std::uint64_t>(std::max(f.width, 0)),
                      h = static_cast<std::uint64_t>(std::max(f.height, 0));
  // Format 2 is lossless. A 100 × 100 picture counts as 100 × 132 × 4 = 52,800 bytes when
  // lossless, and as 20,000 + 51,200 = 71,200 when lossy with alpha.
  if (f.format == 2) return w * (h + 32) * 4;
  return (f.has_alpha ? 2 * w * h : 0) + w * 32 * 16;
}

// Decodes one still picture into a region of `out` whose rows are `stride` bytes apart.
Result<void> webp_decode_into(std::string_view bytes, std::uint8_t* out, std::size_t size, int stride,
                              const DecodeLimits& limits) {
  // The features are read from the very bytes to be decoded, because one frame of an animation can
  // differ from its container in size, alpha and compression.
  Result<WebPBitstreamFeatures> f = webp_features(bytes);
  if (!f) return make_error(f.error());
  if (Result<void> r = check_working(webp_working_bytes(*f), limits); !r) return r;
  // libwebp gets the room left in `out` and refuses a picture that would not fit, so nothing is
  // written past the buffer.
  if (!WebPDecodeRGBAInto(bytes_of(bytes), bytes.size(), out, size, stride))
    return make_error("the WebP data is damaged");
  return {};
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The demuxer keeps a pointer to the file's bytes instead of a copy, so they must stay alive as
// long as this does.
struct Demuxed {
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux;
  std::uint32_t width = 0, height = 0;
};

// The container of an animated WebP, its canvas checked against the limits.
Result<Demuxed> open_demux(std::string_view bytes, const DecodeLimits& limits) {
  WebPData data{bytes_of(bytes), bytes.size()};
  Demuxed d{std::unique_ptr<WebPDemuxer, DemuxDeleter>(WebPDemux(&data))};
  if (!d.demux) return make_error("the animated WebP file is damaged");
  d.width = WebPDemuxGetI(d.demux.get(), WEBP_FF_CANVAS_WIDTH);
  d.height = WebPDemuxGetI(d.demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (Result<void> r = check_size(d.width, d.height, limits); !r) return make_error(r.error());
  return d;
}

Result<RgbaImage> webp_decode(std::string_view bytes, const DecodeLimits& limits) {
  Result<WebPBitstreamFeatures> f = webp_features(bytes);
  if (!f) return make_error(f.error());
  const auto w = static_cast<std::uint32_t>(f->width), h = static_cast<std::uint32_t>(f->height);
  if (Result<void> r = check_size(w, h, limits); !r) return make_error(r.error());
  // A still picture covers the whole canvas and is decoded straight into the output.
  if (!f->has_animation) {
    RgbaImage out(w, h);
    if (Result<void> r = webp_decode_into(bytes, out.pixels.data(), out.pixels.size(), static_cast<int>(w) * 4, limits);
        !r)
      return make_error(r.error());
    return out;
  }
  // The first frame on the canvas: drawn onto transparency, blending changes nothing.
  Result<Demuxed> demuxed = open_demux(bytes, limits);
  if (!demuxed) return make_error(demuxed.error());
  WebPDemuxer* demux = demuxed->demux.get();
  const std::uint32_t cw = demuxed->width, ch = demuxed->height;
  WebPIterator it{};
  // libwebp counts frames from 1.
  if (!WebPDemuxGetFrame(demux, 1, &it)) return make_error("the animated WebP file holds no frame");
  RgbaImage out(cw, ch);
  // Wrapped in a lambda so that the iterator is released once below, whichever way the drawing
  // ends.
  Result<void> drawn = [&]() -> Result<void> {
    // Checked before the offset is turned into a position in the buffer. The sums are taken in 64
    // bits, so a huge offset cannot wrap around and pass.
    if (it.x_offset < 0 || it.y_offset < 0 || it.width <= 0 || it.height <= 0 ||
        std::uint64_t(it.x_offset) + std::uint64_t(it.width) > cw ||
        std::uint64_t(it.y_offset) + std::uint64_t(it.height) > ch)
      return make_error("a WebP frame lies outside its canvas");
    // Byte position of the frame's top left pixel: at offset (10, 5) on a canvas 100 wide it is
    // (500 + 10) × 4 = 2040.
    const std::size_t at = (std::size_t(it.y_offset) * cw + std::size_t(it.x_offset)) * 4;
    std::string_view frame(reinterpret_cast<const char*>(it.fragment.bytes), it.fragment.size);
    // The stride is the canvas's rather than the frame's, so each frame row lands below the one
    // before and the pixels beside it are left alone.
    return webp_decode_into(frame, out.pixels.data() + at, out.pixels.size() - at, static_cast<int>(cw) * 4, limits);
  }();
  WebPDemuxReleaseIterator(&it);
  if (!drawn) return make_error(drawn.error());
  return out;
}

// Here libwebp's own animation decoder does the blending and disposal, so this class only copies
// finished canvases and works out delays.
class WebpAnimationReader final : public FrameReader {
 public:
  static Result<std::unique_ptr<WebpAnimationReader>> open(std::string_view bytes, const DecodeLimits& limits) {
    auto r = std::unique_ptr<WebpAnimationReader>(new WebpAnimationReader(bytes));
    WebPAnimDecoderOptions options;
    // Fails when the linked library's interface version does not match the headers.
    if (!WebPAnimDecoderOptionsInit(&options)) return make_error("the WebP library does not match its headers");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Checked before the decoder allocates its canvases.
    Result<Demuxed> demuxed = open_demux(bytes, limits);
    if (!demuxed) return make_error(demuxed.error());
    const std::uint32_t w = demuxed->width, h = demuxed->height;
    // Its own canvas, the previous one, and a lossless frame's 32-bit pixels.
    if (Result<void> ok = check_working(std::uint64_t{w} * h * 4 * 3, limits); !ok) return make_error(ok.error());
    r->decoder_ = WebPAnimDecoderNew(&r->data_, &options);
    if (!r->decoder_) return make_error("the animated WebP file is damaged");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(r->decoder_, &info)) return make_error("the animated WebP file is damaged");
    r->size_ = {info.canvas_width, info.canvas_height};
    return r;
  }
  ~WebpAnimationReader() override {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
  }
  ImageSize canvas() const override { return size_; }
  Result<std::optional<DecodedFrame>> next() override {
    if (!WebPAnimDecoderHasMoreFrames(decoder_)) return std::optional<DecodedFrame>();
    std::uint8_t* buf = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &buf, &timestamp)) return make_error("a WebP frame could not be decoded");
    DecodedFrame frame;
    frame.image = RgbaImage(size_.width, size_.height);
    // The buffer belongs to the decoder, which reuses it for the next frame, so the pixels have to
    // be copied out.
    std::memcpy(frame.image.pixels.data(), buf, frame.image.pixels.size());
    // libwebp gives the time at which a frame ends, counted from the start, so the delay is the
    // difference: 100 then 250 means 100 ms and 150 ms. A time that runs backwards counts as 0.
    frame.delay_num = static_cast<std::uint64_t>(std::max(timestamp - last_timestamp_, 0));
    last_timestamp_ = timestamp;
    return std::optional<DecodedFrame>(std::move(frame));
  }

 private:
  explicit WebpAnimationReader(std::string_view bytes) : data_{bytes_of(bytes), bytes.size()} {}
  WebPData data_;
  WebPAnimDecoder* decoder_ = nullptr;
  ImageSize size_;
  int last_timestamp_ = 0;
};

// A still picture read as an animation of one frame.
class StillReader final : public FrameReader {
 public:
  explicit StillReader(RgbaImage image) : image_(std::move(image)) {}
  ImageSize canvas() const override { return {image_.width, image_.height}; }
  Result<std::optional<DecodedFrame>> next() override {
    if (done_) return std::optional<DecodedFrame>();
    // The picture is moved out on the first call, so later calls must report the end.
    done_ = true;
    return std::optional<DecodedFrame>(DecodedFrame{std::move(image_), 0, 1});
  }

 private:
  RgbaImage image_;
  bool done_ = false;
};

// ---- PNG encoding -------------------------------------------------------------------------------

struct MemStream {
  // These two have to stand before `file`: its initialiser hands their addresses to
  // open_memstream, and members are set up in the order of declaration.
  char* data = nullptr;
  std::size_t size = 0;
  FILE* file = nullptr;
  MemStream() : file(open_memstream(&data, &size)) {}
  ~MemStream() {
    // Closed before the buffer is freed, since closing may still write to it or move it.
    if (file) std::fclose(file);
    std::free(data);
  }
};

}  // namespace

// Looks at the leading bytes alone, so a match does not mean the rest of the file can be decoded.
Result<SheetFormat> sniff_sheet_format(std::string_view bytes) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return SheetFormat::Png;
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return SheetFormat::Gif;
  // Bytes 4 to 7 hold the RIFF length and are not compared.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return SheetFormat::Webp;
  return make_error("expected a WebP, PNG or GIF image");
}

// Works from the headers without decoding pixels or applying any limits; a caller that goes on to
// decode still meets those there.
Result<ImageSize> read_sheet_size(std::string_view bytes, SheetFormat format) {
  switch (format) {
    case SheetFormat::Png:
      return png_size(bytes);
    case SheetFormat::Gif:
      return gif_size(bytes);
    case SheetFormat::Webp:
      break;
  }
  Result<WebPBitstreamFeatures> f = webp_features(bytes);
  if (!f) return make_error(f.error());
  return ImageSize{static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height)};
}

Result<RgbaImage> decode_sheet_rgba(std::string_view bytes, SheetFormat format, const DecodeLimits& limits) {
  switch (format) {
    case SheetFormat::Png:
      return png_decode(bytes, limits);
    case SheetFormat::Webp:
      return webp_decode(bytes, limits);
    case SheetFormat::Gif:
      break;
  }
  // With `false` no copy for "restore to previous" is kept, because no second frame follows.
  Result<std::unique_ptr<GifReader>> gif = GifReader::open(bytes, limits, false);
  if (!gif) return make_error(gif.error());
  return (*gif)->first();
}

// GIFs and animated WebPs are decoded frame by frame on demand, so an error further into the file
// shows up in next() and not here. A PNG or still WebP is decoded at once and then handed out as a
// single frame.
Result<std::unique_ptr<FrameReader>> open_frame_reader(std::string_view bytes, SheetFormat format,
                                                       const DecodeLimits& limits) {
  if (format == SheetFormat::Gif) {
    Result<std::unique_ptr<GifReader>> gif = GifReader::open(bytes, limits, true);
    if (!gif) return make_error(gif.error());
    return std::unique_ptr<FrameReader>(std::move(gif).value());
  }
  if (format == SheetFormat::Webp) {
    Result<WebPBitstreamFeatures> f = webp_features(bytes);
    if (!f) return make_error(f.error());
    if (f->has_animation) {
      Result<std::unique_ptr<WebpAnimationReader>> webp = WebpAnimationReader::open(bytes, limits);
      if (!webp) return make_error(webp.error());
      return std::unique_ptr<FrameReader>(std::move(webp).value());
    }
  }
  Result<RgbaImage> still = decode_sheet_rgba(bytes, format, limits);
  if (!still) return make_error(still.error());
  return std::unique_ptr<FrameReader>(std::make_unique<StillReader>(std::move(still).value()));
}

Result<std::string> encode_png(const RgbaImage& image) {
  // The encoder reads as many bytes as width and height call for, so a shorter pixel buffer must
  // be refused first.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return make_error("the picture to encode is empty or malformed");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // Large pictures are sheets made once per import: a quick compression matters more there than
  // the last bytes of the file.
  if (std::uint64_t{image.width} * image.height > (1u << 20)) png.flags |= PNG_IMAGE_FLAG_FAST;
  MemStream out;
  if (!out.file) return make_error("no memory for the PNG file");
  if (!png_image_write_to_stdio(&png, out.file, 0, image.pixels.data(), 0, nullptr)) return make_error(png.message);
  // open_memstream brings `data` and `size` up to date on a flush or close, so they may be read
  // only after this has succeeded.
  if (std::fflush(out.file) != 0) return make_error("no memory for the PNG file");
  // Copied, because the stream's buffer is freed when `out` goes out of scope.
  return std::string(out.data, out.size);
}

}  // namespace tumbleden::library
