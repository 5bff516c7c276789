// The image module: formats told from their first bytes, header sizes, decoding under limits, the
// frame reader's composing of GIF and WebP animations, and PNG encoding.
#include "library/image.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

using namespace std::string_literals;
using testing::gif_bytes;
using testing::GifFrame;
using testing::paint;
using testing::png;
using testing::png_header_only;
using testing::webp_animation;

// ---- pictures the tests write -------------------------------------------------------------------

std::string webp_lossless(const RgbaImage& img) {
  std::uint8_t* data = nullptr;
  // The stride is in bytes, hence four per pixel. The encoder allocates the output and stores its
  // address in data.
  const std::size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                                  static_cast<int>(img.height), static_cast<int>(img.width) * 4, &data);
  std::string out(reinterpret_cast<const char*>(data), size);
  // The buffer belongs to libwebp's allocator, so it goes back through WebPFree once the string
  // holds a copy.
  WebPFree(data);
  return out;
}

// Gives the low byte first, as RIFF size fields need it: 0xFFFFFFF6 becomes F6 FF FF FF. Each cast
// keeps just the lowest 8 bits of the shifted value.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Fills the bytes with i * 37 + 11 modulo 256, so neighbours differ and a shifted or swapped
// channel shows. The first pixel is 11, 48, 85, with its alpha then set to 255.
RgbaImage pattern(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // lossless colours need opacity
  return img;
}

// Rows are stored top down without padding: (1,1) in a picture 4 wide starts at byte (1 * 4 + 1) *
// 4 = 20. The size_t keeps the product from wrapping at 32 bits. x and y must lie inside the
// picture, as nothing checks them.
std::array<std::uint8_t, 4> pixel(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// ---- tests --------------------------------------------------------------------------------------

TEST(Image, FormatsAreToldFromTheFirstBytesOnly) {
  struct Case {
    std::string bytes;
    std::optional<SheetFormat> format;
  };
  // The s suffix and the explicit lengths matter: a plain literal would end at its first zero
  // byte. The WebP entry claims 16 bytes after its size field but has only 8, so the size isn't
  // compared with the data. The near misses are one byte short or have one wrong character.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), SheetFormat::Png},
      {"GIF87a", SheetFormat::Gif},
      {"GIF89a and more", SheetFormat::Gif},
      {"RIFF\x10\0\0\0WEBPVP8 "s, SheetFormat::Webp},
      {"GIF89", std::nullopt},  // 5 bytes
      {"GIF90a", std::nullopt},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {"RIFF\x10\0\0\0WEBX"s, std::nullopt},
      {"RIFF\x10\0\0\0WEB"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<SheetFormat> got = sniff_sheet_format(c.bytes);
    if (c.format) {
      ASSERT_TRUE(got.ok()) << c.bytes;
      EXPECT_EQ(*got, *c.format) << c.bytes;
    } else {
      ASSERT_FALSE(got.ok()) << c.bytes;
      EXPECT_EQ(got.error(), "expected a WebP, PNG or GIF image");
    }
  }
}

TEST(Image, HeaderSizesNeedNoPixels) {
  // A 60-byte file that claims 100000 × 100000: its size is read, nothing is decoded.
  std::string huge = png_header_only(100000, 100000);
  huge.resize(60, '\0');
  Result<ImageSize> size = read_sheet_size(huge, SheetFormat::Png);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->width, 100000u);
  EXPECT_EQ(size->height, 100000u);
  Result<RgbaImage> decoded = decode_sheet_rgba(huge, SheetFormat::Png);
  ASSERT_FALSE(decoded.ok());

  std::string bad_crc = png_header_only(10, 10);
  // The signature takes 8 bytes and the IHDR chunk's length, type and data take 21, so the CRC
  // fills bytes 29 to 32 and this flips a bit inside it. The cut to 32 bytes below loses only the
  // last CRC byte.
  bad_crc[30] ^= 1;
  EXPECT_FALSE(read_sheet_size(bad_crc, SheetFormat::Png).ok());
  EXPECT_FALSE(read_sheet_size(png_header_only(10, 10).substr(0, 32), SheetFormat::Png).ok());
  EXPECT_FALSE(read_sheet_size(png_header_only(0, 10), SheetFormat::Png).ok());

  const std::string gif = gif_bytes(7, 5, {{0, 0, 1, 1, {1}}});
  // Ten bytes are just enough for a GIF: six of signature, then two each for width and height. The
  // 7-byte input further down stops in the middle of the width.
  EXPECT_EQ(read_sheet_size(gif.substr(0, 10), SheetFormat::Gif)->width, 7u);
  EXPECT_EQ(read_sheet_size(gif, SheetFormat::Gif)->height, 5u);
  EXPECT_FALSE(read_sheet_size("GIF89a\x07", SheetFormat::Gif).ok());

  const std::string webp = webp_lossless(pattern(33, 17));
  EXPECT_EQ(read_sheet_size(webp.substr(0, 64), SheetFormat::Webp)->width, 33u);
  EXPECT_EQ(read_sheet_size(webp, SheetFormat::Webp)->height, 17u);
  const std::string anim = webp_animation({pattern(20, 12), pattern(20, 12)}, {100, 100});
  EXPECT_EQ(read_sheet_size(anim.substr(0, 64), SheetFormat::Webp)->width, 20u);
}

TEST(Image, PngAndWebpRoundTripsAndDamagedFilesFail) {
  RgbaImage img = pattern(37, 23);
  paint(img, 3, 4, 5, 6, 0);
  paint(img, 10, 4, 5, 6, 9);
  const std::string bytes = png(img);
  Result<RgbaImage> back = decode_sheet_rgba(bytes, SheetFormat::Png);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 37u);
  EXPECT_EQ(back->height, 23u);
  // Alpha is kept exactly, colours of visible pixels too.
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(back->pixels[i], img.pixels[i]) << i;
  // (0,0) here and (30,20) below lie outside both painted patches, so they still hold the opaque
  // pattern and must match exactly.
  EXPECT_EQ(pixel(*back, 0, 0), pixel(img, 0, 0));

  Result<RgbaImage> webp = decode_sheet_rgba(webp_lossless(img), SheetFormat::Webp);
  ASSERT_TRUE(webp.ok()) << webp.error();
  EXPECT_EQ(pixel(*webp, 30, 20), pixel(img, 30, 20));

  // Half the file stops after the header, 40 bytes stop inside the head of the chunk after IHDR,
  // and 8 bytes are the bare signature.
  for (std::size_t cut : {bytes.size() / 2, std::size_t{40}, std::size_t{8}}) {
    Result<RgbaImage> r = decode_sheet_rgba(bytes.substr(0, cut), SheetFormat::Png);
    EXPECT_FALSE(r.ok()) << cut;
    // EXPECT_FALSE lets the loop go on after a failure, so error() is asked for only when there is
    // one.
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  EXPECT_FALSE(decode_sheet_rgba(webp_lossless(img).substr(0, 30), SheetFormat::Webp).ok());
  // The caller's format is taken as given: PNG bytes passed as a GIF fail and aren't detected
  // again.
  EXPECT_FALSE(decode_sheet_rgba(bytes, SheetFormat::Gif).ok());
}

TEST(Image, LimitsCountTheDecodersWorkNotThePixelsItReturns) {
  const RgbaImage img = pattern(600, 400);  // 960 000 bytes of output
  DecodeLimits tight;
  // Less than half of the 960 000 bytes of output, so the PNG could not pass if the returned
  // picture were counted. One of its rows is only 2400 bytes.
  tight.max_working_bytes = 400000;
  // libpng keeps a few rows: the picture itself is the caller's and is not counted.
  EXPECT_TRUE(decode_sheet_rgba(png(img), SheetFormat::Png, tight).ok());
  // A lossless WebP is held whole as 32-bit pixels while it is decoded.
  Result<RgbaImage> webp = decode_sheet_rgba(webp_lossless(img), SheetFormat::Webp, tight);
  ASSERT_FALSE(webp.ok());
  EXPECT_TRUE(webp.error().starts_with("decoding the image would need more than ")) << webp.error();

  DecodeLimits narrow;
  // One pixel too narrow for the 600-wide picture. The height limit keeps its default, which is
  // the 8192 in the message.
  narrow.max_width = 599;
  Result<RgbaImage> wide = decode_sheet_rgba(png(img), SheetFormat::Png, narrow);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), "the image is 600×400, larger than the 599×8192 allowed");
  // The frame is a single pixel, so it is the canvas width that the limit refuses.
  EXPECT_FALSE(decode_sheet_rgba(gif_bytes(600, 2, {{0, 0, 1, 1, {1}}}), SheetFormat::Gif, narrow).ok());
}

TEST(Image, GifFramesAreCheckedBeforeTheirLinesAreRead) {
  // A 10 × 10 canvas with a 65535 × 65535 frame: refused from its descriptor.
  std::string gif = "GIF89a" + std::string("\x0a\x00\x0a\x00\x80\x00\x00", 7) + std::string("\0\0\0\xff\xff\xff", 6);
  // The claimed frame would hold 4 294 836 225 colour indices, which is why its size must be
  // checked before room is made for its lines.
  gif += std::string("\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00\x3b", 16);
  Result<RgbaImage> r = decode_sheet_rgba(gif, SheetFormat::Gif);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "a GIF frame of 65535×65535 is larger than its 10×10 canvas");
  Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(gif, SheetFormat::Gif);
  // Opening succeeds because the canvas is fine; the bad frame only shows in next(), so every
  // call's result needs a check.
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE((*reader)->next().ok());

  // A frame that hangs over the edge is drawn where it overlaps; cut data fails.
  const std::string over = gif_bytes(4, 4, {{2, 2, 4, 4, std::vector<std::uint8_t>(16, 1)}});
  Result<RgbaImage> drawn = decode_sheet_rgba(over, SheetFormat::Gif);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  // The 4 × 4 frame starts at (2,2), so only its top left 2 × 2 pixels land on the canvas and
  // (1,1) stays clear.
  EXPECT_EQ(pixel(*drawn, 1, 1)[3], 0);
  EXPECT_EQ(pixel(*drawn, 3, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_FALSE(decode_sheet_rgba(over.substr(0, over.size() - 6), SheetFormat::Gif).ok());
  EXPECT_FALSE(decode_sheet_rgba("GIF89a\x04\x00\x04\x00\x00\x00\x00\x3b"s, SheetFormat::Gif).ok()) << "no image";
}

TEST(Image, GifFramesAreComposedWithTheirDisposalAndTransparency) {
  // Frame 1 fills the canvas red; frame 2 puts green at (1,1) and is disposed to transparency;
  // frame 3 draws blue at (0,0) with index 0 transparent elsewhere; an interlaced frame 4 paints
  // rows 0..3 of column 3 in order and is restored to what was before it.
  std::vector<GifFrame> frames;
  // Index 1 is red, 2 green and 3 blue. The number after the disposal is the delay in hundredths
  // of a second.
  frames.push_back({0, 0, 4, 4, std::vector<std::uint8_t>(16, 1), DISPOSE_DO_NOT, 5});
  frames.push_back({1, 1, 1, 1, {2}, DISPOSE_BACKGROUND, 0});
  frames.push_back({0, 0, 2, 1, {3, 0}, DISPOSE_DO_NOT, 1200, 0});
  frames.push_back({3, 0, 1, 4, {1, 2, 3, 2}, DISPOSE_PREVIOUS, 7, NO_TRANSPARENT_COLOR, true});
  frames.push_back({0, 3, 1, 1, {2}, DISPOSE_DO_NOT, 3});
  const std::string gif = gif_bytes(4, 4, frames);

  Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(gif, SheetFormat::Gif);
  ASSERT_TRUE(reader.ok()) << reader.error();
  EXPECT_EQ((*reader)->canvas().width, 4u);
  std::vector<DecodedFrame> got;
  for (;;) {
    // There are three outcomes: an error, an empty optional at the end, or a frame. The result
    // must be tested before the optional inside it.
    Result<std::optional<DecodedFrame>> f = (*reader)->next();
    ASSERT_TRUE(f.ok()) << f.error();
    if (!*f) break;
    got.push_back(std::move(**f));
  }
  ASSERT_EQ(got.size(), 5u);
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  EXPECT_EQ(pixel(got[0].image, 2, 2), red);
  // 5 hundredths of a second read as 50/1 milliseconds; the 1200 of the third frame likewise give
  // 12000, so a long delay isn't capped.
  EXPECT_EQ(got[0].delay_num, 50u);
  EXPECT_EQ(got[0].delay_den, 1u);
  EXPECT_EQ(pixel(got[1].image, 1, 1), green);
  // Disposal clears the frame's own rectangle to transparent. The red that the first frame put
  // there doesn't come back.
  EXPECT_EQ(pixel(got[2].image, 1, 1), clear) << "disposed to transparency";
  EXPECT_EQ(pixel(got[2].image, 0, 0), blue);
  EXPECT_EQ(pixel(got[2].image, 1, 0), red) << "the transparent index leaves what was there";
  EXPECT_EQ(got[2].delay_num, 12000u);
  // Interlacing stores four rows in the order 0, 2, 1, 3. A reader that ignored this would show
  // rows 1 and 2 swapped, blue above green.
  EXPECT_EQ(pixel(got[3].image, 3, 0), red);
  EXPECT_EQ(pixel(got[3].image, 3, 1), green);
  EXPECT_EQ(pixel(got[3].image, 3, 2), blue);
  EXPECT_EQ(pixel(got[3].image, 3, 3), green);
  // The fourth frame had made this pixel blue; its disposal puts the red back before the fifth
  // frame is drawn.
  EXPECT_EQ(pixel(got[4].image, 3, 2), red) << "restored to the frame before";
  EXPECT_EQ(pixel(got[4].image, 0, 3), green);

  // As a sheet, an animated GIF is its first frame.
  Result<RgbaImage> sheet = decode_sheet_rgba(gif, SheetFormat::Gif);
  ASSERT_TRUE(sheet.ok());
  EXPECT_EQ(sheet->pixels, got[0].image.pixels);
}

TEST(Image, WebpAnimationsGiveFullCanvasFramesWithTheirDelays) {
  RgbaImage a(20, 12), b(20, 12);
  paint(a, 0, 0, 4, 4, 255);
  // The patch lies clear of the one in a, so anything left over from the first frame would show in
  // the second.
  paint(b, 10, 5, 6, 6, 255, {0, 200, 0});
  const std::string anim = webp_animation({a, b}, {70, 130});

  Result<RgbaImage> first = decode_sheet_rgba(anim, SheetFormat::Webp);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->width, 20u);
  EXPECT_EQ(first->pixels, a.pixels);

  Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(anim, SheetFormat::Webp);
  ASSERT_TRUE(reader.ok()) << reader.error();
  std::vector<DecodedFrame> got;
  while (true) {
    Result<std::optional<DecodedFrame>> f = (*reader)->next();
    ASSERT_TRUE(f.ok());
    if (!*f) break;
    got.push_back(std::move(**f));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].delay_num, 70u);
  // The delay is the frame's own time, not the 200 ms that have passed since the start.
  EXPECT_EQ(got[1].delay_num, 130u);
  EXPECT_EQ(got[1].image.pixels, b.pixels);

  // A still picture reads as one frame.
  Result<std::unique_ptr<FrameReader>> still = open_frame_reader(png(a), SheetFormat::Png);
  ASSERT_TRUE(still.ok());
  // Each call to next() moves the reader on, so the second one finds the end.
  EXPECT_TRUE((*still)->next()->has_value());
  EXPECT_FALSE((*still)->next()->has_value());
}

TEST(Image, WebpChunkSizesNearTheTopOfThirtyTwoBitsFailQuietly) {
  RgbaImage second = pattern(8, 8);
  paint(second, 2, 2, 3, 3, 0);
  const std::string anim = webp_animation({pattern(8, 8), second}, {100, 100});
  std::vector<std::string> damaged;
  damaged.push_back("RIFF" + le32(0xFFFFFFF0u) + "WEBPVP8X" + le32(0xFFFFFFF6u) + std::string(10, '\0'));
  // An odd chunk size is padded to an even one, and 0xFFFFFFFF + 1 wraps to 0 in 32 bits.
  damaged.push_back("RIFF" + le32(0xFFFFFFFCu) + "WEBPVP8L" + le32(0xFFFFFFFFu) + std::string(8, '\x2f'));
  std::string anmf = anim;
  const std::size_t at = anmf.find("ANMF");
  // Must stop the test here: npos + 4 wraps to 3, so the replace below would quietly damage the
  // RIFF header instead.
  ASSERT_NE(at, std::string::npos);
  // The size follows the four-byte tag. Adding the 8 bytes of chunk header to 0xFFFFFFF8 gives 0
  // in 32 bits, so an unchecked sum would seem to fit the file.
  anmf.replace(at + 4, 4, le32(0xFFFFFFF8u));
  damaged.push_back(anmf);
  std::string riff = anim;
  riff.replace(4, 4, le32(0xFFFFFFFEu));
  damaged.push_back(riff);
  for (const std::string& bytes : damaged) {
    (void)read_sheet_size(bytes, SheetFormat::Webp);
    EXPECT_FALSE(decode_sheet_rgba(bytes, SheetFormat::Webp).ok());
    // The frame reader may get as far as the demuxer allows; it must not read past the data.
    Result<std::unique_ptr<FrameReader>> reader = open_frame_reader(bytes, SheetFormat::Webp);
    // Opening may fail or succeed, and the frames' results are dropped on purpose: what counts is
    // that the calls return. Three calls cover both frames and the end.
    for (int i = 0; reader && i < 3; ++i) (void)(*reader)->next();
  }
}

TEST(Image, EncodingRefusesAnEmptyPicture) {
  EXPECT_FALSE(encode_png(RgbaImage()).ok());
  RgbaImage one(1, 1);
  // An alpha of 4 is nearly clear. Multiplying the colours by it and back would round them away,
  // so the exact match below shows that they are stored as given.
  one.pixels = {1, 2, 3, 4};
  Result<std::string> bytes = encode_png(one);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(sniff_sheet_format(*bytes).value(), SheetFormat::Png);
  EXPECT_EQ(decode_sheet_rgba(*bytes, SheetFormat::Png)->pixels, one.pixels);
}

}  // namespace
}  // namespace tumbleden::library
