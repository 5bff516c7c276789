// Hit masks: the mask of one pixel at both scales, the head band, the file's exact form and its
// refusals, and the cached load-or-build path with its one build at a time.
#include "library/masks.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "support/log_capture.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using testing::paint;
using testing::write_file;

const std::array<std::uint8_t, 32> kHash = [] {
  std::array<std::uint8_t, 32> h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return h;
}();

bool bit(const HitMasks& m, std::size_t frame, std::uint32_t x, std::uint32_t y) {
  const std::size_t k = std::size_t{y} * m.mask_w + x;
  return (m.frames[frame].bits[k / 8] >> (k % 8)) & 1;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> set_cells(const HitMasks& m, std::size_t frame) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 0; y < m.mask_h; ++y)
    for (std::uint32_t x = 0; x < m.mask_w; ++x)
      if (bit(m, frame, x, y)) out.insert({x, y});
  return out;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> square(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                                                         std::uint32_t y1) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = y0; y <= y1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x) out.insert({x, y});
  return out;
}

TEST(HitMasks, OnePixelAtBothScales) {
  // Cell 1 of a two-cell row, so the cell's origin matters.
  RgbaImage sheet(2 * 192, 208);
  paint(sheet, 192 + 10, 20, 1, 1, 200);
  HitMasks m = build_hit_masks(sheet, {1}, 192, 208, 2, kHash);
  EXPECT_EQ(m.scale, 2);
  EXPECT_EQ(m.mask_w, 96u);
  EXPECT_EQ(m.mask_h, 104u);
  ASSERT_EQ(m.frames.size(), 1u);
  EXPECT_EQ(m.frames[0].bits.size(), 1248u);
  EXPECT_EQ(set_cells(m, 0), square(4, 6, 9, 11));
  ASSERT_TRUE(m.frames[0].head);
  EXPECT_EQ(*m.frames[0].head, (std::pair{11.0, 20.0}));

  RgbaImage small(95, 95);
  paint(small, 10, 20, 1, 1, 200);
  HitMasks s = build_hit_masks(small, {0}, 95, 95, 1, kHash);
  EXPECT_EQ(s.scale, 1);
  EXPECT_EQ(s.frames[0].bits.size(), 1129u);
  EXPECT_EQ(set_cells(s, 0), square(8, 12, 18, 22));
  EXPECT_EQ(*s.frames[0].head, (std::pair{10.5, 20.0}));

  HitMasks odd = build_hit_masks(RgbaImage(97, 33), {0}, 97, 33, 1, kHash);
  EXPECT_EQ(odd.scale, 2);
  EXPECT_EQ(odd.mask_w, 49u);
  EXPECT_EQ(odd.mask_h, 17u);
}

TEST(HitMasks, AlphaThresholdHeadBandAndEmptyFrames) {
  RgbaImage sheet(3 * 40, 36);
  paint(sheet, 5, 5, 1, 1, 32);       // cell 0: alpha 32 sets nothing
  paint(sheet, 40 + 5, 5, 1, 1, 33);  // cell 1: alpha 33 does
  // Cell 2 (mask height 36 at scale 1... cells under 96 wide keep scale 1): rows 3, 4 and 5 set at
  // columns 10, 20 and 30; a band of round(0.08 · 36) = 3 rows averages all three.
  paint(sheet, 80 + 10, 3, 1, 1, 255);
  paint(sheet, 80 + 20, 4, 1, 1, 255);
  paint(sheet, 80 + 30, 5, 1, 1, 255);
  HitMasks m = build_hit_masks(sheet, {0, 1, 2}, 40, 36, 3, kHash);
  EXPECT_TRUE(set_cells(m, 0).empty());
  EXPECT_FALSE(m.frames[0].head);
  EXPECT_TRUE(bit(m, 1, 5, 5));
  EXPECT_EQ(*m.frames[2].head, (std::pair{20.5, 3.0}));

  // At scale 2 a mask 18 high has a band of round(1.44) = 1, raised to 2 rows.
  RgbaImage tall(100, 36);
  paint(tall, 20, 2, 1, 1, 255);  // mask row 1, column 10
  paint(tall, 60, 4, 1, 1, 255);  // mask row 2, column 30
  paint(tall, 90, 6, 1, 1, 255);  // mask row 3: outside the band
  HitMasks t = build_hit_masks(tall, {0}, 100, 36, 1, kHash);
  EXPECT_EQ(t.mask_h, 18u);
  EXPECT_EQ(*t.frames[0].head, (std::pair{(20.0 + 0.5) * 2, 2.0}));
  // maskH 104 gives a band of round(8.32) = 8 rows.
  RgbaImage zarvo(192, 208);
  paint(zarvo, 0, 0, 1, 1, 255);
  paint(zarvo, 20, 14, 1, 1, 255);  // mask row 7: inside
  paint(zarvo, 40, 16, 1, 1, 255);  // mask row 8: outside
  EXPECT_EQ(*build_hit_masks(zarvo, {0}, 192, 208, 1, kHash).frames[0].head, (std::pair{(5.0 + 0.5) * 2, 0.0}));

  // In the file a frame without a head has flag 0 and zeros; its bitmap is all zero.
  const std::string bytes = encode_hit_masks(m);
  ASSERT_EQ(bytes.size(), 48 + 3 * (24 + (40 * 36 + 7) / 8));
  EXPECT_EQ(bytes.substr(48 + 4, 20), std::string(20, '\0'));
  EXPECT_EQ(bytes.substr(48 + 72, 180), std::string(180, '\0'));
}

TEST(HitMasks, TheFileRoundTripsAndEveryMalformationParsesAsNone) {
  RgbaImage sheet(95, 95);
  paint(sheet, 90, 90, 5, 5, 255);
  HitMasks m = build_hit_masks(sheet, {0}, 95, 95, 1, kHash);
  // The bitmap is padded to a byte with zeros: 9025 bits leave the top 7 bits of the last byte.
  EXPECT_EQ(m.frames[0].bits.back() & 0xFE, 0);
  const std::string bytes = encode_hit_masks(m);
  EXPECT_EQ(bytes.substr(0, 16), std::string("QVMK\x01\x01\x01\x00\x5f\x00\x5f\x00\x5f\x00\x5f\x00", 16));
  std::optional<HitMasks> back = parse_hit_masks(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frames[0].bits, m.frames[0].bits);
  EXPECT_EQ(back->frames[0].head, m.frames[0].head);
  EXPECT_EQ(back->sheet_hash, kHash);
  EXPECT_TRUE(masks_match_sheet(*back, {0}, 95, 95, kHash));
  EXPECT_FALSE(masks_match_sheet(*back, {1}, 95, 95, kHash));
  EXPECT_FALSE(masks_match_sheet(*back, {0, 1}, 95, 95, kHash));
  EXPECT_FALSE(masks_match_sheet(*back, {0}, 95, 96, kHash));
  std::array<std::uint8_t, 32> other = kHash;
  other[31] ^= 1;
  EXPECT_FALSE(masks_match_sheet(*back, {0}, 95, 95, other));

  auto changed = [&](std::size_t at, std::string with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  const std::string bad[] = {
      bytes + '\0',
      bytes.substr(0, bytes.size() - 1),
      bytes.substr(0, 47),
      changed(0, "QVMJ"),
      changed(4, "\x02"),
      std::string(changed(5, std::string(1, '\0'))),
      changed(12, "\x60"),  // maskW not ceil(cellW / scale)
      // Fields whose products overflow 32 bits: 65535 frames of 65535 × 65535 cells.
      std::string("QVMK\x01\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 16) + std::string(32 + 24, '\0'),
      std::string("QVMK\x01\x01\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff", 16) + std::string(32 + 24 + 64, '\0'),
  };
  for (const std::string& b : bad) EXPECT_FALSE(parse_hit_masks(b)) << b.size();
  // Any scale but 0 reads when the sizes follow from it.
  std::string three = bytes.substr(0, 48);
  three.replace(5, 3, std::string("\x03\x00\x00", 3));
  three.replace(12, 4, std::string("\x20\x00\x20\x00", 4));
  EXPECT_TRUE(parse_hit_masks(three));
}

TEST(HitMasks, CellListsFollowTheRows) {
  std::vector<RowInfo> rows(3);
  rows[0].frames = 2;
  rows[1].frames = 0;
  rows[2].frames = 3;
  EXPECT_EQ(list_zarvo_cells(rows), (std::vector<std::uint32_t>{0, 1, 16, 17, 18}));
  EXPECT_EQ(list_animation_cells(3), (std::vector<std::uint32_t>{0, 1, 2}));
}

// Counts the renames onto masks.bin in a folder. Creations are watched too: the kernel merges
// identical events that follow each other unread, and each build creates its temporary file first.
class RenameWatch {
 public:
  explicit RenameWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE);
  }
  ~RenameWatch() { ::close(fd_); }
  int renames() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if ((e->mask & IN_MOVED_TO) && e->len && std::strcmp(e->name, "masks.bin") == 0) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

class MasksOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    RgbaImage sheet = testing::zarvo_sheet(1);
    sheet_bytes = testing::png(sheet);
    write_file(home.root() / "pet" / "sheet.png", sheet_bytes);
    fs::create_directories(home.root() / "pet" / ".tumbleden");
    source.sheet_path = home.root() / "pet" / "sheet.png";
    source.masks_path = home.root() / "pet" / ".tumbleden" / "masks.bin";
    source.cells = {0, 1, 2, 8, 9};
    source.cell_w = 192;
    source.cell_h = 208;
    source.columns = 8;
    source.sheet_hash = kHash;
    source.sheet_format = SheetFormat::Png;
  }
  testing::TempHome home;
  std::string sheet_bytes;
  MasksSource source;
};

TEST_F(MasksOnDisk, AMissingOrStaleFileIsBuiltAndKept) {
  LibResult<std::string> built = load_or_build_hit_masks(source);
  ASSERT_TRUE(built.ok()) << built.error().text;
  EXPECT_EQ(testing::read_file(source.masks_path), *built);
  EXPECT_FALSE(fs::exists(home.root() / "pet" / ".tumbleden" / "masks.bin.tmp"));
  EXPECT_EQ(read_cached_masks(source), *built);

  // Another sheet hash or another cell list: rebuilt over the old file.
  RenameWatch watch(source.masks_path.parent_path());
  source.sheet_hash[0] ^= 0xFF;
  EXPECT_FALSE(read_cached_masks(source));
  ASSERT_TRUE(load_or_build_hit_masks(source).ok());
  source.cells.pop_back();
  ASSERT_TRUE(load_or_build_hit_masks(source).ok());
  EXPECT_TRUE(load_or_build_hit_masks(source).ok());  // current now: read, not built
  EXPECT_EQ(watch.renames(), 2);
  EXPECT_EQ(parse_hit_masks(testing::read_file(source.masks_path))->frames.size(), 4u);

  // A sheet that is gone or does not decode fails the request and writes nothing.
  fs::remove(source.masks_path);
  source.sheet_format = SheetFormat::Gif;
  LibResult<std::string> wrong = load_or_build_hit_masks(source);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, LibraryError::Kind::Image);
  fs::remove(source.sheet_path);
  EXPECT_EQ(load_or_build_hit_masks(source).error().kind, LibraryError::Kind::Io);
  EXPECT_FALSE(fs::exists(source.masks_path));
}

TEST_F(MasksOnDisk, AFileThatCannotBeKeptIsLoggedAndStillAnswered) {
  testing::LogCapture log;
  // The cache folder is a link to a folder elsewhere: nothing is written through it.
  const fs::path cache = source.masks_path.parent_path();
  fs::remove_all(cache);
  fs::create_directories(home.root() / "elsewhere");
  fs::create_directory_symlink(home.root() / "elsewhere", cache);
  LibResult<std::string> bytes = load_or_build_hit_masks(source);
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(parse_hit_masks(*bytes));
  EXPECT_TRUE(fs::is_empty(home.root() / "elsewhere"));
  // Nor through a masks.bin that is a link: the link is replaced.
  fs::remove(cache);
  fs::create_directory(cache);
  fs::create_symlink(home.root() / "elsewhere" / "victim", cache / "masks.bin");
  ASSERT_TRUE(load_or_build_hit_masks(source).ok());
  EXPECT_FALSE(fs::exists(home.root() / "elsewhere" / "victim"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "masks.bin")));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "WARN could not keep " + source.masks_path.string() + ": Not a directory");
}

TEST_F(MasksOnDisk, ConcurrentRequestsBuildOnce) {
  RenameWatch watch(source.masks_path.parent_path());
  std::vector<std::string> got(2);
  {
    std::thread a([&] { got[0] = load_or_build_hit_masks(source).value(); });
    std::thread b([&] { got[1] = load_or_build_hit_masks(source).value(); });
    a.join();
    b.join();
  }
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(watch.renames(), 1);

  // Requests from a shared pool: a build answers from the mask builder's thread, a current file at
  // once on the caller's.
  fs::remove(source.masks_path);
  source.cells = {0};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread::id> answered_on;
  std::vector<std::string> answers;
  auto ask = [&] {
    request_hit_masks(source, [&](LibResult<std::string> r) {
      std::lock_guard lock(mu);
      answered_on.push_back(std::this_thread::get_id());
      answers.push_back(r.value());
      cv.notify_all();
    });
  };
  for (int i = 0; i < 8; ++i) ask();
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 8; }));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], answers[0]);
    EXPECT_NE(answered_on[i], std::this_thread::get_id());
  }
  lock.unlock();
  ask();
  lock.lock();
  EXPECT_EQ(answered_on.back(), std::this_thread::get_id()) << "answered from the cached file at once";
  EXPECT_EQ(watch.renames(), 2);
}

}  // namespace
}  // namespace tumbleden::library
