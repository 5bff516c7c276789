/*
 * Turns a zip package or a pet folder's manifest into a prepared pet, and derives a manifest from
 * an image's path. For a zip, the end records are read straight from the descriptor, so the entry
 * count is bounded before libzip parses the directory. Names are then normalized into ZipEntry
 * values, from which the lookup functions choose manifest and sheet. Lookups return pointers into
 * the caller's vector, which must stay alive and unchanged while they are used. Both preparing
 * functions finish in prepare_pet_sheet, and failures travel back as LibResult errors.
 */
#include "library/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "library/sheet.hpp"
#include "base/text.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDamaged = "zip is damaged or only partly downloaded";
constexpr std::string_view kTooMany = "zip has too many files to be a pet";

// Reads a little-endian number by starting at the last byte: 50 4b 05 06 becomes 0x06054b50. The
// caller must have `bytes` readable bytes at `p`, and at most 8 fit the result.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Exactly `n` bytes at `offset`, or fewer when the file ends first.
LibResult<std::string> read_at(int fd, std::uint64_t offset, std::size_t n) {
  // pread takes an explicit offset and leaves the descriptor's own position alone, so these reads
  // do not disturb whoever uses the descriptor next. A short result is not an error here; callers
  // compare the size with what they asked for.
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
    // A signal may interrupt the call before any byte arrives; the same range is simply asked for
    // again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return LibraryError::io_errno(errno);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

const unsigned char* u8(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The length of a leading Windows prefix (drive, UNC, device or verbatim), and whether only "\"
// separates what follows (a verbatim prefix).
std::pair<std::size_t, bool> windows_prefix(std::string_view n) {
  // Gives the index of the next separator at or after `from`, or the name's length when there is
  // none, so the result can be used as an end without a further check.
  auto component_end = [&](std::size_t from, bool backslash_only) {
    std::size_t i = from;
    while (i < n.size() && !(backslash_only ? n[i] == '\\' : is_sep(n[i]))) ++i;
    return i;
  };
  // The verbatim form has to be tested first: its two leading backslashes would also match the
  // server and share form below, which lets "/" separate.
  if (n.starts_with("\\\\?\\")) {
    std::size_t end = component_end(4, true);
    if (n.substr(4, end - 4) == "UNC") {  // \\?\UNC\server\share
      // Steps over the separator to the server, then to the share. For \\?\UNC\server\share\x the
      // ends are 7, 14 and 20, so the prefix is 20 long. The min keeps the start inside the name
      // when it stops early, as in \\?\UNC.
      end = component_end(std::min(end + 1, n.size()), true);
      end = component_end(std::min(end + 1, n.size()), true);
    }
    return {end, true};
  }
  if (n.size() >= 4 && is_sep(n[0]) && is_sep(n[1]) && n[2] == '.' && is_sep(n[3]))
    return {component_end(4, false), false};
  if (n.size() >= 2 && is_sep(n[0]) && is_sep(n[1])) {  // \\server\share
    std::size_t end = component_end(2, false);
    // Nothing stands between the second and third separator, so there is no server name; the
    // separators are then treated as a plain root.
    if (end == 2) return {0, false};
    if (end < n.size()) end = component_end(end + 1, false);
    return {end, false};
  }
  // The drive prefix is two characters even without a separator after it, so "C:pet.json" becomes
  // "pet.json".
  if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'))) return {2, false};
  return {0, false};
}

// Counts separators in a normalized name: "pet.json" has depth 0 and "cat/pet.json" depth 1. It
// relies on "/" being the only separator left.
std::size_t depth_of(const ZipEntry& e) {
  return static_cast<std::size_t>(std::count(e.name.begin(), e.name.end(), '/'));
}

// The candidate of smallest depth, the first in package order among equals.
const ZipEntry* shallowest(const std::vector<ZipEntry>& entries, bool (*wanted)(std::string_view name)) {
  // The strict comparison below keeps the earlier entry on a tie; null means that no name was
  // wanted.
  const ZipEntry* best = nullptr;
  for (const ZipEntry& e : entries)
    if (wanted(e.name) && (!best || depth_of(e) < depth_of(*best))) best = &e;
  return best;
}

std::string_view last_component(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The first character in full upper case, the rest as it is.
std::string upper_first(const std::string& text) {
  if (text.empty()) return text;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  // Moves by a whole code point, so a character stored as two UTF-16 units is not cut in half.
  const std::int32_t first = u.moveIndex32(0, 1);
  icu::UnicodeString head(u, 0, first);
  // Upper-casing can lengthen the text: "ß" becomes "SS". The root locale keeps the result
  // independent of the user's language, which matters for letters such as the Turkish i.
  head.toUpper(icu::Locale::getRoot());
  std::string out;
  head.toUTF8String(out);
  icu::UnicodeString(u, first).toUTF8String(out);
  return out;
}

bool is_ascii_digits(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text without one copy marker at its end: " (2)", or "-01", "_3", " 7" (one to three digits).
std::string_view without_copy_marker(std::string_view t) {
  // The bracketed form is tried first and takes any number of digits. "sheet (2)" gives open = 5
  // and leaves "sheet"; if the brackets hold anything but digits, the second form is tried.
  if (const std::size_t open = t.rfind(" ("); open != std::string_view::npos) {
    std::string_view after = t.substr(open + 2);
    if (after.size() >= 2 && after.back() == ')' && is_ascii_digits(after.substr(0, after.size() - 1), 1, SIZE_MAX))
      return t.substr(0, open);
  }
  // Three digits at most, so "sprite-01" loses its marker but "sheet-1234" keeps its number. Only
  // the last marker goes: "sheet-1-2" becomes "sheet-1".
  if (const std::size_t at = t.find_last_of(" -_"); at != std::string_view::npos)
    if (is_ascii_digits(t.substr(at + 1), 1, 3)) return t.substr(0, at);
  return t;
}

// Trims only the end: white space as clean_name knows it.
std::string_view trim_end(std::string_view t) {
  // The trimmed view must point into `t`, since the pointer difference gives the width of the
  // leading space that is kept. For " a " that is 1 + 1 = 2, leaving " a". The empty result
  // returns early so that its pointer is not used.
  std::string_view trimmed = trim_white_space(t);
  if (trimmed.empty()) return t.substr(0, 0);
  return t.substr(0, static_cast<std::size_t>(trimmed.data() - t.data()) + trimmed.size());
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // A run of white space is only remembered, and written as one space once another character
  // follows. Leading space is dropped because `out` is still empty, and trailing space because
  // nothing follows it: "  a   b " becomes "a b".
  bool pending_space = false;
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i = u.moveIndex32(i, 1);
    if (u_isUWhiteSpace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    icu::UnicodeString(c).toUTF8String(out);
  }
  return out;
}

// Gives none when the lossy conversion changes the bytes, so a file name that is not valid UTF-8
// never ends up in a pet's name.
std::optional<std::string> utf8_component(const fs::path& component) {
  const std::string& raw = component.native();
  if (lossy_utf8(raw) != raw) return std::nullopt;
  return raw;
}

// The "/" in the suffix matters: without it "mypet.json" would count as a manifest. The match is
// case-sensitive.
bool is_pet_json(std::string_view name) { return name == "pet.json" || name.ends_with("/pet.json"); }
bool is_fallback_sheet(std::string_view name) {
  const std::string_view last = last_component(name);
  return last == "spritesheet.png" || last == "spritesheet.webp";
}

// Owns an open archive. zip_discard closes it without writing changes back, which suits a package
// that is only read.
struct ZipArchive {
  zip_t* za = nullptr;
  ~ZipArchive() {
    if (za) zip_discard(za);
  }
};

// Owns one open entry. It lives inside read_zip_entry, so it closes before the archive it belongs
// to.
struct ZipFile {
  zip_file_t* f = nullptr;
  ~ZipFile() {
    if (f) zip_fclose(f);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

LibraryError zip_error_of(zip_error_t* error) {
  return LibraryError{LibraryError::Kind::Zip, zip_error_strerror(error)};
}

// Unpacks one entry into memory, bounded twice: first by the declared size, then by the bytes that
// really come out, since the declared size may be wrong or, when the archive gives none, recorded
// as 0.
LibResult<std::string> read_zip_entry(zip_t* za, const ZipEntry& entry, std::uint64_t limit) {
  auto too_large = [&] { return LibraryError::invalid(fmt::format("{} is too large", lossy_utf8(entry.name))); };
  if (entry.size > limit) return too_large();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, entry.index, 0, &st) != 0) return zip_error_of(zip_get_error(za));
  // Only stored and deflated entries are read. A method that libzip does not report is refused as
  // well.
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    return LibraryError{LibraryError::Kind::Zip,
                        fmt::format("{} uses a compression method Tumbleden can't read", lossy_utf8(entry.name))};
  ZipFile file;
  file.f = zip_fopen_index(za, entry.index, 0);
  if (!file.f) return zip_error_of(zip_get_error(za));
  std::string out;
  // The declared size was checked against `limit` above, so this reservation cannot exceed it.
  out.reserve(static_cast<std::size_t>(entry.size));
  char buf[65536];
  while (out.size() <= limit) {
    // Asks for up to one byte past the limit to tell "exactly full" from "too large". With a limit
    // of 10 the first read wants 11 bytes: getting 11 means too large, while after 10 the next
    // read wants 1 and should find the end.
    const std::uint64_t want = std::min<std::uint64_t>(sizeof buf, limit + 1 - out.size());
    const zip_int64_t n = zip_fread(file.f, buf, want);
    if (n < 0) return LibraryError::io(fmt::format("{}: {}", lossy_utf8(entry.name), zip_file_strerror(file.f)));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (out.size() > limit) return too_large();
  return out;
}

// What the end records say: the largest entry count they hold and where the central directory starts.
struct EndRecords {
  std::uint64_t count = 0;
  std::uint64_t cd_offset = 0;
};

LibResult<EndRecords> read_end_records(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LibraryError::io_errno(errno);
  const std::uint64_t length = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  // The end record may be followed by a comment of up to 65535 bytes, so it starts within the last
  // 22 + 65535 = 65557 bytes. Shorter files are read whole.
  const std::uint64_t start = length > kZipTailBytes ? length - kZipTailBytes : 0;
  LibResult<std::string> tail = read_at(fd, start, static_cast<std::size_t>(length - start));
  if (!tail) return tail.error();
  const std::string& block = *tail;
  if (block.size() < 22) return LibraryError::invalid(std::string(kDamaged));
  std::optional<std::size_t> found;
  // Searches backwards from the last place where a 22-byte record fits. The index is unsigned, so
  // the loop stops by testing for 0 after the check instead of running below it.
  for (std::size_t p = block.size() - 22;; --p) {
    // The signature alone is not enough, as its four bytes can occur by chance; the comment length
    // at offset 20 must also fit in what remains of the file.
    if (le(u8(block, p), 4) == 0x06054b50 && p + 22 + le(u8(block, p + 20), 2) <= block.size()) {
      found = p;
      break;
    }
    if (p == 0) break;
  }
  if (!found) return LibraryError::invalid(std::string(kDamaged));
  const std::size_t p = *found;
  const std::uint64_t on_disk = le(u8(block, p + 8), 2), total = le(u8(block, p + 10), 2);
  const std::uint64_t cd_size = le(u8(block, p + 12), 4), cd_offset = le(u8(block, p + 16), 4);
  // Taking the larger count means that a record whose two counts disagree is judged by the higher
  // one.
  EndRecords out{std::max(on_disk, total), cd_offset};
  // Turns the index within the tail into a file offset. In a 70000-byte file without a comment,
  // start is 4443 and p is 65535, giving 69978.
  const std::uint64_t record_at = start + p;
  // These all-ones values mark fields too small for the real number, which is then held in the
  // Zip64 record. Its 20-byte locator sits directly before this record, so the offset test also
  // keeps the subtraction from wrapping.
  if ((total == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) && record_at >= 20) {
    LibResult<std::string> locator = read_at(fd, record_at - 20, 20);
    if (!locator) return locator.error();
    if (locator->size() == 20 && le(u8(*locator), 4) == 0x07064b50) {
      LibResult<std::string> end64 = read_at(fd, le(u8(*locator, 8), 8), 56);
      if (!end64) return end64.error();
      // Once a locator is found, the record it points to must be there; falling back to the marker
      // values would give a meaningless directory offset.
      if (end64->size() < 56 || le(u8(*end64), 4) != 0x06064b50) return LibraryError::invalid(std::string(kDamaged));
      out.count = std::max({out.count, le(u8(*end64, 24), 8), le(u8(*end64, 32), 8)});
      out.cd_offset = le(u8(*end64, 48), 8);
    }
  }
  return out;
}

// The entries' names as stored, bytes and all (the reader turns a NUL inside a name into a space);
// none when the directory does not read as `count` plain records from `offset`.
std::optional<std::vector<std::string>> raw_entry_names(int fd, std::uint64_t offset, std::uint64_t count) {
  // Reads once or twice per entry, so `count` must be bounded by the caller first, as
  // prepare_zip_pet does.
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    LibResult<std::string> head = read_at(fd, offset, 46);
    if (!head || head->size() < 46 || le(u8(*head), 4) != 0x02014b50) return std::nullopt;
    const std::uint64_t name_len = le(u8(*head, 28), 2), extra = le(u8(*head, 30), 2), comment = le(u8(*head, 32), 2);
    LibResult<std::string> name = read_at(fd, offset + 46, static_cast<std::size_t>(name_len));
    if (!name || name->size() != name_len) return std::nullopt;
    names.push_back(std::move(name).value());
    // The next record starts after the fixed 46 bytes and three variable fields: an 8-byte name
    // with no extra field or comment moves the offset by 54.
    offset += 46 + name_len + extra + comment;
  }
  return names;
}

}  // namespace

LibResult<std::uint64_t> count_zip_entries(int fd) {
  LibResult<EndRecords> end = read_end_records(fd);
  if (!end) return end.error();
  return end->count;
}

std::optional<std::string> normalize_entry_name(std::string_view name) {
  if (name.empty() || is_sep(name.back())) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // The prefix is cut off before splitting, so a server, share or drive name never becomes a
  // folder in the result.
  const auto [prefix, verbatim] = windows_prefix(name);
  std::vector<std::string_view> kept;
  std::size_t i = prefix;
  while (i < name.size()) {
    std::size_t end = i;
    while (end < name.size() && !(verbatim ? name[end] == '\\' : is_sep(name[end]))) ++end;
    const std::string_view c = name.substr(i, end - i);
    i = end + 1;
    if (c.empty() || c == ".") continue;  // a root, a run of separators, or "."
    // A verbatim name may hold "/" inside a part, which would be a separator here.
    if (c.find('/') != std::string_view::npos) return std::nullopt;
    if (c == "..") {
      // A ".." with nothing left to remove would leave the package. "a/../pet.json" becomes
      // "pet.json", but "a/../../pet.json" gives none.
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(c);
  }
  // A name such as "a/.." or "." cancels out completely and names no file.
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (std::string_view c : kept) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

const ZipEntry* shallowest_pet_json(const std::vector<ZipEntry>& entries) { return shallowest(entries, is_pet_json); }

// Compares exactly, including case. If a package holds the same normalized name twice, the first
// entry wins.
const ZipEntry* find_zip_entry(const std::vector<ZipEntry>& entries, std::string_view name) {
  for (const ZipEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

const ZipEntry* fallback_sheet_entry(const std::vector<ZipEntry>& entries) {
  return shallowest(entries, is_fallback_sheet);
}

std::vector<const ZipEntry*> image_entries(const std::vector<ZipEntry>& entries) {
  std::vector<const ZipEntry*> out;
  for (const ZipEntry& e : entries)
    if (has_image_extension(e.name)) out.push_back(&e);
  return out;
}

bool has_image_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A dot at the start marks a hidden file and not an extension, so ".png" is no image while
  // "a.PNG" is.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(last.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "webp" || ext == "png" || ext == "gif";
}

LibResult<PreparedPet> prepare_zip_pet(const fs::path& path, const ConvertLimits& limits) {
  Fd fd;
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
  // hanging on a pipe with no writer. The type is then checked on the open descriptor, so it
  // describes the very file that is read.
  fd.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd.fd < 0) return LibraryError::io_errno(errno);
  struct stat info {};
  if (::fstat(fd.fd, &info) != 0) return LibraryError::io_errno(errno);
  if (!S_ISREG(info.st_mode)) return LibraryError::invalid("this isn't a file Tumbleden can read");

  LibResult<EndRecords> end = read_end_records(fd.fd);
  if (!end) return end.error();
  // Must come before raw_entry_names and zip_fdopen, whose work grows with the number of entries.
  if (end->count > kMaxZipEntries) return LibraryError::invalid(std::string(kTooMany));
  // Names as stored, read before the reader takes the descriptor (it closes it once open).
  const std::optional<std::vector<std::string>> raw = raw_entry_names(fd.fd, end->cd_offset, end->count);

  // The reader checks every local header against the central directory as it opens.
  ZipArchive archive;
  int code = 0;
  archive.za = zip_fdopen(fd.fd, ZIP_CHECKCONS | ZIP_RDONLY, &code);
  if (!archive.za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text from zip_error_strerror belongs to `error`, so the message is built before
    // zip_error_fini releases it.
    LibraryError e = zip_error_of(&error);
    zip_error_fini(&error);
    return e;
  }
  // Without this both destructors would close the same number, which could by then belong to
  // another file.
  fd.fd = -1;  // the archive closes it
  zip_t* za = archive.za;
  const zip_int64_t found = zip_get_num_entries(za, 0);
  if (found < 0) return zip_error_of(zip_get_error(za));
  // Checked again because libzip's own count may differ from the one in the end records.
  if (static_cast<std::uint64_t>(found) > kMaxZipEntries) return LibraryError::invalid(std::string(kTooMany));

  std::vector<ZipEntry> entries;
  bool unsafe = false;  // some entry was skipped for its name
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < found; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) return zip_error_of(zip_get_error(za));
    // Before any rule that skips an entry: one locked entry refuses the package.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return LibraryError::invalid("zip is password-protected");
    const char* stored = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!stored) return zip_error_of(zip_get_error(za));
    std::string text = stored;
    // Raw names are used only when both counts agree, so that index i means the same entry in each
    // list. A name holding NUL is then passed on whole and refused by normalize_entry_name, where
    // the C string would have been cut or altered.
    if (raw && raw->size() == static_cast<std::size_t>(found) &&
        (*raw)[static_cast<std::size_t>(i)].find('\0') != std::string::npos)
      text = (*raw)[static_cast<std::size_t>(i)];
    std::optional<std::string> name = normalize_entry_name(text);
    // Not a folder entry: a name that climbs out of the package (or cannot be a path) is skipped.
    if (!name && !text.empty() && !is_sep(text.back())) unsafe = true;
    if (!name) continue;
    // macOS archivers add these side files. Left in, "._cat.png" would count as a second image and
    // spoil the single-image case below.
    if (name->starts_with("__MACOSX/") || last_component(*name).starts_with("._")) continue;
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // Sticks at the maximum instead of wrapping, so huge declared sizes cannot add up to a small
    // total.
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    // The archive index is stored with the entry because skipped entries make positions in this
    // vector differ from those in the zip.
    entries.push_back({std::move(*name), static_cast<std::uint64_t>(i), size});
  }
  if (total > kMaxZipUnpacked) return LibraryError::invalid("zip is larger than 64 MB unpacked");

  if (const ZipEntry* m = shallowest_pet_json(entries)) {
    // Removes the 8 characters of "pet.json" and keeps the slash: "cat/pet.json" gives "cat/", and
    // a manifest at the top gives an empty prefix.
    const std::string prefix = m->name.substr(0, m->name.size() - 8);
    LibResult<std::string> bytes = read_zip_entry(za, *m, kMaxManifestBytes);
    if (!bytes) return bytes.error();
    LibResult<PetManifest> manifest = parse_manifest(*bytes);
    if (!manifest) return manifest.error();
    std::string sheet_name = prefix;
    bool first = true;
    // The sheet path is relative to the manifest's folder: "cat/" with "img/a.png" looks for
    // "cat/img/a.png". Parts are joined with "/", and backslashes are turned below, because kept
    // names use only "/".
    for (const fs::path& part : sheet_relative_path(manifest->spritesheet_path)) {
      if (!first) sheet_name += '/';
      sheet_name += part.native();
      first = false;
    }
    std::replace(sheet_name.begin(), sheet_name.end(), '\\', '/');
    const ZipEntry* sheet = find_zip_entry(entries, sheet_name);
    // The fallback searches the whole package, not just the manifest's folder.
    if (!sheet) sheet = fallback_sheet_entry(entries);
    if (!sheet) return LibraryError::invalid(fmt::format("zip has no {}", manifest->spritesheet_path));
    LibResult<std::string> sheet_bytes = read_zip_entry(za, *sheet, kMaxImportImageBytes);
    if (!sheet_bytes) return sheet_bytes.error();
    return prepare_pet_sheet(std::move(manifest).value(), std::move(sheet_bytes).value(), limits);
  }
  std::vector<const ZipEntry*> images = image_entries(entries);
  // Without a manifest the choice must be unambiguous, so none or several images are refused.
  // Skipped names only change the message here; they do not stop a package that has a usable pet.
  if (images.size() != 1)
    return LibraryError::invalid(unsafe ? "zip holds unsafe paths" : "zip has no pet.json");
  LibResult<std::string> image = read_zip_entry(za, *images[0], kMaxImportImageBytes);
  if (!image) return image.error();
  return prepare_pet_sheet(manifest_for_image(path), std::move(image).value(), limits);
}

// Checks where the sheet lies before opening it, then reads one byte more than allowed, so a file
// of exactly the limit passes and a longer one is noticed without reading it all.
LibResult<PreparedPet> prepare_manifest_pet(const fs::path& folder, std::string_view manifest_bytes) {
  LibResult<PetManifest> manifest = parse_manifest(manifest_bytes);
  if (!manifest) return manifest.error();
  struct stat info {};
  if (LibResult<void> r = check_sheet_place(folder, *manifest, info); !r) return r.error();
  const fs::path sheet_path = folder / sheet_relative_path(manifest->spritesheet_path);
  // Looked at above, opened again here: the open itself refuses a link put there meanwhile.
  OpenFile file;
  if (LibResult<void> r = open_regular(sheet_path, "spritesheet must be a regular file", file); !r) return r.error();
  LibResult<std::string> bytes = read_at_most(file.fd, kMaxImportImageBytes + 1);
  if (!bytes) return bytes.error();
  if (bytes->size() > kMaxImportImageBytes)
    return LibraryError::invalid(fmt::format("{} is too large", lossy_utf8(sheet_path.native())));
  return prepare_pet_sheet(std::move(manifest).value(), std::move(bytes).value());
}

// Takes the name from the file unless that is generic, then from the folder, then "New pet".
// "space_cat.webp" gives "space cat" before the final clean-up; "sprite (2).png" in "blue_fox"
// gives "blue fox", and in "Downloads" it gives "New pet". prepare_zip_pet also calls this with
// the path of the zip itself.
PetManifest manifest_for_image(const fs::path& path) {
  static constexpr std::string_view kGenericFiles[] = {"spritesheet", "sprite",  "sheet", "image",
                                                       "download",    "preview", "poster"};
  static constexpr std::string_view kGenericFolders[] = {"downloads", "desktop", "documents", "tmp", "temp", ""};
  std::string stem;
  if (std::optional<std::string> last = utf8_component(path.filename())) {
    stem = *last;
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0) stem.resize(dot);
  }
  // Handles the double ending: "cat.zarvo-pet.zip" has already lost ".zip", and dropping these 10
  // characters leaves "cat".
  if (stem.ends_with(".zarvo-pet")) stem.resize(stem.size() - 10);

  bool generic = stem.empty();
  if (!generic) {
    // The copy marker is removed only for this comparison. A name that is not generic keeps its
    // number, so "cat-02" becomes "cat 02".
    const std::string lowered = lower_case(without_copy_marker(trim_end(stem)));
    generic = std::find(std::begin(kGenericFiles), std::end(kGenericFiles), lowered) != std::end(kGenericFiles);
  }
  std::string base = stem;
  if (generic) {
    std::string folder;
    if (path.has_parent_path())
      if (std::optional<std::string> f = utf8_component(path.parent_path().filename())) folder = *f;
    const std::string lowered = lower_case(folder);
    const bool generic_folder =
        std::find(std::begin(kGenericFolders), std::end(kGenericFolders), lowered) != std::end(kGenericFolders);
    base = generic_folder ? "New pet" : folder;
  }
  std::replace(base.begin(), base.end(), '_', ' ');
  std::replace(base.begin(), base.end(), '-', ' ');
  // Separators were turned into spaces first, so runs such as "a_-_b" collapse to a single space
  // here. The id is then made from this finished name.
  const std::string name = upper_first(collapse_white_space(clean_name(base, 64)));

  PetManifest m;
  m.display_name = name;
  m.id = make_pet_id(name);
  return m;
}

}  // namespace tumbleden::library
