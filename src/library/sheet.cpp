/*
 * Loads a pet folder into a LibraryEntry and caches what was measured from its sheet. load_pet
 * checks pet.json and the sheet's place, then compares the sheet's size and modification time, as
 * a stamp, with the stored analysis.json. If the record still holds, the start of the sheet is
 * enough; otherwise the sheet is decoded, analyse_image measures rows, facing, thumbnail and
 * masks, and write_analysis_files stores them. analyse_pet takes the same path for a caller that
 * already has the sheet's bytes.
 */
#include "library/sheet.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "library/facing.hpp"
#include "library/manifest.hpp"
#include "library/masks.hpp"
#include "base/log.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Frames of a zarvo row whose cells are all empty, by row.
constexpr std::uint32_t kEmptyRowFrames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
// Far above what the program writes (a few hundred bytes).
constexpr std::uint64_t kMaxAnalysisBytes = 64 * 1024;
// Enough of a sheet's start for any of the three headers.
constexpr std::size_t kHeaderPrefixBytes = 256;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Once for each folder while the program runs: a scan at every focus would repeat it otherwise.
void warn_cache_once(const fs::path& folder, const std::string& error) {
  static std::mutex mu;
  static std::set<std::string> told;
  {
    // insert tells whether the folder is new. The lock covers just the set and is released before
    // logging.
    std::lock_guard lock(mu);
    if (!told.insert(folder.native()).second) return;
  }
  log::warn("tumbleden_lib", "could not keep the analysis of {}: {}", lossy_utf8(folder.native()), error);
}

}  // namespace

// A negative fd means nothing was opened. Since the descriptor belongs to the OpenFile, callers
// can return early at any point without closing it.
OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

// Opens first and then checks the type on the descriptor, so the answer concerns the very file
// that will be read. out must not hold an open descriptor yet, as fd is overwritten; after a
// failed check it still owns the new one.
LibResult<void> open_regular(const fs::path& path, std::string_view not_regular, OpenFile& out) {
  // O_NOFOLLOW makes a link in the last place fail with ELOOP, reported below as not regular.
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
  out.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (out.fd < 0) {
    if (errno == ELOOP) return LibraryError::invalid(std::string(not_regular));
    return LibraryError::io_errno(errno);
  }
  if (::fstat(out.fd, &out.info) != 0) return LibraryError::io_errno(errno);
  if (!S_ISREG(out.info.st_mode)) return LibraryError::invalid(std::string(not_regular));
  return {};
}

// Stops at the limit without telling whether more follows. A caller that has to know passes its
// limit plus one and looks at the size.
LibResult<std::string> read_at_most(int fd, std::uint64_t limit) {
  std::string bytes;
  char buf[65536];
  while (bytes.size() < limit) {
    // The last request shrinks to what is left: with a limit of 65537 the reads ask for 65536
    // bytes and then at most 1.
    const ssize_t n =
        ::read(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - bytes.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LibraryError::io_errno(errno);
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Compares whole path parts, so /pets/ab does not lie within /pets/a, as a text prefix would
// suggest. Equal paths count as within. ".." and links are not resolved, so pass canonical paths.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

namespace {

// ---- analysis.json --------------------------------------------------------------------------------

std::optional<RowInfo> read_row(const Json& v) {
  // All five numbers must be there and fit 32 bits. Whether they make sense for the sheet is left
  // to fits_layout.
  if (!v.is_object()) return std::nullopt;
  RowInfo r;
  // Pairs each key with the field it fills, so the loop below writes straight into r.
  std::pair<const char*, std::uint32_t*> fields[] = {
      {"frames", &r.frames}, {"bottom", &r.bottom}, {"top", &r.top}, {"left", &r.left}, {"right", &r.right}};
  for (auto& [key, out] : fields) {
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    Result<std::uint32_t> n = json::read_u32(*it);
    if (!n) return std::nullopt;
    *out = *n;
  }
  return r;
}

// Some(none) for null; none for anything unreadable.
std::optional<std::optional<RunFacing>> read_run(const Json& v) {
  if (v.is_null()) return std::optional<RunFacing>();
  if (!v.is_object()) return std::nullopt;
  auto row1 = v.find("row1"), row2 = v.find("row2"), base = v.find("base");
  // The string tests must come before get_ref, which throws on a value of another type.
  if (row1 == v.end() || row2 == v.end() || base == v.end() || !row1->is_string() || !row2->is_string())
    return std::nullopt;
  std::optional<Facing> f1 = facing_from_word(row1->get_ref<const std::string&>());
  std::optional<Facing> f2 = facing_from_word(row2->get_ref<const std::string&>());
  Result<std::uint8_t> b = json::read_u8(*base);
  if (!f1 || !f2 || !b) return std::nullopt;
  return std::optional<RunFacing>(RunFacing{*f1, *f2, *b});
}

// The keys must match those in read_row, or stored records become unreadable.
Json write_row(const RowInfo& r) {
  return Json{{"frames", r.frames}, {"bottom", r.bottom}, {"top", r.top}, {"left", r.left}, {"right", r.right}};
}

bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A stored analysis describes a sheet of this layout: its row count, frames that stay inside the
// grid and boxes that stay inside the cell.
bool fits_layout(const Analysis& a, const std::optional<AnimationMeta>& animation,
                 std::optional<std::uint8_t> version) {
  // 32 bytes of SHA-256 make 64 digits. hash_from_hex turns bad digits into zero bytes without an
  // error, so a damaged hash has to be caught here.
  if (a.hash.size() != 64 || !is_lower_hex(a.hash)) return false;
  std::uint32_t cell_w = kZarvoCellWidth, cell_h = kZarvoCellHeight, most_frames = kZarvoColumns;
  if (animation) {
    // The shape analyse_image gives an animation sheet: one row for all frames and no run facing,
    // with load_pet passing version 1.
    if (a.rows.size() != 1 || a.version != 1 || a.run) return false;
    cell_w = animation->cell_width;
    cell_h = animation->cell_height;
    most_frames = animation->frames;
  } else {
    // Version 1 has 9 rows and version 2 has 11. A pet.json that now names the other version makes
    // the record stale.
    const std::size_t rows = a.version == 1 ? 9 : a.version == 2 ? 11 : 0;
    if (a.rows.size() != rows || (version && *version != a.version)) return false;
    if (a.run && a.run->base != 1 && a.run->base != 2) return false;
  }
  // Boxes must have some area and end inside the cell. measure_row keeps to this even for blank
  // rows, for which it gives the whole cell.
  return std::all_of(a.rows.begin(), a.rows.end(), [&](const RowInfo& r) {
    return r.frames <= most_frames && r.left < r.right && r.right <= cell_w && r.top < r.bottom && r.bottom <= cell_h;
  });
}

// ---- measuring ------------------------------------------------------------------------------------

std::vector<RowInfo> measure_zarvo_rows(const RgbaImage& image) {
  // A row's frame count runs to its last cell with at least 4 pixels of alpha above 8, so a few
  // stray pixels do not add a frame. Empty cells in between still count: with cells 0, 1 and 5
  // filled the row has 6 frames.
  std::vector<RowInfo> rows;
  const std::uint32_t count = image.height / kZarvoCellHeight;
  for (std::uint32_t r = 0; r < count; ++r) {
    std::optional<std::uint32_t> last;
    for (std::uint32_t k = 0; k < kZarvoColumns; ++k) {
      const std::uint64_t ox = std::uint64_t{k} * kZarvoCellWidth, oy = std::uint64_t{r} * kZarvoCellHeight;
      int seen = 0;
      // Both loops stop at the fourth pixel, so a filled cell is seldom scanned to its end.
      for (std::uint64_t y = 0; y < kZarvoCellHeight && seen < 4 && oy + y < image.height; ++y)
        for (std::uint64_t x = 0; x < kZarvoCellWidth && seen < 4 && ox + x < image.width; ++x)
          seen += image.pixels[((oy + y) * image.width + ox + x) * 4 + 3] > 8;
      if (seen >= 4) last = k;
    }
    // A blank row takes its count from the table. The index stops at the last entry, so an image
    // with more rows than the table does not read past it.
    const std::uint32_t frames =
        last ? *last + 1 : kEmptyRowFrames[std::min<std::size_t>(r, std::size(kEmptyRowFrames) - 1)];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> origins;
    for (std::uint32_t k = 0; k < std::min(frames, kZarvoColumns); ++k)
      origins.emplace_back(std::uint64_t{k} * kZarvoCellWidth, std::uint64_t{r} * kZarvoCellHeight);
    rows.push_back(measure_row(image, origins, kZarvoCellWidth, kZarvoCellHeight, frames));
  }
  return rows;
}

// Treats the whole grid as one row, so the frames share one box. With 4 columns, frame 5 lies in
// column 1 of grid row 1.
RowInfo measure_animation(const RgbaImage& image, const AnimationMeta& a) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> origins;
  const std::uint32_t columns = std::max(a.columns, 1u);
  for (std::uint32_t i = 0; i < a.frames; ++i)
    origins.emplace_back(std::uint64_t{a.cell_width} * (i % columns), std::uint64_t{a.cell_height} * (i / columns));
  return measure_row(image, origins, a.cell_width, a.cell_height, a.frames);
}

// The first frame cut to the first row's opaque box.
Result<std::string> thumbnail_png(const RgbaImage& image, const RowInfo& row) {
  const std::uint32_t w = image.width, h = image.height;
  // The box is relative to a cell, and the first cell starts at the image's corner, so it serves
  // as image coordinates here. Clamping to the image first keeps the unsigned subtractions below
  // from wrapping.
  const std::uint32_t x = std::min(w, row.left), y = std::min(h, row.top);
  const std::uint32_t tw = std::min(w - x, std::max(row.right - std::min(row.right, row.left), 1u));
  // A box without height still asks for one pixel row, as the line above does for width.
  const std::uint32_t th = std::min(h - y, std::max(row.bottom - std::min(row.bottom, row.top), 1u));
  RgbaImage thumb(tw, th);
  for (std::uint32_t j = 0; j < th; ++j)
    std::copy_n(&image.pixels[(std::size_t{y + j} * w + x) * 4], std::size_t{tw} * 4,
                &thumb.pixels[std::size_t{j} * tw * 4]);
  return encode_png(thumb);
}

}  // namespace

// Size, a dash, then nanoseconds since 1970: 1000 bytes written 5 s and 7 ns after the epoch give
// "1000-5000000007". Stored records hold this text, so another form would make them all stale.
std::string sheet_stamp(const struct ::stat& info) {
  // Seconds times a billion can exceed 64 bits, hence 128 and the digits made by hand. A time
  // before 1970 or with odd nanoseconds counts as 0.
  unsigned __int128 ns = 0;
  if (info.st_mtim.tv_sec >= 0 && info.st_mtim.tv_nsec >= 0 && info.st_mtim.tv_nsec < 1'000'000'000)
    ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
         static_cast<unsigned>(info.st_mtim.tv_nsec);
  std::string digits;
  // Runs at least once, so a time of 0 still gives the digit "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(ns % 10)));
    ns /= 10;
  } while (ns != 0);
  return fmt::format("{}-{}", static_cast<std::uint64_t>(info.st_size), digits);
}

// Gives none for a missing file and for a record with a bad or missing field, so load_pet simply
// measures the sheet again.
std::optional<Analysis> read_analysis_file(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  Result<Json> root = json::parse_strict(*bytes);
  if (!root || !root->is_object()) return std::nullopt;
  const Json& v = *root;
  Analysis a;
  // A record without this key keeps the default of Analysis, which reusable_analysis then compares
  // with the current method.
  if (auto it = v.find("analysis"); it != v.end()) {
    Result<std::uint32_t> n = json::read_u32(*it);
    if (!n) return std::nullopt;
    a.analysis = *n;
  }
  auto stamp = v.find("stamp"), version = v.find("version"), hash = v.find("hash"), rows = v.find("rows");
  if (stamp == v.end() || version == v.end() || hash == v.end() || rows == v.end()) return std::nullopt;
  if (!stamp->is_string() || !hash->is_string() || !rows->is_array()) return std::nullopt;
  Result<std::uint8_t> sheet_version = json::read_u8(*version);
  if (!sheet_version) return std::nullopt;
  a.stamp = stamp->get<std::string>();
  a.version = *sheet_version;
  a.hash = hash->get<std::string>();
  for (const Json& r : *rows) {
    std::optional<RowInfo> row = read_row(r);
    if (!row) return std::nullopt;
    a.rows.push_back(*row);
  }
  // A missing run reads like null. One that is present but malformed rejects the record, which is
  // why read_run returns an optional inside another.
  if (auto run = v.find("run"); run != v.end()) {
    std::optional<std::optional<RunFacing>> facing = read_run(*run);
    if (!facing) return std::nullopt;
    a.run = *facing;
  }
  return a;
}

std::optional<Analysis> reusable_analysis(std::optional<Analysis> analysis, std::string_view stamp,
                                          const fs::path& cache_folder, const std::optional<AnimationMeta>& animation,
                                          std::optional<std::uint8_t> version) {
  // Changing kAnalysisMethod makes the records stored under the old number stale, so do that
  // whenever the measuring changes.
  if (!analysis || analysis->analysis != kAnalysisMethod || analysis->stamp != stamp) return std::nullopt;
  // The thumbnail is served from the name: a link or a FIFO put there makes the analysis stale, and
  // writing it again replaces whatever it was.
  struct stat st {};
  if (::lstat((cache_folder / "thumb.png").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The stamp covers the sheet alone, so a pet.json edited since then is compared with the record
  // here.
  if (!fits_layout(*analysis, animation, version)) return std::nullopt;
  return analysis;
}

LibResult<std::string> write_analysis_json(const Analysis& a) {
  Json rows = Json::array();
  for (const RowInfo& r : a.rows) rows.push_back(write_row(r));
  // Written as an explicit null when there is no facing, which read_run reads back as none.
  Json run = nullptr;
  if (a.run) run = Json{{"row1", facing_word(a.run->row1)}, {"row2", facing_word(a.run->row2)}, {"base", a.run->base}};
  Result<std::string> text = json::to_compact(Json{{"analysis", a.analysis},
                                                   {"stamp", a.stamp},
                                                   {"version", a.version},
                                                   {"hash", a.hash},
                                                   {"rows", rows},
                                                   {"run", run}});
  if (!text) return LibraryError::json(text.error());
  return std::move(text).value();
}

// Finds one box, relative to the cell, that holds the pixels of alpha above 8 from all the given
// cells. Right and bottom are exclusive: frames filling columns 10 to 19 and 5 to 14 give left 5
// and right 20.
RowInfo measure_row(const RgbaImage& image, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& origins,
                    std::uint32_t cell_w, std::uint32_t cell_h, std::uint32_t frames) {
  // Starts inside out, so the first counted pixel sets all four sides through min and max. right
  // stays 0 only if nothing was found, since any hit makes it at least 1.
  std::uint32_t left = cell_w, top = cell_h, right = 0, bottom = 0;
  for (const auto& [ox, oy] : origins) {
    // Cells that stick out of the image are cut at its edge, and one wholly outside adds nothing.
    const std::uint64_t x_end = ox >= image.width ? 0 : std::min<std::uint64_t>(cell_w, image.width - ox);
    const std::uint64_t y_end = oy >= image.height ? 0 : std::min<std::uint64_t>(cell_h, image.height - oy);
    for (std::uint64_t y = 0; y < y_end; ++y) {
      const std::uint8_t* alpha = &image.pixels[((oy + y) * image.width + ox) * 4 + 3];
      // The row's first and last counted pixel are all the box needs of it.
      std::uint64_t first = 0;
      while (first < x_end && alpha[first * 4] <= 8) ++first;
      if (first == x_end) continue;
      // The backward scan needs no lower bound, because it stops at first at the latest.
      std::uint64_t last = x_end - 1;
      while (alpha[last * 4] <= 8) --last;
      left = std::min(left, static_cast<std::uint32_t>(first));
      right = std::max(right, static_cast<std::uint32_t>(last + 1));
      top = std::min(top, static_cast<std::uint32_t>(y));
      bottom = std::max(bottom, static_cast<std::uint32_t>(y + 1));
    }
  }
  // A blank row gets the whole cell, not an empty box that fits_layout would refuse. Mind the
  // field order: bottom comes before top.
  if (right == 0) return RowInfo{frames, cell_h, 0, 0, cell_w};
  return RowInfo{frames, bottom, top, left, right};
}

// Puts bytes under name in folder, which must exist. The content goes to a temporary file that is
// renamed at the end, so a reader sees the old file or the new one, never half of it.
Result<void> write_cache_file(const fs::path& folder, std::string_view name, std::string_view bytes, bool synced) {
  // The later steps work relative to this descriptor, so they stay in the same folder even if its
  // path changes meanwhile. A folder that is itself a link is refused.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return make_error(errno_text(errno));
  // A file of our own, made anew, then renamed over the name: whatever lies there (a FIFO that would
  // block the open, a link or a hard link planted in a copied folder) is replaced, never opened.
  std::string temp;
  int fd = -1;
  // Another try helps just when the random name is already taken; other errors end the loop at
  // once.
  for (int tries = 0; fd < 0 && tries < 4; ++tries) {
    temp = fmt::format(".{}.{}.tmp", name, uuid_hex(random_uuid_v4(), false).substr(0, 12));
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  std::string failure;
  if (fd < 0) {
    failure = errno_text(errno);
  } else {
    // write may take fewer bytes than offered, so each round goes on from done.
    std::size_t done = 0;
    while (done < bytes.size() && failure.empty()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        failure = errno_text(errno);
      else
        done += static_cast<std::size_t>(n);
    }
    // Comes before the rename, so that after a crash the final name does not stand for content
    // that never reached the disk.
    if (synced && failure.empty() && ::fsync(fd) != 0) failure = errno_text(errno);
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // failure keeps its own text.
    if (::close(fd) != 0 && failure.empty()) failure = errno_text(errno);
    if (failure.empty() && ::renameat(dir, temp.c_str(), dir, std::string(name).c_str()) != 0)
      failure = errno_text(errno);
    // Removes the temporary file after any failure, including that of the rename, so that none
    // pile up in the folder.
    if (!failure.empty()) ::unlinkat(dir, temp.c_str(), 0);
  }
  ::close(dir);
  if (!failure.empty()) return make_error(std::move(failure));
  return {};
}

// Measures a decoded image without touching the disk. The layout must already be checked and
// version is recorded as given. The stamp stays empty for the caller to set, since it depends on
// the file.
LibResult<SheetAnalysis> analyse_image(const RgbaImage& image, std::string_view hash_hex, std::uint8_t version,
                                       const std::optional<AnimationMeta>& animation,
                                       std::optional<Facing> run_override) {
  SheetAnalysis out;
  Analysis& a = out.analysis;
  a.analysis = kAnalysisMethod;
  a.version = version;
  std::vector<std::uint32_t> cells;
  std::uint32_t cell_w = kZarvoCellWidth, cell_h = kZarvoCellHeight, columns = kZarvoColumns;
  if (animation) {
    a.rows = {measure_animation(image, *animation)};
    cells = list_animation_cells(a.rows[0].frames);
    cell_w = animation->cell_width;
    cell_h = animation->cell_height;
    columns = animation->columns;
  } else {
    a.rows = measure_zarvo_rows(image);
    // A facing given in pet.json wins and spares the detection. Animation sheets get none.
    a.run = run_override ? std::optional(fixed_run_facing(*run_override)) : detect_run_facing(image, a.rows);
    cells = list_zarvo_cells(a.rows);
  }
  Result<std::string> thumb = thumbnail_png(image, a.rows.empty() ? RowInfo{} : a.rows[0]);
  if (!thumb) return LibraryError::image(thumb.error());
  out.thumb_png = std::move(thumb).value();
  // Has to be set before the masks are built, as the next line derives their sheet hash from it.
  a.hash = std::string(hash_hex);
  out.masks = encode_hit_masks(build_hit_masks(image, cells, cell_w, cell_h, columns, hash_from_hex(a.hash)));
  return out;
}

// Creates the folder if needed. analysis.json goes last because it is what makes the cache count
// as current: if the thumbnail fails, no new record vouches for it.
LibResult<void> write_analysis_files(const fs::path& cache_folder, const SheetAnalysis& sheet) {
  std::error_code ec;
  fs::create_directories(cache_folder, ec);
  if (ec) return LibraryError::io(ec);
  // The masks can be built again on request, so only the other two decide.
  write_masks_file(cache_folder / "masks.bin", sheet.masks);
  if (Result<void> r = write_cache_file(cache_folder, "thumb.png", sheet.thumb_png); !r)
    return LibraryError::io(r.error());
  LibResult<std::string> record = write_analysis_json(sheet.analysis);
  if (!record) return record.error();
  if (Result<void> r = write_cache_file(cache_folder, "analysis.json", *record); !r)
    return LibraryError::io(r.error());
  return {};
}

// Called, when set, just before a sheet is decoded for analysis; a load answered from the cache
// does not call it. It is read without a lock, so do not change it while a load may run.
std::function<void()> analysis_hook;

// Goes straight to decoding, so the caller must have checked the format and layout. Unlike in
// load_pet, a cache that cannot be written is an error here.
LibResult<Analysis> analyse_pet(const fs::path& sheet_path, std::string_view bytes, SheetFormat format,
                                std::uint8_t version, const std::optional<AnimationMeta>& animation,
                                std::optional<Facing> run_override, const fs::path& cache_folder) {
  if (analysis_hook) analysis_hook();
  Result<RgbaImage> image = decode_sheet_rgba(bytes, format);
  if (!image) return LibraryError::image(image.error());
  LibResult<SheetAnalysis> sheet = analyse_image(*image, sha256_hex(bytes), version, animation, run_override);
  if (!sheet) return sheet.error();
  // The sheet must already lie at sheet_path. Its stamp is taken with lstat, as in load_pet, so
  // the next load finds the same text and reuses the record.
  struct stat info {};
  if (::lstat(sheet_path.c_str(), &info) != 0) return LibraryError::io_errno(errno);
  sheet->analysis.stamp = sheet_stamp(info);
  if (LibResult<void> r = write_analysis_files(cache_folder, *sheet); !r) return r.error();
  return std::move(sheet->analysis);
}

// Also hands the sheet's lstat result back in info, from which load_pet makes the stamp.
LibResult<void> check_sheet_place(const fs::path& folder, const PetManifest& manifest, struct ::stat& info) {
  const fs::path sheet_path = folder / sheet_relative_path(manifest.spritesheet_path);
  if (::lstat(sheet_path.c_str(), &info) != 0)
    return LibraryError::invalid(fmt::format("missing spritesheet {}", manifest.spritesheet_path));
  if (!S_ISREG(info.st_mode)) return LibraryError::invalid("spritesheet must be a regular file");
  std::error_code ec;
  // lstat looks at the last part of the path alone. For "art/sheet.png" the folder art may itself
  // be a link that leads outside, which shows once both paths are resolved.
  const fs::path real_sheet = fs::canonical(sheet_path, ec);
  if (ec) return LibraryError::io(ec);
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return LibraryError::io(ec);
  if (!lies_within(real_sheet, real_folder))
    return LibraryError::invalid("spritesheetPath must stay inside the pet folder");
  return {};
}

LibResult<std::string> read_manifest_bytes(const fs::path& folder) {
  // Looked at without following a link, then opened the same way.
  const fs::path manifest_path = folder / "pet.json";
  struct stat looked {};
  if (::lstat(manifest_path.c_str(), &looked) != 0) return LibraryError::io_errno(errno);
  constexpr std::string_view kManifestNotRegular = "pet.json must be a regular file";
  if (!S_ISREG(looked.st_mode)) return LibraryError::invalid(std::string(kManifestNotRegular));
  OpenFile file;
  if (LibResult<void> r = open_regular(manifest_path, kManifestNotRegular, file); !r) return r.error();
  // One byte over the limit lets parse_manifest tell the cases apart: 65536 bytes are accepted,
  // while 65537 fail as too large.
  return read_at_most(file.fd, kMaxManifestBytes + 1);
}

// Manifest and sheet problems end the load with an error, but a cache that cannot be read or
// written does not. spare_cache is a second place for the cache, and an empty path means there is
// none.
LibResult<LibraryEntry> load_pet(const fs::path& folder, const fs::path& cache_folder, std::string key,
                                 PetSource source, const fs::path& spare_cache) {
  LibResult<PetManifest> manifest = [&]() -> LibResult<PetManifest> {
    LibResult<std::string> bytes = read_manifest_bytes(folder);
    if (!bytes) return bytes.error();
    return parse_manifest(*bytes);
  }();
  if (!manifest) return manifest.error();

  const fs::path sheet_path = folder / sheet_relative_path(manifest->spritesheet_path);
  struct stat sheet_info {};
  if (LibResult<void> r = check_sheet_place(folder, *manifest, sheet_info); !r) return r.error();
  constexpr std::string_view kSheetNotRegular = "spritesheet must be a regular file";

  // Taken before the sheet is read. If the file changes during the read, the stored stamp no
  // longer matches it and the next load measures again.
  const std::string stamp = sheet_stamp(sheet_info);
  // A file that cannot be read is passed on as none, so it ends in the same "not reusable" answer
  // as a stale one.
  auto cached_in = [&](const fs::path& cache) {
    Result<std::string> cached = read_regular_file(cache / "analysis.json", kMaxAnalysisBytes);
    return reusable_analysis(read_analysis_file(cached ? std::optional<std::string_view>(*cached) : std::nullopt),
                             stamp, cache, manifest->animation, manifest->version);
  };
  fs::path cache_used = cache_folder;
  std::optional<Analysis> analysis = cached_in(cache_folder);
  // Consulted when the first folder has no current record. cache_used remembers which folder
  // served, since the thumbnail and mask paths must point to the same one.
  if (!analysis && !spare_cache.empty())
    if ((analysis = cached_in(spare_cache))) cache_used = spare_cache;

  SheetFormat format = SheetFormat::Png;
  OpenFile sheet;
  // Opened even when the cached analysis holds, because the format is not stored and has to be
  // read from the header.
  if (LibResult<void> r = open_regular(sheet_path, kSheetNotRegular, sheet); !r) return r.error();
  if (!analysis) {
    // Refuses a large file before reading it. The read below still goes one byte past the limit,
    // as the file may have grown since the size was taken.
    if (static_cast<std::uint64_t>(sheet.info.st_size) > kMaxSheetBytes)
      return LibraryError::invalid("spritesheet is larger than 40 MB");
    LibResult<std::string> bytes = read_at_most(sheet.fd, kMaxSheetBytes + 1);
    if (!bytes) return bytes.error();
    if (bytes->size() > kMaxSheetBytes) return LibraryError::invalid("spritesheet is larger than 40 MB");
    Result<SheetFormat> sniffed = sniff_sheet_format(*bytes);
    if (!sniffed) return LibraryError::invalid(sniffed.error());
    format = *sniffed;
    Result<ImageSize> size = read_sheet_size(*bytes, format);
    if (!size) return LibraryError::image(size.error());
    // Stays 1 for animation sheets, which is what fits_layout expects of their stored records.
    std::uint8_t version = 1;
    if (manifest->animation) {
      if (LibResult<void> r = check_animation_layout(*manifest->animation, size->width, size->height); !r)
        return r.error();
    } else {
      LibResult<std::uint8_t> v = check_zarvo_layout(size->width, size->height, manifest->version);
      if (!v) return v.error();
      version = *v;
    }
    if (analysis_hook) analysis_hook();
    Result<RgbaImage> image = decode_sheet_rgba(*bytes, format);
    if (!image) return LibraryError::image(image.error());
    LibResult<SheetAnalysis> fresh =
        analyse_image(*image, sha256_hex(*bytes), version, manifest->animation, manifest->run_facing);
    if (!fresh) return fresh.error();
    fresh->analysis.stamp = stamp;
    // A cache that cannot be kept (a folder copied read-only, something else at its name) costs
    // only the next start's analysis: the pet loads all the same.
    LibResult<void> kept = write_analysis_files(cache_folder, *fresh);
    if (!kept && !spare_cache.empty()) {
      // Success in the spare folder clears the first failure, so no warning is logged and the
      // entry points there.
      if (LibResult<void> spare = write_analysis_files(spare_cache, *fresh)) {
        kept = {};
        cache_used = spare_cache;
      }
    }
    if (!kept) warn_cache_once(folder, kept.error().text);
    analysis = std::move(fresh->analysis);
  } else {
    // A current analysis spares the pixels; the header still answers for an edited pet.json.
    LibResult<std::string> head = read_at_most(sheet.fd, kHeaderPrefixBytes);
    if (!head) return head.error();
    Result<SheetFormat> sniffed = sniff_sheet_format(*head);
    if (!sniffed) return LibraryError::invalid(sniffed.error());
    format = *sniffed;
    // The frame grid comes from pet.json, which the stamp does not cover, so it is compared with
    // the sheet's size again. For the other layout fits_layout has already compared the versions.
    if (manifest->animation) {
      Result<ImageSize> size = read_sheet_size(*head, format);
      if (!size) return LibraryError::image(size.error());
      if (LibResult<void> r = check_animation_layout(*manifest->animation, size->width, size->height); !r)
        return r.error();
    }
  }

  LibraryEntry e;
  e.key = std::move(key);
  e.id = manifest->id;
  e.display_name = manifest->display_name;
  e.description = manifest->description;
  e.kind = manifest->kind;
  e.version = analysis->version;
  e.source = source;
  e.animation = manifest->animation;
  e.rows = analysis->rows;
  // The manifest is asked again even with a cached analysis, because run_facing may have been
  // edited after the record was written.
  e.run_facing = manifest->run_facing ? std::optional(fixed_run_facing(*manifest->run_facing)) : analysis->run;
  set_resource_urls(e, analysis->hash);
  e.dir = lossy_utf8(folder.native());
  e.added = folder_added_time(folder);
  e.sheet_path = sheet_path;
  e.thumb_path = cache_used / "thumb.png";
  e.masks_path = cache_used / "masks.bin";
  e.sheet_hash = hash_from_hex(analysis->hash);
  e.sheet_format = format;
  return e;
}

// Seconds since 1970 of the folder's creation where the file system reports it, otherwise of its
// last modification. Gives 0 when the time cannot be read or lies before 1970.
std::uint64_t folder_added_time(const fs::path& folder) {
  struct statx info {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
  // The kernel sets the mask bit just for fields it filled in, so stx_btime must not be used
  // without it.
  const bool birth = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_nsec < 1'000'000'000u;
  const struct statx_timestamp& t = birth ? info.stx_btime : info.stx_mtime;
  if (t.tv_sec < 0 || t.tv_nsec >= 1'000'000'000u) return 0;
  return static_cast<std::uint64_t>(t.tv_sec);
}

// Never fails: a pair with a bad digit, or one missing from a short text, leaves its byte 0.
// Callers that care check the text beforehand, as fits_layout does. "a3" gives 10 × 16 + 3 = 163.
std::array<std::uint8_t, 32> hash_from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 32> out{};
  // Needs both digits of a pair, so an odd one at the end is ignored, as is anything after the
  // 64th.
  for (std::size_t i = 0; i < out.size() && 2 * i + 1 < hex.size(); ++i) {
    const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi >= 0 && lo >= 0) out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace tumbleden::library
