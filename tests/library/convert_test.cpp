// Turning animations into sheets: frame counts from the headers, every limit before and while
// decoding, delays, thinning, shrinking, the common box and the grid; and the bounded file read.
#include "library/convert.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::library {
namespace {

using testing::gif_bytes;
using testing::GifFrame;
using testing::paint;
using testing::png;
using testing::webp_animation;

PetManifest image_manifest() {
  PetManifest m;
  m.id = "anim";
  m.display_name = "Anim";
  return m;
}

// n frames of a 1×1 red dot moving on a w × h canvas, each shown for delay_cs hundredths.
std::string dots_gif(int w, int h, int n, int delay_cs = 10) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < n; ++i)
    frames.push_back(GifFrame{i % w, 0, 1, 1, {1}, DISPOSE_BACKGROUND, delay_cs, NO_TRANSPARENT_COLOR});
  return gif_bytes(w, h, frames);
}

// One frame filling the canvas with red except transparent index 0, so boxes can be chosen.
GifFrame box_frame(int w, int h, int x0, int y0, int bw, int bh, int delay_cs = 10) {
  GifFrame f{0,        0, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0), DISPOSE_BACKGROUND,
             delay_cs, 0};
  for (int y = y0; y < y0 + bh; ++y)
    for (int x = x0; x < x0 + bw; ++x) f.indices[static_cast<std::size_t>(y) * w + x] = 1;
  return f;
}

LibResult<PreparedPet> convert(const std::string& bytes, const ConvertLimits& limits = {}) {
  return prepare_pet_sheet(image_manifest(), bytes, limits);
}

TEST(CountFrames, WalksGifBlocksAndWebpChunksWithoutDecoding) {
  EXPECT_EQ(count_animation_frames(dots_gif(4, 4, 7), SheetFormat::Gif), 7u);
  EXPECT_EQ(count_animation_frames("GIF89a\x01\x00\x01\x00", SheetFormat::Gif), 0u);  // ten bytes
  EXPECT_EQ(count_animation_frames("anything", SheetFormat::Png), 1u);
  RgbaImage a(6, 6), b(6, 6);
  paint(a, 0, 0, 3, 3, 255);
  paint(b, 3, 3, 3, 3, 255);
  const std::string webp = webp_animation({a, b, a}, {100, 100, 100});
  EXPECT_EQ(count_animation_frames(webp, SheetFormat::Webp), 3u);
  // Cut short: the walk stops at the first chunk or block that would run past the end.
  EXPECT_LT(count_animation_frames(webp.substr(0, webp.size() - 10), SheetFormat::Webp), 3u);
  const std::string gif = dots_gif(4, 4, 5);
  EXPECT_LE(count_animation_frames(gif.substr(0, gif.size() / 2), SheetFormat::Gif), 5u);
  // A descriptor flag claiming a huge colour table, and lengths past the end, stay in bounds.
  std::string hostile = "GIF89a\x04\x00\x04\x00\xF7\x00\x00" + std::string(",\0\0\0\0\4\0\4\0\xFF", 10);
  EXPECT_EQ(count_animation_frames(hostile, SheetFormat::Gif), 0u);
}

TEST(Convert, DelaysAreWholeMillisecondsInRange) {
  const std::string gif = gif_bytes(4, 4,
                                    {box_frame(4, 4, 0, 0, 2, 2, 0), box_frame(4, 4, 1, 1, 2, 2, 1),
                                     box_frame(4, 4, 2, 2, 2, 2, 2), box_frame(4, 4, 0, 2, 2, 2, 1200)});
  LibResult<PreparedPet> p = convert(gif);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->manifest.animation->delays, (std::vector<std::uint32_t>{100, 100, 20, 10000}));
  EXPECT_EQ(p->format, SheetFormat::Png);
  EXPECT_TRUE(p->manifest.animation->pixelated);
  EXPECT_EQ(p->manifest.animation->faces, Facing::Right);
}

TEST(Convert, ThinsToAtMost240FramesAddingUpEachGroupsDelays) {
  struct Case {
    int frames, delay_cs;
    std::uint32_t kept, first_delay, last_delay;
  };
  for (const Case& c : {Case{241, 10, 121, 200, 100}, Case{480, 5, 240, 100, 100}, Case{2, 10, 2, 100, 100}}) {
    LibResult<PreparedPet> p = convert(dots_gif(8, 1, c.frames, c.delay_cs));
    ASSERT_TRUE(p) << c.frames << ": " << p.error().text;
    const AnimationMeta& a = *p->manifest.animation;
    EXPECT_EQ(a.frames, c.kept) << c.frames;
    EXPECT_EQ(a.delays.size(), c.kept);
    EXPECT_EQ(a.delays.front(), c.first_delay) << c.frames;
    EXPECT_EQ(a.delays.back(), c.last_delay) << c.frames;
  }
}

TEST(Convert, GridBoxAndSheetSize) {
  // A figure moving across a 100 × 40 canvas over x 10 … 89: cells of 80.
  std::vector<GifFrame> moving;
  for (int i = 0; i < 10; ++i) moving.push_back(box_frame(100, 40, 10 + i * 7, 5, 17, 30));
  LibResult<PreparedPet> p = convert(gif_bytes(100, 40, moving));
  ASSERT_TRUE(p) << p.error().text;
  const AnimationMeta& a = *p->manifest.animation;
  EXPECT_EQ(a.cell_width, 80u);
  EXPECT_EQ(a.cell_height, 30u);
  EXPECT_EQ(a.columns, 4u);  // 10 frames: 4 × 3 with two empty cells
  Result<ImageSize> size = read_sheet_size(p->sheet, SheetFormat::Png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 320u);
  EXPECT_EQ(size->height, 90u);
  // What was written reads back as a sheet that fits its record.
  EXPECT_TRUE(check_animation_layout(a, size->width, size->height));

  // Two frames: 2 columns, 1 row.
  p = convert(gif_bytes(10, 10, {box_frame(10, 10, 0, 0, 5, 5), box_frame(10, 10, 5, 5, 5, 5)}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->manifest.animation->columns, 2u);
  EXPECT_EQ(p->manifest.animation->cell_width, 10u);
}

TEST(Convert, EachFrameLandsInItsCellAndThePixelsGoAlongForTheAnalysis) {
  // The same moving figure: frame i's box begins i·7 pixels into its 80 × 30 cell.
  std::vector<GifFrame> moving;
  for (int i = 0; i < 10; ++i) moving.push_back(box_frame(100, 40, 10 + i * 7, 5, 17, 30));
  LibResult<PreparedPet> p = convert(gif_bytes(100, 40, moving));
  ASSERT_TRUE(p) << p.error().text;
  ASSERT_TRUE(p->pixels);
  Result<RgbaImage> decoded = decode_sheet_rgba(p->sheet, SheetFormat::Png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, p->pixels->width);
  EXPECT_EQ(decoded->height, p->pixels->height);
  EXPECT_TRUE(decoded->pixels == p->pixels->pixels) << "the analysis sees what was written";
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return decoded->pixels[(std::size_t{y} * 320 + x) * 4 + 3]; };
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t ox = (i % 4) * 80, oy = (i / 4) * 30;
    for (std::uint32_t x = 0; x < 80; ++x)
      for (std::uint32_t y : {0u, 29u}) {
        const bool inside = i < 10 && x >= i * 7 && x < i * 7 + 17;
        ASSERT_EQ(alpha(ox + x, oy + y), inside ? 255 : 0) << "cell " << i << " x " << x << " y " << y;
      }
  }
}

TEST(Convert, ShrinksTheLongerSideTo512) {
  EXPECT_EQ(shrunk_size({600, 300}, 512).width, 512u);
  EXPECT_EQ(shrunk_size({600, 300}, 512).height, 256u);
  EXPECT_EQ(shrunk_size({512, 512}, 512).width, 512u);
  EXPECT_EQ(shrunk_size({5000, 1}, 512).height, 1u);  // never below one pixel
  LibResult<PreparedPet> p =
      convert(gif_bytes(600, 300, {box_frame(600, 300, 0, 0, 600, 300), box_frame(600, 300, 0, 0, 600, 300)}));
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->manifest.animation->cell_width, 512u);
  EXPECT_EQ(p->manifest.animation->cell_height, 256u);
}

TEST(Convert, NearestNeighbourForPixelArtTriangleForSmoothWebp) {
  RgbaImage src(4, 1);
  paint(src, 0, 0, 2, 1, 255, {255, 0, 0});
  paint(src, 2, 0, 2, 1, 255, {0, 0, 255});
  RgbaImage near = resample(src, {2, 1}, true);
  EXPECT_EQ(near.pixels[0], 255);  // source x = ⌊0.5 · 4 / 2⌋ = 1: red
  EXPECT_EQ(near.pixels[6], 255);  // source x = 3: blue
  RgbaImage smooth = resample(src, {3, 1}, false);
  EXPECT_GT(smooth.pixels[4], 0);  // the middle pixel mixes both
  EXPECT_GT(smooth.pixels[6], 0);

  // A WebP with one half-transparent pixel is not pixel art; a hard-edged one is.
  RgbaImage a(600, 20), b(600, 20);
  paint(a, 0, 0, 300, 20, 255);
  paint(b, 300, 0, 300, 20, 255);
  // Both are shrunk to 512 wide, each resampled the way it was judged: the first row of the first
  // frame's cell has a hard edge in the middle, kept or filtered.
  const auto partial_alphas = [](const PreparedPet& p) {
    std::size_t n = 0;
    for (std::size_t x = 0; x < 512; ++x) n += p.pixels->pixels[x * 4 + 3] != 0 && p.pixels->pixels[x * 4 + 3] != 255;
    return n;
  };
  LibResult<PreparedPet> hard = convert(webp_animation({a, b}, {100, 100}));
  ASSERT_TRUE(hard) << hard.error().text;
  EXPECT_TRUE(hard->manifest.animation->pixelated);
  EXPECT_EQ(hard->manifest.animation->cell_width, 512u);
  EXPECT_EQ(partial_alphas(*hard), 0u);
  paint(b, 10, 10, 1, 1, 128);
  LibResult<PreparedPet> soft = convert(webp_animation({a, b}, {100, 100}));
  ASSERT_TRUE(soft) << soft.error().text;
  EXPECT_FALSE(soft->manifest.animation->pixelated);
  EXPECT_EQ(soft->manifest.animation->cell_width, 512u);
  EXPECT_GT(partial_alphas(*soft), 0u) << "the edges are filtered";
}

TEST(Convert, StillImagesAndSheetsWithARecordAreKeptAsTheyAre) {
  // A still GIF must be a zarvo sheet.
  LibResult<PreparedPet> still = convert(gif_bytes(10, 10, {box_frame(10, 10, 0, 0, 5, 5)}));
  ASSERT_FALSE(still);
  // A v2 zarvo PNG is kept byte for byte with its version.
  const std::string sheet = png(testing::zarvo_sheet(2));
  LibResult<PreparedPet> v2 = convert(sheet);
  ASSERT_TRUE(v2) << v2.error().text;
  EXPECT_EQ(v2->version, 2);
  EXPECT_EQ(v2->sheet, sheet);
  EXPECT_FALSE(v2->manifest.animation);
  // A manifest with a record is checked against the image's size, never converted.
  PetManifest m = image_manifest();
  m.animation = AnimationMeta{5, 5, 2, 2, {100, 100}, Facing::Left, true};
  const std::string gif = gif_bytes(10, 5, {box_frame(10, 5, 0, 0, 5, 5), box_frame(10, 5, 5, 0, 5, 5)});
  LibResult<PreparedPet> kept = prepare_pet_sheet(m, gif);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->format, SheetFormat::Gif);
  EXPECT_EQ(kept->sheet, gif);
  m.animation->columns = 1;
  EXPECT_FALSE(prepare_pet_sheet(m, gif));
}

TEST(Convert, BadAnimationsGetTheirMessage) {
  ConvertLimits small;
  small.max_frames = 30;
  small.max_frame_bytes = 4096;
  struct Case {
    const char* what;
    std::string bytes;
    ConvertLimits limits;
    std::string message;
  };
  std::string huge_frame = "GIF89a" + std::string("\x0a\x00\x0a\x00\x80\x00\x00", 7) + std::string(6, '\0');
  for (int i = 0; i < 2; ++i) huge_frame += std::string(",\0\0\0\0\xff\xff\xff\xff\0\2\2\x4c\x01\0", 15);
  huge_frame += ";";
  const std::vector<Case> cases = {
      {"5000×10 canvas", dots_gif(5000, 10, 2), {}, "this 5000×10 animation is too large (at most 4096×4096)"},
      {"1921 frames", dots_gif(2, 2, 1921), {}, "the animation has too many frames"},
      {"1000 frames of 400×400",
       dots_gif(400, 400, 1000),
       {},
       "the animation is too large: too many frames for its size"},
      {"31 frames under a 30 limit", dots_gif(2, 2, 31), small, "the animation has too many frames"},
      {"all transparent",
       gif_bytes(4, 4, {box_frame(4, 4, 0, 0, 0, 0), box_frame(4, 4, 0, 0, 0, 0)}),
       {},
       "the animation is fully transparent"},
  };
  for (const Case& c : cases) {
    LibResult<PreparedPet> p = convert(c.bytes, c.limits);
    ASSERT_FALSE(p) << c.what;
    EXPECT_EQ(p.error().text, c.message) << c.what;
  }
  // A 65535 × 65535 frame on a 10 × 10 canvas is refused before a line of it is decoded.
  LibResult<PreparedPet> p = convert(huge_frame);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, LibraryError::Kind::Image);
}

TEST(ReadFileLimited, TakesExactlyTheLimitAndRefusesLinksAndFifos) {
  testing::TempHome home;
  const auto dir = home.root();
  testing::write_file(dir / "a", std::string(65536, 'x'));
  testing::write_file(dir / "b", std::string(65537, 'x'));
  EXPECT_TRUE(read_file_limited(dir / "a", 65536));
  LibResult<std::string> big = read_file_limited(dir / "b", 65536);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, (dir / "b").string() + " is too large");
  std::filesystem::create_symlink(dir / "a", dir / "link");
  EXPECT_FALSE(read_file_limited(dir / "link", 65536));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_limited(dir / "fifo", 65536));  // and does not hang
  EXPECT_EQ(read_file_limited(dir / "missing", 10).error().kind, LibraryError::Kind::Io);
}

}  // namespace
}  // namespace tumbleden::library
