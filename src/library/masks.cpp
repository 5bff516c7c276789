/*
 * Works out for each frame of a sheet which parts are solid and where the head is, and keeps the
 * result as masks.bin. A MasksSource, copied from the library entry, carries all that a build
 * needs. The cached file is tried first; if it does not parse or does not match the source, the
 * sheet is decoded, measured, encoded and written under one process-wide lock. request_hit_masks
 * hands that slow path to a single background thread, while load_or_build_hit_masks runs it on the
 * caller's.
 */
#include "library/masks.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/threads.hpp"
#include "library/sheet.hpp"
#include "base/log.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;

namespace {

// 4 bytes of magic, version and scale at one byte each, five 16-bit numbers, then the 32-byte
// hash: 4 + 2 + 10 + 32.
constexpr std::size_t kHeaderBytes = 48;
// Cell and head flag at 4 bytes each, then two doubles: 8 + 16.
constexpr std::size_t kRecordBytes = 24;

// Adding b - 1 before dividing could overflow for a large a; this form cannot. b must not be 0.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0); }

// Written byte by byte, low byte first, so the file does not depend on the machine's byte order.
// Bits above the sixteenth are dropped.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_f64(std::string& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
}

// Takes unsigned bytes, so values from 0x80 up are not sign-extended. The getters do not check
// bounds; parse_hit_masks settles the length beforehand.
std::uint32_t get16(const unsigned char* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t get32(const unsigned char* p) { return get16(p) | (get16(p + 2) << 16); }
double get_f64(const unsigned char* p) {
  return std::bit_cast<double>(std::uint64_t{get32(p)} | (std::uint64_t{get32(p + 4)} << 32));
}

// One process-wide build at a time.
std::mutex& build_lock() {
  static auto* mu = new std::mutex;  // never destroyed: the builder thread may outlive main
  return *mu;
}

// The mask builder: one thread, started with the first build that is asked for, so builds waiting
// for the build lock never hold a worker of the shell's pool.
class MaskBuilder {
 public:
  using Job = std::function<void()>;
  static MaskBuilder& instance() {
    static auto* builder = new MaskBuilder;  // never destroyed, as its thread never ends
    return *builder;
  }
  // The started_ test runs under the lock, so two first callers cannot both start a thread. The
  // new thread then waits for mu_ until this call returns and finds the job already queued.
  void push(Job job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (!started_) {
      started_ = true;
      spawn_detached("mask-builder", "could not start the mask builder", [this] { run(); });
    }
    wake_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      // Declared inside the loop, so what a finished job captured is released before the thread
      // waits for the next one.
      Job job;
      {
        std::unique_lock lock(mu_);
        // The predicate covers a job queued before the wait began, as well as spurious wake-ups.
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without mu_, so push does not block for the length of a build.
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool started_ = false;
};

}  // namespace

// Numbers count across the full grid, so short rows leave gaps: rows of 6 and 8 frames give 0 to 5
// and then 8 to 15.
std::vector<std::uint32_t> list_zarvo_cells(const std::vector<RowInfo>& rows) {
  std::vector<std::uint32_t> cells;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t k = 0; k < rows[r].frames; ++k)
      cells.push_back(static_cast<std::uint32_t>(r) * kZarvoColumns + k);
  return cells;
}

std::vector<std::uint32_t> list_animation_cells(std::uint32_t n) {
  std::vector<std::uint32_t> cells(n);
  for (std::uint32_t i = 0; i < n; ++i) cells[i] = i;
  return cells;
}

// For each cell, marks the solid spots in raw, spreads them into wide, finds the head from raw and
// packs wide into bits. Frames come out in the order of cells, which masks_match_sheet later
// relies on.
HitMasks build_hit_masks(const RgbaImage& image, const std::vector<std::uint32_t>& cells, std::uint32_t cell_w,
                         std::uint32_t cell_h, std::uint32_t columns, const std::array<std::uint8_t, 32>& sheet_hash) {
  HitMasks m;
  m.sheet_hash = sheet_hash;
  // A cell 192 wide gets a mask 96 wide; one of 95 keeps full resolution.
  m.scale = cell_w >= 96 ? 2 : 1;
  m.cell_w = cell_w;
  m.cell_h = cell_h;
  m.mask_w = ceil_div(cell_w, m.scale);
  m.mask_h = ceil_div(cell_h, m.scale);
  const std::size_t mw = m.mask_w, mh = m.mask_h, scale = m.scale;
  // The radius counts mask cells, so both scales widen by two image pixels: 2 × 1 or 1 × 2.
  const std::size_t r = scale == 1 ? 2 : 1;
  // Reused for all frames, so each pass has to clear or overwrite them before use.
  std::vector<std::uint8_t> raw(mw * mh), wide_rows(mw * mh), wide(mw * mh);
  m.frames.reserve(cells.size());
  for (std::uint32_t cell : cells) {
    std::fill(raw.begin(), raw.end(), 0);
    const std::uint64_t ox = std::uint64_t{cell % std::max(columns, 1u)} * cell_w;
    const std::uint64_t oy = std::uint64_t{cell / std::max(columns, 1u)} * cell_h;
    // Pixels outside the picture count as transparent.
    const std::uint64_t x_end = ox >= image.width ? 0 : std::min<std::uint64_t>(cell_w, image.width - ox);
    const std::uint64_t y_end = oy >= image.height ? 0 : std::min<std::uint64_t>(cell_h, image.height - oy);
    for (std::uint64_t y = 0; y < y_end; ++y) {
      const std::uint8_t* alpha = &image.pixels[((oy + y) * image.width + ox) * 4 + 3];
      std::uint8_t* mrow = &raw[(y / scale) * mw];
      // At scale 2, y / scale sends two picture rows to the same mask row and each pair of pixels
      // to one column, so one pixel with alpha above 32 is enough to set a 2×2 block.
      if (scale == 2) {
        const std::uint64_t pairs = x_end / 2;
        for (std::uint64_t i = 0; i < pairs; ++i)
          mrow[i] |= static_cast<std::uint8_t>((alpha[i * 8] > 32) | (alpha[i * 8 + 4] > 32));
        // An odd width leaves one pixel without a partner: in a cell 97 wide, pixel 96 sets mask
        // column 48 alone.
        if (x_end % 2) mrow[pairs] |= static_cast<std::uint8_t>(alpha[pairs * 8] > 32);
      } else {
        for (std::uint64_t x = 0; x < x_end; ++x) mrow[x] |= static_cast<std::uint8_t>(alpha[x * 4] > 32);
      }
    }

    // A square of side 2r+1 around each set cell: along the rows, then down the columns.
    for (std::size_t y = 0; y < mh; ++y) {
      // Read from one buffer and written to another; in place, a bit that was just spread would be
      // spread again.
      const std::uint8_t* in = &raw[y * mw];
      std::uint8_t* out = &wide_rows[y * mw];
      std::copy(in, in + mw, out);
      for (std::size_t d = 1; d <= r && d < mw; ++d) {
        for (std::size_t x = d; x < mw; ++x) out[x] |= in[x - d];
        for (std::size_t x = 0; x + d < mw; ++x) out[x] |= in[x + d];
      }
    }
    for (std::size_t y = 0; y < mh; ++y) {
      std::uint8_t* out = &wide[y * mw];
      std::fill(out, out + mw, 0);
      for (std::size_t k = y >= r ? y - r : 0, end = std::min(y + r, mh - 1); k <= end; ++k) {
        const std::uint8_t* in = &wide_rows[k * mw];
        for (std::size_t x = 0; x < mw; ++x) out[x] |= in[x];
      }
    }

    FrameMask frame;
    frame.cell = cell;
    // mh means no row found, so an empty frame gets no head. The search uses raw, because the
    // widened mask would put the top of the head too high.
    std::size_t first = mh;
    for (std::size_t y = 0; y < mh && first == mh; ++y)
      if (std::any_of(&raw[y * mw], &raw[y * mw] + mw, [](std::uint8_t v) { return v != 0; })) first = y;
    if (first < mh) {
      // The head is looked for in the top 8% of the mask, at least two rows: 104 rows give 8, 20
      // rows give 2.
      const std::size_t band =
          std::max<std::size_t>(2, static_cast<std::size_t>(std::round(0.08 * static_cast<double>(mh))));
      double sum = 0;
      std::size_t count = 0;
      for (std::size_t y = first; y < std::min(first + band, mh); ++y)
        for (std::size_t x = 0; x < mw; ++x)
          if (raw[y * mw + x]) {
            sum += static_cast<double>(x);
            ++count;
          }
      // count is at least 1, as row first has a set cell. Adding 0.5 takes the middle of a mask
      // cell, and the scale turns it into cell pixels: a mean of 10 at scale 2 gives 21.
      frame.head = std::pair{(sum / static_cast<double>(count) + 0.5) * static_cast<double>(scale),
                             static_cast<double>(first * scale)};
    }
    frame.bits.assign((mw * mh + 7) / 8, 0);
    // Relies on wide holding just 0 or 1. Cell k = 10 goes to byte 1, bit 2.
    for (std::size_t k = 0; k < mw * mh; ++k) frame.bits[k >> 3] |= static_cast<std::uint8_t>(wide[k] << (k & 7));
    m.frames.push_back(std::move(frame));
  }
  return m;
}

std::string encode_hit_masks(const HitMasks& m) {
  std::string out;
  const std::size_t bitmap = (std::size_t{m.mask_w} * m.mask_h + 7) / 8;
  out.reserve(kHeaderBytes + m.frames.size() * (kRecordBytes + bitmap));
  out += "QVMK";
  out += static_cast<char>(kMasksFileVersion);
  out += static_cast<char>(m.scale);
  // The count and the four sizes have 16 bits each, so they must stay below 65536 to survive the
  // file.
  put16(out, static_cast<std::uint32_t>(m.frames.size()));
  put16(out, m.cell_w);
  put16(out, m.cell_h);
  put16(out, m.mask_w);
  put16(out, m.mask_h);
  out.append(reinterpret_cast<const char*>(m.sheet_hash.data()), m.sheet_hash.size());
  for (const FrameMask& f : m.frames) {
    put32(out, f.cell);
    put32(out, f.head ? 1 : 0);
    put_f64(out, f.head ? f.head->first : 0.0);
    put_f64(out, f.head ? f.head->second : 0.0);
  }
  for (const FrameMask& f : m.frames) {
    std::string_view bits(reinterpret_cast<const char*>(f.bits.data()), f.bits.size());
    // Cut or padded to exactly the computed size; one frame of another length would shift the
    // bitmaps after it and fail the length test in parse_hit_masks.
    out.append(bits.substr(0, bitmap));
    out.append(bitmap - std::min(bitmap, bits.size()), '\0');
  }
  return out;
}

std::optional<HitMasks> parse_hit_masks(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // A scale of 0 has to be refused here, before ceil_div divides by it.
  if (bytes.substr(0, 4) != "QVMK" || p[4] != kMasksFileVersion || p[5] == 0) return std::nullopt;
  HitMasks m;
  m.scale = p[5];
  const std::uint32_t n = get16(p + 6);
  m.cell_w = get16(p + 8);
  m.cell_h = get16(p + 10);
  m.mask_w = get16(p + 12);
  m.mask_h = get16(p + 14);
  if (m.mask_w != ceil_div(m.cell_w, m.scale) || m.mask_h != ceil_div(m.cell_h, m.scale)) return std::nullopt;
  // In 64 bits: a mask of 65535 × 65535 cells and 65535 frames overflow 32.
  const std::uint64_t bitmap = (std::uint64_t{m.mask_w} * m.mask_h + 7) / 8;
  // The exact length is settled before anything is sized or copied by n, so the reads below stay
  // inside the bytes. A truncated file and one with bytes left over both fail.
  if (bytes.size() != kHeaderBytes + std::uint64_t{n} * (kRecordBytes + bitmap)) return std::nullopt;
  std::memcpy(m.sheet_hash.data(), p + 16, 32);
  m.frames.resize(n);
  const unsigned char* bits = p + kHeaderBytes + std::size_t{n} * kRecordBytes;
  for (std::uint32_t i = 0; i < n; ++i) {
    const unsigned char* rec = p + kHeaderBytes + std::size_t{i} * kRecordBytes;
    FrameMask& f = m.frames[i];
    f.cell = get32(rec);
    if (get32(rec + 4) != 0) f.head = std::pair{get_f64(rec + 8), get_f64(rec + 16)};
    f.bits.assign(bits + i * bitmap, bits + (i + 1) * bitmap);
  }
  return m;
}

// The cell list is compared in order as well as the hash, because a changed frame count makes
// masks stale even when the sheet's bytes are the same.
bool masks_match_sheet(const HitMasks& m, const std::vector<std::uint32_t>& cells, std::uint32_t cell_w,
                       std::uint32_t cell_h, const std::array<std::uint8_t, 32>& sheet_hash) {
  if (m.sheet_hash != sheet_hash || m.cell_w != cell_w || m.cell_h != cell_h || m.frames.size() != cells.size())
    return false;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (m.frames[i].cell != cells[i]) return false;
  return true;
}

void write_masks_file(const fs::path& path, std::string_view bytes) {
  Result<void> written = write_cache_file(path.parent_path(), path.filename().native(), bytes);
  if (!written) log::warn(kMasksTarget, "could not keep {}: {}", path.string(), written.error());
}

std::optional<MasksSource> locate_pet_masks(const PetLibrary& library, std::string_view key) {
  const LibraryEntry* e = find_pet(library, key);
  if (!e) return std::nullopt;
  MasksSource s;
  s.sheet_path = e->sheet_path;
  s.masks_path = e->masks_path;
  s.sheet_hash = e->sheet_hash;
  s.sheet_format = e->sheet_format;
  // An animation keeps its frames in a single row entry; without one, a single cell is assumed.
  if (e->animation) {
    s.cells = list_animation_cells(e->rows.empty() ? 1 : e->rows[0].frames);
    s.cell_w = e->animation->cell_width;
    s.cell_h = e->animation->cell_height;
    s.columns = e->animation->columns;
  } else {
    s.cells = list_zarvo_cells(e->rows);
    s.cell_w = kZarvoCellWidth;
    s.cell_h = kZarvoCellHeight;
    s.columns = kZarvoColumns;
  }
  return s;
}

// Parses just to check and returns the file's own bytes, so nothing is encoded again. An
// unreadable, damaged or outdated file gives none alike, which leads to a rebuild.
std::optional<std::string> read_cached_masks(const MasksSource& source) {
  Result<std::string> bytes = read_regular_file(source.masks_path, kMaxMasksBytes);
  if (!bytes) return std::nullopt;
  std::optional<HitMasks> masks = parse_hit_masks(*bytes);
  if (!masks || !masks_match_sheet(*masks, source.cells, source.cell_w, source.cell_h, source.sheet_hash))
    return std::nullopt;
  return std::move(bytes).value();
}

LibResult<std::string> load_or_build_hit_masks(const MasksSource& source) {
  // Tried before the lock as well, so a pet with a current file does not wait behind another pet's
  // build.
  if (std::optional<std::string> cached = read_cached_masks(source)) return std::move(*cached);
  std::lock_guard lock(build_lock());
  // Another thread may have built it while this one waited.
  if (std::optional<std::string> cached = read_cached_masks(source)) return std::move(*cached);
  Result<std::string> sheet = read_regular_file(source.sheet_path, kMaxSheetBytes);
  if (!sheet) return LibraryError::io(sheet.error());
  Result<RgbaImage> image = decode_sheet_rgba(*sheet, source.sheet_format);
  if (!image) return LibraryError::image(image.error());
  std::string bytes = encode_hit_masks(
      build_hit_masks(*image, source.cells, source.cell_w, source.cell_h, source.columns, source.sheet_hash));
  // A failed write does not fail the call: the caller gets its bytes, and the next request builds
  // again.
  write_masks_file(source.masks_path, bytes);
  return bytes;
}

// done may run on the calling thread before this returns, or later on the builder thread, so it
// must cope with both and the caller should hold no lock that done needs.
void request_hit_masks(MasksSource source, std::function<void(LibResult<std::string>)> done) {
  if (std::optional<std::string> cached = read_cached_masks(source)) return done(std::move(*cached));
  MaskBuilder::instance().push(
      [source = std::move(source), done = std::move(done)] { done(load_or_build_hit_masks(source)); });
}

}  // namespace tumbleden::library
