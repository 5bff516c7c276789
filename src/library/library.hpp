#pragma once
// The pet library: every pet folder the program knows, keyed by PetKey, with what was read and
// measured of it; the library's error type; the one order in which pets are listed.
//
// Keys: a library pet is "l_" and its folder's own name in the pets folder; a zarvo pet is "z_" and
// the first 12 hex digits of the SHA-256 of its folder's canonical path. Keys compare as bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/args.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/image.hpp"

namespace tumbleden::library {

enum class PetSource { Library, Zarvo };  // library sorts first
enum class Facing { Left, Right };

std::string_view facing_word(Facing facing);
std::optional<Facing> facing_from_word(std::string_view word);
Facing opposite(Facing facing);
// A facing as pages send it: "left" or "right".
Result<Facing> read_arg(const json::Json& value, ArgTag<Facing>);

// One sheet row: its frame count and the opaque box of its cells (right and bottom exclusive).
struct RowInfo {
  std::uint32_t frames = 0, bottom = 0, top = 0, left = 0, right = 0;
  bool operator==(const RowInfo&) const = default;
};

// Which way run rows 1 and 2 face, and the row played both ways when they face alike.
struct RunFacing {
  Facing row1 = Facing::Right;
  Facing row2 = Facing::Left;
  std::uint8_t base = 1;
  bool operator==(const RunFacing&) const = default;
};

// A fixed run direction: row 1 faces `row1`, row 2 the other way, base 1.
RunFacing fixed_run_facing(Facing row1);

// The frame grid of an animation-layout sheet.
struct AnimationMeta {
  std::uint32_t cell_width = 0, cell_height = 0, columns = 0, frames = 0;
  std::vector<std::uint32_t> delays;  // milliseconds, one per frame
  Facing faces = Facing::Right;
  bool pixelated = false;
  bool operator==(const AnimationMeta&) const = default;
};

// The zarvo grid: 8 columns of 192 × 208 cells, 9 rows (v1) or 11 (v2).
inline constexpr std::uint32_t kZarvoCellWidth = 192;
inline constexpr std::uint32_t kZarvoCellHeight = 208;
inline constexpr std::uint32_t kZarvoColumns = 8;
// The hit-mask file's format version; the masks URL ends in it.
inline constexpr int kMasksFileVersion = 1;

// The error of library operations; its text is what users see and the log records.
struct LibraryError {
  enum class Kind { Invalid, NotFound, Io, Json, Zip, Image, Shell };
  Kind kind = Kind::Invalid;
  std::string text;

  static LibraryError invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static LibraryError not_found(std::string_view key);
  static LibraryError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static LibraryError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static LibraryError io_errno(int error) { return io(std::error_code(error, std::generic_category())); }
  static LibraryError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static LibraryError image(std::string text) { return {Kind::Image, std::move(text)}; }
};

// A value or a LibraryError.
template <class T>
using LibResult = Result<T, LibraryError>;

// What the library knows of one pet. The public fields go to the pages, in this order.
struct LibraryEntry {
  std::string key;
  std::string id;
  std::string display_name;
  std::string description;
  std::optional<std::string> kind;
  std::uint8_t version = 1;
  PetSource source = PetSource::Library;
  std::optional<AnimationMeta> animation;  // the layout: none is the zarvo grid
  std::vector<RowInfo> rows;
  std::optional<RunFacing> run_facing;
  std::string sheet_url, thumb_url, masks_url;
  std::string dir;  // the folder as read, invalid UTF-8 replaced
  std::uint64_t added = 0;

  // Kept by the library for the scheme and the hit masks, never sent.
  std::filesystem::path sheet_path, thumb_path, masks_path;
  std::array<std::uint8_t, 32> sheet_hash{};
  SheetFormat sheet_format = SheetFormat::Png;
};

// Whether two entries show the same to a page (every public field).
bool same_public_fields(const LibraryEntry& a, const LibraryEntry& b);

// The three resource URLs of a pet whose sheet has this lower-case hex SHA-256. The key travels
// percent-encoded; the scheme decodes it.
void set_resource_urls(LibraryEntry& entry, std::string_view sheet_hash_hex);

struct ScanError {
  std::filesystem::path path;
  std::string message;
};

// The pet-library part of the application state, behind its own lock.
struct PetLibrary {
  std::filesystem::path pets_dir;                  // data folder / "pets"
  std::filesystem::path zarvo_cache_dir;           // cache folder / "zarvo"
  std::filesystem::path trash_dir;                 // data folder / "trash"
  std::filesystem::path spare_cache_dir;           // cache folder / "pets": for pets whose own cache can't be kept
  std::vector<ScanError> errors;                   // of the last scan, in the order met
  std::optional<std::filesystem::path> zarvo_dir;  // the shared pets folder, when there is one
  std::map<std::string, LibraryEntry> pets;        // by key, in byte order
  std::uint64_t edits = 0;                         // counts changes made to `pets` outside a scan
  std::set<std::string> staging_busy;              // staging folders of imports under way, by name
};

// ZARVO_HOME/pets, else ~/.zarvo/pets; none without a home folder.
std::optional<std::filesystem::path> zarvo_pets_folder();

// "z_" and 12 hex digits of the SHA-256 of the folder's canonical path (the path as given when it
// cannot be resolved), hashed as UTF-8 text.
std::string zarvo_pet_key(const std::filesystem::path& folder);

const LibraryEntry* find_pet(const PetLibrary& library, std::string_view key);
const LibraryEntry* find_zarvo_pet_by_id(const PetLibrary& library, std::string_view id);
// Something is at that name in the pets folder; when nothing can be seen there, a zarvo pet has
// that id.
bool folder_name_taken(const PetLibrary& library, std::string_view name);

// The path itself is a regular file (a link is not).
bool is_regular_file(const std::filesystem::path& path);
// The path is a folder whose "pet.json" is a file, both through links.
bool holds_pet_manifest(const std::filesystem::path& path);

// Library pets before zarvo pets, then by display name under the full Unicode lower-case mapping,
// compared as UTF-8 bytes; ties keep key order.
std::vector<LibraryEntry> list_library_sorted(const PetLibrary& library);

// The public fields as one compact object, every field present.
json::Json write_library_entry(const LibraryEntry& entry);

// The folder's sub-folders (links to folders are not), sorted by name bytes; none when the folder
// cannot be listed.
std::vector<std::filesystem::path> list_pet_folders(const std::filesystem::path& folder);

// Rebuilds `pets` and `errors` from the folders; never fails as a whole. In the pets folder,
// leftovers of interrupted imports (".staging-*", ".trash-*") are deleted and every other name that
// begins with "." or is not UTF-8 is skipped; each zarvo folder holding a pet.json file is a pet
// unless its key is hidden or a library pet has its id.
void scan_library(PetLibrary& library, const std::vector<std::string>& hidden_zarvo);

// load_pet with the thread's in_guarded_read set; an exception inside becomes "reading this pet
// crashed".
LibResult<LibraryEntry> load_pet_guarded(const std::filesystem::path& folder, const std::filesystem::path& cache_folder,
                                         std::string key, PetSource source,
                                         const std::filesystem::path& spare_cache = {});

// Where a library pet's analysis goes when its own cache folder cannot be written; empty when the
// library has no spare cache folder.
std::filesystem::path spare_cache_folder(const PetLibrary& library, std::string_view folder_name);

// Runs a read of a pet with the thread's in_guarded_read set; an exception inside becomes
// "reading this pet crashed".
LibResult<LibraryEntry> read_guarded(const std::function<LibResult<LibraryEntry>()>& read);

// Whether the calling thread is reading a pet inside load_pet_guarded (read by the crash filter).
bool in_guarded_read();

// Scans again; true when what list_library_sorted shows changed in any public field.
bool rescan_library_changed(PetLibrary& library, const std::vector<std::string>& hidden_zarvo);

struct RescanOutcome {
  bool changed = false;  // in any public field
  std::vector<ScanError> errors;
  std::size_t count = 0;
};

// Scans again with the lock held only to read the folders and to swap the new entries in, so a
// reader never waits on the sheets being analysed. A change made to the library meanwhile (an
// import, an edit) is not undone: the scan runs again.
RescanOutcome rescan_library(Guarded<PetLibrary>& library, const std::vector<std::string>& hidden_zarvo);

}  // namespace tumbleden::library
