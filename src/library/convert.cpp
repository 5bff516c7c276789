/*
 * Makes a pet's picture ready for the library: a sheet that is already a grid or a still has its
 * layout checked, and an animation is converted into one PNG grid. Conversion counts the frames
 * from the headers, applies the limits, then tries to fill the sheet one frame at a time. If the
 * decoder disagrees with that count, it starts again and holds the frames in memory. Both ways
 * thin, shrink and crop to the box common to the kept frames. A FrameReader is used up by reading,
 * so each pass opens a new one.
 */
#include "library/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "base/encoding.hpp"
#include "library/sheet.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinDelay = 20, kDefaultDelay = 100, kMaxDelay = 10000;
// Alpha up to this value counts as empty when the crop box is sought, so faint specks do not widen
// it.
constexpr std::uint8_t kVisibleAlpha = 8;

// Little-endian. The caller makes sure that four bytes are there from `at`.
std::uint64_t le32(std::string_view b, std::uint64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[3]} << 24);
}

std::uint8_t byte_at(std::string_view b, std::uint64_t at) { return static_cast<std::uint8_t>(b[at]); }

// Sub-blocks from `at` up to and including the zero-length one; the position after them, or the end
// of the data when it runs out first.
std::uint64_t skip_sub_blocks(std::string_view b, std::uint64_t at) {
  while (at < b.size()) {
    const std::uint64_t len = byte_at(b, at);
    at += 1;
    if (len == 0) return at;
    // A length may lead past the end; the loop then stops and the size of the data is returned.
    at += len;
  }
  return b.size();
}

// Walks the blocks without decoding any pixels. Data that breaks off gives the frames seen so far.
std::uint64_t count_gif_frames(std::string_view b) {
  if (b.size() <= 10) return 0;
  // Six bytes of signature and version, then seven of screen descriptor, whose packed byte is at
  // 10.
  std::uint64_t at = 13;
  const std::uint8_t packed = byte_at(b, 10);
  // The top bit announces a global colour table of three bytes a colour: low bits 7 give 3 << 8,
  // or 768 bytes for 256 colours.
  if (packed & 0x80) at += 3ull << ((packed & 7) + 1);
  std::uint64_t frames = 0;
  while (at < b.size()) {
    const char c = b[at];
    if (c == ',') {
      // Counted before its data is looked at, so a last frame that is cut short is included.
      ++frames;
      // The descriptor is ten bytes with its ",": place, size, then the packed byte.
      const std::uint64_t packed_at = at + 9;
      if (packed_at >= b.size()) break;
      const std::uint8_t local = byte_at(b, packed_at);
      at += 10;
      if (local & 0x80) at += 3ull << ((local & 7) + 1);
      at += 1;  // LZW minimum code size
      at = skip_sub_blocks(b, at);
    } else if (c == '!') {
      // Past the "!" and the label byte, an extension is a run of sub-blocks, which can be skipped
      // whatever its label.
      at = skip_sub_blocks(b, at + 2);
    } else {
      // The trailer ";" ends the walk here, and so does any byte that starts no known block.
      break;
    }
  }
  return frames;
}

std::uint64_t count_webp_frames(std::string_view b) {
  if (b.size() < 20) return 0;
  std::uint64_t frames = 0;
  // The first chunk follows "RIFF", the four-byte size and "WEBP".
  std::uint64_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint64_t size = le32(b, at + 4);
    // Chunks are padded to an even length: a size of 5 takes 8 + 5 + 1 = 14 bytes. The test below
    // leaves the padding out, so a last chunk without it still counts.
    const std::uint64_t end = at + 8 + size + (size & 1);
    if (at + 8 + size > b.size()) break;
    if (b.substr(at, 4) == "ANMF") ++frames;
    at = end;
  }
  return frames;
}

// A GIF with a single frame is taken as a still, and so is every PNG.
bool is_animated(std::string_view bytes, SheetFormat format) {
  switch (format) {
    case SheetFormat::Webp:
      // The first chunk's name is at 12 and its payload at 20, where bit 2 of the VP8X flags marks
      // an animation.
      return bytes.size() > 20 && bytes.substr(12, 4) == "VP8X" && (byte_at(bytes, 20) & 2) != 0;
    case SheetFormat::Gif:
      return count_animation_frames(bytes, format) > 1;
    case SheetFormat::Png:
      break;
  }
  return false;
}

// The quotient is rounded down. A result below 20 becomes 100, not 20, and one above 10000 is cut
// to 10000; so 15 gives 100 and 20000 gives 10000.
std::uint32_t frame_delay(const DecodedFrame& f) {
  if (f.delay_den == 0) return kDefaultDelay;
  const std::uint64_t d = f.delay_num / f.delay_den;
  if (d < kMinDelay) return kDefaultDelay;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(d, kMaxDelay));
}

// Every pixel fully opaque or fully clear, and at most 256 colours among the opaque ones.
bool looks_pixelated(const std::vector<RgbaImage>& frames) {
  std::unordered_set<std::uint32_t> colours;
  for (const RgbaImage& f : frames)
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      const std::uint8_t a = f.pixels[i + 3];
      if (a == 0) continue;
      if (a != 255) return false;
      // The key holds red, green and blue alone, since alpha is known to be 255 here.
      colours.insert(std::uint32_t{f.pixels[i]} << 16 | std::uint32_t{f.pixels[i + 1]} << 8 | f.pixels[i + 2]);
      if (colours.size() > 256) return false;
    }
  return true;
}

// The floating-point root is a first guess that the loops correct in whole numbers: for 10 the
// guess is 3, and 9 < 10 makes it 4. At least 1, so callers can divide by it.
std::uint32_t ceil_sqrt(std::uint32_t n) {
  std::uint32_t c = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n)));
  while (std::uint64_t{c} * c < n) ++c;
  while (c > 1 && std::uint64_t{c - 1} * (c - 1) >= n) --c;
  return std::max<std::uint32_t>(c, 1);
}

LibraryError too_many_frames() { return LibraryError::invalid("the animation has too many frames"); }
LibraryError too_much_frame_data() {
  return LibraryError::invalid("the animation is too large: too many frames for its size");
}

struct Converted {
  AnimationMeta meta;
  std::string png;
  RgbaImage pixels;  // the sheet the PNG holds
};

// Group sums of the delays of every k-th frame's group.
std::vector<std::uint32_t> thinned_delays(const std::vector<std::uint32_t>& delays, std::size_t k) {
  std::vector<std::uint32_t> out;
  // With k = 2, the delays 100, 100, 100, 100, 50 become 200, 200, 50. The total time is kept
  // unless a group goes over the cap.
  for (std::size_t i = 0; i < delays.size(); i += k) {
    std::uint64_t sum = 0;
    for (std::size_t j = i; j < std::min(i + k, delays.size()); ++j) sum += delays[j];
    out.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kMaxDelay)));
  }
  return out;
}

// Every k-th frame from the start, as the thinning keeps them.
std::size_t thinning_step(std::uint64_t counted, const ConvertLimits& limits) {
  // Rounded up, so the limit holds: 250 frames with 100 allowed give a step of 3 and 84 kept,
  // where a step of 2 would keep 125.
  return counted > limits.kept_frames ? (counted + limits.kept_frames - 1) / limits.kept_frames : 1;
}

// Whether the frames a conversion keeps look like pixel art, decoding one frame at a time and
// stopping at the first that does not.
Result<bool> kept_frames_look_pixelated(FrameReader& reader, std::size_t k) {
  std::unordered_set<std::uint32_t> colours;
  for (std::uint64_t index = 0;; ++index) {
    Result<std::optional<DecodedFrame>> next = reader.next();
    if (!next) return make_error(next.error());
    if (!*next) return true;
    // The reader gives frames in order, so those the thinning drops are decoded too and then
    // passed over.
    if (index % k != 0) continue;
    for (std::size_t i = 0; i < (*next)->image.pixels.size(); i += 4) {
      const std::uint8_t* p = &(*next)->image.pixels[i];
      if (p[3] == 0) continue;
      if (p[3] != 255) return false;
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
      if (colours.size() > 256) return false;
    }
  }
}

// The frames counted from the headers, each put into its cell of a sheet of whole frames as it is
// decoded (and shrunk), then the cells cut to their common box in place: the sheet is the only
// large thing held. A WebP is shrunk only once `pixel_art` says how (a pass of its own). None when
// the decoder gives another count than the headers (the caller then converts holding the frames).
std::optional<LibResult<Converted>> convert_into_sheet(FrameReader& reader, std::uint64_t counted, SheetFormat format,
                                                       const ConvertLimits& limits, std::optional<bool> pixel_art) {
  const ImageSize size = reader.canvas();
  const ImageSize to = shrunk_size(size, limits.max_side);
  const bool shrinks = to.width != size.width || to.height != size.height;
  // A GIF counts as pixel art without a look at its pixels.
  if (format == SheetFormat::Gif) pixel_art = true;
  // The sheet's size needs the count, and shrinking needs to know how to resample.
  if (counted == 0 || (shrinks && !pixel_art)) return std::nullopt;
  const std::size_t k = thinning_step(counted, limits);
  const auto n = static_cast<std::uint32_t>((counted + k - 1) / k);
  // Ten frames give four columns and three rows; the last two cells stay unused.
  const std::uint32_t columns = ceil_sqrt(n), rows = (n + columns - 1) / columns;
  RgbaImage sheet(columns * to.width, rows * to.height);

  bool pixelated = pixel_art.value_or(false);
  // With no answer given and nothing to shrink, the pixels are judged while they are copied.
  bool may_be_pixel_art = !pixel_art;
  std::unordered_set<std::uint32_t> colours;
  // An empty box to start with. Right and bottom are exclusive, so right is still 0 if nothing
  // visible was found.
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  std::vector<std::uint32_t> delays;
  std::uint64_t index = 0;
  for (;;) {
    Result<std::optional<DecodedFrame>> next = reader.next();
    if (!next) return LibResult<Converted>(LibraryError::image(next.error()));
    if (!*next) break;
    // The sheet has cells for the counted frames; one more could be written outside it.
    if (index >= counted) return std::nullopt;
    // Recorded for dropped frames too, since thinned_delays adds up whole groups.
    delays.push_back(frame_delay(**next));
    if (index++ % k != 0) continue;
    RgbaImage frame = shrinks ? resample((*next)->image, to, pixelated) : std::move((*next)->image);
    if (frame.width != to.width || frame.height != to.height) return std::nullopt;
    // The index has already moved on, hence the - 1: with a step of 3, frame 6 goes into cell 2.
    const std::uint32_t cell = static_cast<std::uint32_t>((index - 1) / k);
    const std::size_t ox = std::size_t{to.width} * (cell % columns), oy = std::size_t{to.height} * (cell / columns);
    for (std::uint32_t y = 0; y < to.height; ++y) {
      const std::uint8_t* row = &frame.pixels[std::size_t{y} * to.width * 4];
      std::copy_n(row, std::size_t{to.width} * 4, &sheet.pixels[((oy + y) * sheet.width + ox) * 4]);
      std::uint32_t first = to.width, last = 0;
      for (std::uint32_t x = 0; x < to.width; ++x) {
        const std::uint8_t a = row[std::size_t{x} * 4 + 3];
        if (a > kVisibleAlpha) {
          first = std::min(first, x);
          last = x + 1;
        }
        // Tests for any alpha at all, not for visibility: a pixel of alpha 5 does not widen the
        // box but does rule out pixel art.
        if (may_be_pixel_art && a != 0) {
          if (a != 255) {
            may_be_pixel_art = false;
          } else {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
            if (colours.size() > 256) may_be_pixel_art = false;
          }
        }
      }
      if (last == 0) continue;
      left = std::min(left, first);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  // Fewer frames than counted would leave empty cells that the metadata calls frames.
  if (index != counted) return std::nullopt;
  if (right == 0) return LibResult<Converted>(LibraryError::invalid("the animation is fully transparent"));
  pixelated = pixelated || may_be_pixel_art;

  // Each cell's box moved to its place in the smaller grid; every row moves towards the start of
  // the buffer, and in the order it lies there, so nothing not yet moved is written over.
  const std::uint32_t cw = right - left, ch = bottom - top;
  const std::size_t from_width = sheet.width, to_width = std::size_t{columns} * cw;
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t y = 0; y < ch; ++y)
      for (std::uint32_t c = 0; c < columns; ++c) {
        // With cells 100 wide and a box 60 wide from x = 20, the second column moves from x = 120
        // to x = 60.
        const std::size_t from = ((std::size_t{r} * to.height + top + y) * from_width + std::size_t{c} * to.width + left) * 4;
        const std::size_t into = ((std::size_t{r} * ch + y) * to_width + std::size_t{c} * cw) * 4;
        // The two ranges can overlap when the box is nearly as wide as the cell, which memmove
        // allows and memcpy does not.
        std::memmove(&sheet.pixels[into], &sheet.pixels[from], std::size_t{cw} * 4);
      }
  sheet.width = columns * cw;
  sheet.height = rows * ch;
  // The packed rows now fill the front of the buffer, so this drops what is left behind them.
  sheet.pixels.resize(std::size_t{sheet.width} * sheet.height * 4);

  Result<std::string> encoded = encode_png(sheet);
  if (!encoded) return LibResult<Converted>(LibraryError::image(encoded.error()));
  Converted out;
  // With a step of 1 every group is one frame, so the delays come out unchanged.
  out.meta = AnimationMeta{cw, ch, columns, n, thinned_delays(delays, k), Facing::Right, pixelated};
  out.png = std::move(encoded).value();
  out.pixels = std::move(sheet);
  return LibResult<Converted>(std::move(out));
}

// The cheap checks on headers come before the decoding passes, so an oversized animation is
// refused early.
LibResult<Converted> convert_animation(std::string_view bytes, SheetFormat format, const ConvertLimits& limits) {
  const std::uint64_t counted = count_animation_frames(bytes, format);
  // The canvas from the header, before the decoder allocates anything for it.
  Result<ImageSize> canvas = read_sheet_size(bytes, format);
  if (!canvas) return LibraryError::image(canvas.error());
  if (canvas->width > limits.max_canvas || canvas->height > limits.max_canvas)
    return LibraryError::invalid(fmt::format("this {}×{} animation is too large (at most {}×{})", canvas->width,
                                             canvas->height, limits.max_canvas, limits.max_canvas));
  const DecodeLimits decode{limits.max_canvas, limits.max_canvas, limits.max_frame_bytes};
  Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(bytes, format, decode);
  if (!reader) return LibraryError::image(reader.error());
  const ImageSize size = (*reader)->canvas();
  // Checked again on the decoder's own canvas, because the sizes below are worked out from it.
  if (size.width > limits.max_canvas || size.height > limits.max_canvas)
    return LibraryError::invalid(fmt::format("this {}×{} animation is too large (at most {}×{})", size.width,
                                             size.height, limits.max_canvas, limits.max_canvas));
  const std::uint64_t frame_bytes = std::uint64_t{size.width} * size.height * 4;
  if (counted > limits.max_frames) return too_many_frames();
  // Divides instead of multiplying, so a huge count cannot overflow: 1000×1000 frames take 4000000
  // bytes, and a limit of 400000000 lets 100 through.
  if (frame_bytes != 0 && counted > limits.max_frame_bytes / frame_bytes) return too_much_frame_data();

  // A WebP to shrink: how to resample depends on whether its kept frames are pixel art.
  std::optional<bool> pixel_art;
  const ImageSize shrunk = shrunk_size(size, limits.max_side);
  if (format != SheetFormat::Gif && counted != 0 && (shrunk.width != size.width || shrunk.height != size.height)) {
    Result<bool> looks = kept_frames_look_pixelated(**reader, thinning_step(counted, limits));
    if (!looks) return LibraryError::image(looks.error());
    pixel_art = *looks;
    // The look at the pixels used up the reader, possibly stopping partway, so the conversion
    // needs one at the first frame.
    reader = open_frame_reader(bytes, format, decode);
    if (!reader) return LibraryError::image(reader.error());
  }
  // A value here may also be an error, which ends the conversion; an empty optional alone leads to
  // the second way below.
  if (std::optional<LibResult<Converted>> streamed = convert_into_sheet(**reader, counted, format, limits, pixel_art))
    return std::move(*streamed);
  // Another count than the headers gave: from the start, holding the frames.
  reader = open_frame_reader(bytes, format, decode);
  if (!reader) return LibraryError::image(reader.error());

  std::vector<RgbaImage> frames;
  std::vector<std::uint32_t> delays;
  std::uint64_t decoded_bytes = 0;
  for (;;) {
    Result<std::optional<DecodedFrame>> next = (*reader)->next();
    if (!next) return LibraryError::image(next.error());
    if (!*next) break;
    // The header count proved unreliable, so both limits are applied again to what is really
    // decoded.
    if (frames.size() >= limits.max_frames) return too_many_frames();
    decoded_bytes += (*next)->image.pixels.size();
    if (decoded_bytes > limits.max_frame_bytes) return too_much_frame_data();
    delays.push_back(frame_delay(**next));
    frames.push_back(std::move((*next)->image));
  }
  // Frees the decoder, not the Result around it, before the sheet is allocated.
  reader->reset();
  if (frames.empty()) return LibraryError::invalid("the animation has no frames");

  // Thinning: every k-th frame, showing as long as its group did.
  if (frames.size() > limits.kept_frames) {
    const std::size_t k = (frames.size() + limits.kept_frames - 1) / limits.kept_frames;
    std::vector<RgbaImage> kept;
    for (std::size_t i = 0; i < frames.size(); i += k) kept.push_back(std::move(frames[i]));
    frames = std::move(kept);
    delays = thinned_delays(delays, k);
  }

  // Judged before shrinking, because the smooth filter blends edges into partial alpha and new
  // colours.
  const bool pixelated = format == SheetFormat::Gif || looks_pixelated(frames);

  const ImageSize to = shrunk_size({frames[0].width, frames[0].height}, limits.max_side);
  if (to.width != frames[0].width || to.height != frames[0].height)
    for (RgbaImage& f : frames) f = resample(f, to, pixelated);

  // The common box of what shows in any frame.
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (const RgbaImage& f : frames)
    for (std::uint32_t y = 0; y < f.height; ++y) {
      const std::uint8_t* row = &f.pixels[std::size_t{y} * f.width * 4];
      std::uint32_t first = f.width, last = 0;
      for (std::uint32_t x = 0; x < f.width; ++x)
        if (row[std::size_t{x} * 4 + 3] > kVisibleAlpha) {
          first = std::min(first, x);
          last = x + 1;
        }
      // A row with nothing visible must not touch the box: its first is the full width and its
      // last 0.
      if (last == 0) continue;
      left = std::min(left, first);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  if (right == 0) return LibraryError::invalid("the animation is fully transparent");

  const auto n = static_cast<std::uint32_t>(frames.size());
  const std::uint32_t cw = right - left, ch = bottom - top;
  const std::uint32_t columns = ceil_sqrt(n), rows = (n + columns - 1) / columns;
  RgbaImage sheet(columns * cw, rows * ch);
  for (std::uint32_t i = 0; i < n; ++i) {
    const RgbaImage& f = frames[i];
    const std::size_t ox = std::size_t{cw} * (i % columns), oy = std::size_t{ch} * (i / columns);
    // Just the common box is copied from each frame, so the cells are cut to size from the start.
    for (std::uint32_t y = 0; y < ch; ++y)
      std::copy_n(&f.pixels[(std::size_t{top + y} * f.width + left) * 4], std::size_t{cw} * 4,
                  &sheet.pixels[((oy + y) * sheet.width + ox) * 4]);
    frames[i] = RgbaImage();  // copied: its memory goes back at once
  }
  Result<std::string> encoded = encode_png(sheet);
  if (!encoded) return LibraryError::image(encoded.error());
  Converted out;
  out.meta = AnimationMeta{cw, ch, columns, n, std::move(delays), Facing::Right, pixelated};
  out.png = std::move(encoded).value();
  out.pixels = std::move(sheet);
  return out;
}

}  // namespace

LibResult<std::string> read_file_limited(const fs::path& path, std::uint64_t limit) {
  OpenFile file;
  if (LibResult<void> r = open_regular(path, "this isn't a file Tumbleden can read", file); !r) return r.error();
  // One byte more than allowed tells a file that is too large from one that fits exactly: with a
  // limit of 10, a 12-byte file gives 11 bytes and is refused.
  LibResult<std::string> bytes = read_at_most(file.fd, limit + 1);
  if (!bytes) return bytes.error();
  if (bytes->size() > limit) return LibraryError::invalid(fmt::format("{} is too large", lossy_utf8(path.native())));
  return bytes;
}

std::uint64_t count_animation_frames(std::string_view bytes, SheetFormat format) {
  switch (format) {
    case SheetFormat::Gif:
      return count_gif_frames(bytes);
    case SheetFormat::Webp:
      return count_webp_frames(bytes);
    case SheetFormat::Png:
      break;
  }
  // A PNG counts as one frame.
  return 1;
}

ImageSize shrunk_size(ImageSize size, std::uint32_t max_side) {
  const std::uint32_t longer = std::max(size.width, size.height);
  if (longer <= max_side) return size;
  // One factor for both sides keeps the proportions: 1200×300 with a limit of 400 becomes 400×100.
  // Rounding could bring a thin side to 0, so 1 is the least.
  const double s = static_cast<double>(max_side) / longer;
  auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max<long>(1, std::lround(static_cast<double>(v) * s)));
  };
  return {side(size.width), side(size.height)};
}

RgbaImage resample(const RgbaImage& image, ImageSize to, bool pixelated) {
  RgbaImage out(to.width, to.height);
  if (pixelated) {
    for (std::uint32_t y = 0; y < to.height; ++y) {
      // Takes the source row under the middle of the target row: from 4 rows to 2, rows 1 and 3
      // are picked. As 2y + 1 is less than twice the target height, the result stays inside the
      // image.
      const auto sy = static_cast<std::uint32_t>((2ull * y + 1) * image.height / (2ull * to.height));
      for (std::uint32_t x = 0; x < to.width; ++x) {
        const auto sx = static_cast<std::uint32_t>((2ull * x + 1) * image.width / (2ull * to.width));
        std::copy_n(&image.pixels[(std::size_t{sy} * image.width + sx) * 4], 4,
                    &out.pixels[(std::size_t{y} * to.width + x) * 4]);
      }
    }
    return out;
  }
  // The zero strides mean tightly packed rows. Naming channel 3 as alpha weights the colours by
  // it, so the hidden colour of clear pixels does not bleed into the edges.
  stbir_resize_uint8_generic(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0,
                             out.pixels.data(), static_cast<int>(to.width), static_cast<int>(to.height), 0, 4, 3, 0,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

LibResult<PreparedPet> prepare_pet_sheet(PetManifest manifest, std::string bytes, const ConvertLimits& limits) {
  Result<SheetFormat> format = sniff_sheet_format(bytes);
  if (!format) return LibraryError::invalid(format.error());
  PreparedPet out;
  out.format = *format;
  // The manifest already describes a grid, so the file is kept as it is and the description is
  // checked against its real size.
  if (manifest.animation) {
    Result<ImageSize> size = read_sheet_size(bytes, *format);
    if (!size) return LibraryError::image(size.error());
    if (LibResult<void> r = check_animation_layout(*manifest.animation, size->width, size->height); !r)
      return r.error();
  } else if (!is_animated(bytes, *format)) {
    Result<ImageSize> size = read_sheet_size(bytes, *format);
    if (!size) return LibraryError::image(size.error());
    // A still has no description of its own, so its size and the manifest's version decide whether
    // the layout fits and which version is recorded.
    LibResult<std::uint8_t> version = check_zarvo_layout(size->width, size->height, manifest.version);
    if (!version) return version.error();
    out.version = *version;
  } else {
    LibResult<Converted> converted = convert_animation(bytes, *format, limits);
    if (!converted) return converted.error();
    manifest.animation = std::move(converted->meta);
    // The new animation data describes the sheet from here on, so the version from the manifest no
    // longer applies.
    manifest.version.reset();
    bytes = std::move(converted->png);
    // The bytes are now the converted sheet, whatever format came in; pixels are handed over in
    // this case alone.
    out.format = SheetFormat::Png;
    out.pixels = std::move(converted->pixels);
  }
  out.manifest = std::move(manifest);
  out.sheet = std::move(bytes);
  return out;
}

}  // namespace tumbleden::library
