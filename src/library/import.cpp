/*
 * Turns given paths into library pets. A path is expanded into candidates, a candidate is read
 * into a PreparedPet, and that is written and analysed in a staging folder inside the pets folder,
 * then renamed or swapped into its final name; a pet it displaces moves to the trash folder. The
 * guarded add holds the library lock to choose the name and again to place the pet, but not during
 * the slow staging between. Settling an outcome takes that lock itself, so it comes after the add
 * has returned. Launch imports run one at a time on a queue and leave their reports in the app
 * state.
 */
#include "library/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <mutex>
#include <cstdio>
#include <functional>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "app/events.hpp"
#include "app/state.hpp"
#include "desktop/manager.hpp"
#include "library/manifest.hpp"
#include "library/sheet.hpp"
#include "library/zip.hpp"
#include "pets/pet.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "trash/trash.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view kDropWhat =
    "drop a .zarvo-pet.zip, a pet folder, a pet.json, a spritesheet or an animated GIF/WebP";

// For messages only: bytes that aren't UTF-8 are lost here, so a path that must come back is sent
// through path_token instead.
std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

bool is_file_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tells by the last dot and in any ASCII case: in "pet.JSON" the dot is at 3 and 8 - 3 is 5, so it
// matches. A bare ".json" has its dot at 0 and counts as a name without an extension.
bool json_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 5) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "json";
}

// The content decides what the file is; its extension only picks the wording of the refusal.
LibResult<PreparedPet> prepare_plain_file(const fs::path& path) {
  std::string head;
  {
    // Opened as the same file that was looked at: a link put there meanwhile is refused.
    OpenFile file;
    if (LibResult<void> r = open_regular(path, "this isn't a file Tumbleden can read", file); !r) return r.error();
    // Enough for the longest signature looked for, the 12 bytes of RIFF....WEBP.
    char buf[16];
    ssize_t n;
    // A signal can interrupt the read before any byte arrives, so that case is tried again. An
    // empty file gives 0 and an empty head, which matches no signature and is refused below.
    do n = ::read(file.fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n < 0) return LibraryError::io_errno(errno);
    head.assign(buf, static_cast<std::size_t>(n));
  }
  if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04", 4) == 0) return prepare_zip_pet(path);
  if (!sniff_sheet_format(head)) {
    // Named as an image: what is wrong is the file, not the kind of thing dropped.
    std::string ext = path.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold in a non-ASCII name.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png" || ext == ".gif" || ext == ".webp")
      return LibraryError::invalid(fmt::format("this {} file isn't an image", ext));
    return LibraryError::invalid(std::string(kDropWhat));
  }
  PetManifest manifest = manifest_for_image(path);
  LibResult<std::string> bytes = read_file_limited(path, kMaxImportImageBytes);
  if (!bytes) return bytes.error();
  return prepare_pet_sheet(std::move(manifest), std::move(bytes).value());
}

// Png leaves the switch for the last return, so the function ends with a value whatever it is
// given.
std::string sheet_file_name(SheetFormat format) {
  switch (format) {
    case SheetFormat::Webp:
      return "spritesheet.webp";
    case SheetFormat::Gif:
      return "spritesheet.gif";
    case SheetFormat::Png:
      break;
  }
  return "spritesheet.png";
}

// Writes pet.json, the sheet and its analysis into the staging folder.
LibResult<void> fill_staging(const fs::path& staging, const PreparedPet& pet, const std::string& name) {
  // A copy, because the id must match the folder the pet will live in: under KeepBoth the manifest
  // may say "cat" while the chosen name is "cat-2".
  PetManifest manifest = pet.manifest;
  manifest.id = name;
  LibResult<std::string> text = write_import_manifest(manifest, pet.format, pet.version);
  if (!text) return text.error();
  if (Result<void> r = write_cache_file(staging, "pet.json", *text); !r) return LibraryError::io(r.error());
  const std::string sheet_name = sheet_file_name(pet.format);
  if (Result<void> r = write_cache_file(staging, sheet_name, pet.sheet); !r) return LibraryError::io(r.error());
  // Without decoded pixels the analysis starts from the sheet's bytes; with them, the code below
  // analyses the pixels directly and writes the result itself.
  if (!pet.pixels) {
    LibResult<Analysis> analysis = analyse_pet(staging / sheet_name, pet.sheet, pet.format, pet.version,
                                               pet.manifest.animation, pet.manifest.run_facing, staging / ".tumbleden");
    if (!analysis) return analysis.error();
    return {};
  }
  LibResult<SheetAnalysis> sheet =
      analyse_image(*pet.pixels, sha256_hex(pet.sheet), pet.version, pet.manifest.animation, pet.manifest.run_facing);
  if (!sheet) return sheet.error();
  // The stamp is taken from the sheet's own file, so this has to come after the sheet is written
  // and before the analysis is.
  struct stat info {};
  if (::lstat((staging / sheet_name).c_str(), &info) != 0) return LibraryError::io_errno(errno);
  sheet->analysis.stamp = sheet_stamp(info);
  return write_analysis_files(staging / ".tumbleden", *sheet);
}

// Swaps two names in one step; false with errno set when it could not.
bool exchange_paths(const fs::path& a, const fs::path& b) {
  // Both names must exist and lie on one file system. Callers read errno to tell a file system
  // that cannot swap from a real failure.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

// Called, when set, at the point of a replacement where the new pet is in place and the old one
// has not yet gone to the trash. It runs with whatever lock the caller of place_staged holds.
std::function<void()> replace_step_hook;

// A plain rename does the job within one file system. Only EXDEV leads to the copy; other errors
// are returned with the source untouched.
LibResult<void> move_folder(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return LibraryError::io_errno(errno);
  // Another file system (the pets folder a link to another disk): a copy under a name of its own,
  // named into place once whole, then the original goes.
  fs::path partial = to;
  // += lengthens the last name instead of adding a folder: "trash/ab" gives "trash/ab.partial". It
  // is a sibling of the target, so the closing rename stays on one file system.
  partial += ".partial";
  std::error_code ec;
  // Remains of an earlier interrupted copy would get in the way of this one.
  fs::remove_all(partial, ec);
  fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    // A second error code, so that cleaning up doesn't overwrite the one being reported.
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return LibraryError::io(ec);
  }
  // The copy is whole and under its final name by now, so the move counts as done even if the
  // original can't be deleted.
  fs::remove_all(from, ec);
  return {};
}

std::string path_token(std::string_view path_bytes) {
  if (lossy_utf8(path_bytes) == path_bytes) return std::string(path_bytes);
  // Each segment encoded on its own, the slashes kept.
  std::string out = "file://";
  for (std::size_t start = 0;;) {
    const std::size_t slash = path_bytes.find('/', start);
    // For the last segment slash is npos and the count is huge; substr cuts it to what is left.
    out += percent_encode_segment(path_bytes.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// The inverse of path_token. Text that is no file URL, names another host or has broken escapes
// comes back as it was, to be treated as a plain path.
std::string path_from_token(std::string_view token) {
  constexpr std::string_view kScheme = "file://";
  if (!token.starts_with(kScheme)) return std::string(token);
  std::string_view rest = token.substr(kScheme.size());
  if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
  if (!rest.starts_with('/')) return std::string(token);
  std::optional<std::string> bytes = percent_decode(rest);
  return bytes ? std::move(*bytes) : std::string(token);
}

std::optional<ImportPolicy> parse_import_policy(std::string_view text) {
  if (text == "ask") return ImportPolicy::Ask;
  if (text == "replace") return ImportPolicy::Replace;
  if (text == "keepboth") return ImportPolicy::KeepBoth;
  return std::nullopt;
}

Result<ImportPolicy> read_arg(const Json& value, ArgTag<ImportPolicy>) {
  if (!value.is_string())
    return make_error(
        fmt::format("invalid type: {}, expected one of `ask`, `replace`, `keepboth`", json::describe(value)));
  const std::string& text = value.get_ref<const std::string&>();
  if (std::optional<ImportPolicy> p = parse_import_policy(text)) return *p;
  return make_error(fmt::format("unknown variant `{}`, expected one of `ask`, `replace`, `keepboth`", text));
}

// The two path fields differ: an error carries display text, a conflict the token that
// path_from_token reads. A missing thumbnail is written as null, so the key is present either way.
Json write_import_report(const ImportReport& report) {
  Json errors = Json::array();
  for (const ImportError& e : report.errors) errors.push_back(Json{{"path", e.path}, {"message", e.message}});
  Json conflicts = Json::array();
  for (const ImportConflict& c : report.conflicts)
    conflicts.push_back(Json{{"path", c.path},
                             {"id", c.id},
                             {"displayName", c.display_name},
                             {"existingName", c.existing_name},
                             {"existingThumbUrl", c.existing_thumb_url ? Json(*c.existing_thumb_url) : Json(nullptr)},
                             {"existingSource", c.existing_source == PetSource::Zarvo ? "zarvo" : "library"}});
  return Json{{"imported", report.imported}, {"errors", std::move(errors)}, {"conflicts", std::move(conflicts)}};
}

// A folder with its own pet.json stands for itself. Otherwise the pets directly inside it are
// taken, or, if there are none, the images; with one pet and three pictures, only the pet is. A
// folder with neither is returned as given, so that prepare_import_path reports what is wrong with
// it.
std::vector<fs::path> expand_import_path(const fs::path& path) {
  if (!is_folder_following_links(path) || is_file_following_links(path / "pet.json")) return {path};
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // A listing that broke off is dropped whole, so the folder is reported once instead of being
  // imported in part.
  if (ec) entries.clear();
  // Directory order is arbitrary. Sorting makes it repeatable which of two pets with the same id
  // gets the name first.
  std::sort(entries.begin(), entries.end());
  std::vector<fs::path> pets;
  for (const fs::path& e : entries)
    if (holds_pet_manifest(e)) pets.push_back(e);
  if (!pets.empty()) return pets;
  std::vector<fs::path> images;
  for (const fs::path& e : entries)
    if (library::is_regular_file(e) && has_image_extension(e.filename().native())) images.push_back(e);
  if (!images.empty()) return images;
  return {path};
}

LibResult<PreparedPet> prepare_import_path(const fs::path& path) {
  // lstat, unlike the checks in expand_import_path, doesn't follow a link, so a link is seen as
  // one and refused.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LibraryError::io_errno(errno);
  if (S_ISLNK(st.st_mode))
    return LibraryError::invalid("this is a link to another file or folder; import that instead");
  if (S_ISDIR(st.st_mode)) {
    const fs::path manifest = path / "pet.json";
    // The first check follows links and the second doesn't, so a linked pet.json gets its own
    // message and isn't called missing.
    if (!is_file_following_links(manifest)) return LibraryError::invalid("this folder has no pet.json");
    if (!library::is_regular_file(manifest)) return LibraryError::invalid("pet.json must be a regular file");
    LibResult<std::string> bytes = read_file_limited(manifest, kMaxManifestBytes);
    if (!bytes) return bytes.error();
    return prepare_manifest_pet(path, *bytes);
  }
  if (S_ISREG(st.st_mode) && json_extension(path)) {
    // A bare relative "pet.json" has no parent path, and the manifest can't be prepared without
    // the folder it belongs to.
    if (!path.has_parent_path() || path.parent_path() == path) return LibraryError::invalid("pet.json has no folder");
    LibResult<std::string> bytes = read_file_limited(path, kMaxManifestBytes);
    if (!bytes) return bytes.error();
    return prepare_manifest_pet(path.parent_path(), *bytes);
  }
  // Pipes, sockets and devices fall through to the refusal unopened; reading one could block.
  if (S_ISREG(st.st_mode)) return prepare_plain_file(path);
  return LibraryError::invalid("this isn't a file Tumbleden can read");
}

namespace {

// The folder name a pet will take, or the conflict to report.
struct Placement {
  // Set only under Ask with the name in use; the callers then return it before creating anything.
  std::optional<AddOutcome> conflict;
  std::string name;
  bool taken = false;  // the name was in use when it was chosen
};

// Under Replace the name stays in use and taken stays true, which tells the guarded add that
// finding it occupied later is expected. KeepBoth ends on a free name and clears taken, so that
// name is checked again.
Placement choose_name(const PetLibrary& library, const PreparedPet& pet, ImportPolicy policy) {
  Placement p{std::nullopt, pet.manifest.id, false};
  if (!folder_name_taken(library, p.name)) return p;
  p.taken = true;
  if (policy == ImportPolicy::Ask) {
    AddOutcome out;
    out.kind = AddOutcome::Kind::Conflict;
    out.id = p.name;
    out.display_name = pet.manifest.display_name;
    // The name can belong to a library pet, to one from the other source, or to neither; in the
    // last case existing stays empty.
    const LibraryEntry* existing = find_pet(library, "l_" + p.name);
    if (!existing) existing = find_zarvo_pet_by_id(library, p.name);
    if (existing) out.existing = *existing;
    p.conflict = std::move(out);
  } else if (policy == ImportPolicy::KeepBoth) {
    // Each try starts again from the original id, so "cat" gives "cat-2", then "cat-3", not
    // "cat-2-3".
    for (std::uint64_t n = 2; folder_name_taken(library, p.name); ++n) {
      const std::string suffix = fmt::format("-{}", n);
      // Keeps the name within 64 characters: an id of 64 is cut to 62 for "-2" and to 61 for
      // "-10". Hyphens left at the cut are dropped so that they don't double up with the suffix.
      std::string base = pet.manifest.id.substr(0, 64 - suffix.size());
      while (!base.empty() && base.back() == '-') base.pop_back();
      p.name = base + suffix;
    }
    p.taken = false;
  }
  return p;
}

// The slow part, with no lock held: the pet written and analysed in its staging folder.
LibResult<void> stage_pet(const fs::path& staging, const PreparedPet& pet, const std::string& name) {
  std::error_code e;
  // Making the inner folder makes the staging folder too. Nothing is cleaned up here on failure;
  // both callers remove the staging folder.
  fs::create_directories(staging / ".tumbleden", e);
  if (e) return LibraryError::io(e);
  return fill_staging(staging, pet, name);
}

// Moves a filled staging folder into place (the old pet, if any, to the trash) and loads it.
LibResult<AddOutcome> place_staged(PetLibrary& library, const fs::path& staging, const std::string& name) {
  // The caller must have exclusive use of the library. Staging sits in the same pets folder as the
  // final name, which is what lets a rename or swap put it in place.
  const fs::path final_path = library.pets_dir / name;
  const std::string key = "l_" + name;
  std::optional<ReplacedPet> replaced;

  // Runs as a lambda so that its failures meet in one place below, where the staging folder is
  // removed.
  LibResult<void> placed = [&]() -> LibResult<void> {
    std::error_code e;
    struct stat st {};
    // lstat also sees a dangling link, so such a name counts as occupied.
    if (::lstat(final_path.c_str(), &st) != 0) {
      if (::rename(staging.c_str(), final_path.c_str()) != 0) return LibraryError::io_errno(errno);
      return {};
    }
    // Read before the new entry overwrites this key. A folder that isn't loaded goes to the trash
    // under its folder name.
    const LibraryEntry* old = find_pet(library, key);
    ReplacedPet aside{uuid_hex(random_uuid_v4(), false), name, old ? old->display_name : name};
    fs::create_directories(library.trash_dir, e);
    if (e) return LibraryError::io(e);
    // One step swaps the new pet in and the old one onto the staging name, so a kill at any point
    // leaves one of them in the library.
    if (!exchange_paths(staging, final_path)) {
      if (errno != EINVAL && errno != ENOSYS) return LibraryError::io_errno(errno);
      // A file system that cannot swap: two renames, close together.
      const fs::path parked = library.pets_dir / (".trash-" + aside.trash_id);
      if (::rename(final_path.c_str(), parked.c_str()) != 0) return LibraryError::io_errno(errno);
      if (::rename(staging.c_str(), final_path.c_str()) != 0) {
        // Saved first, because the rename that puts the old pet back can change errno.
        const int error = errno;
        ::rename(parked.c_str(), final_path.c_str());
        return LibraryError::io_errno(error);
      }
      ::rename(parked.c_str(), staging.c_str());
    }
    // By either route the old pet now lies under the staging name and the new one under its own.
    if (replace_step_hook) replace_step_hook();
    if (LibResult<void> moved = move_folder(staging, library.trash_dir / aside.trash_id); !moved) {
      // Keep the old pet where it was rather than lose it: swap back, and the new copy goes.
      if (exchange_paths(staging, final_path))
        return LibraryError::io("Couldn't move the old pet to the trash: " + moved.error().text);
      return LibraryError::io("Couldn't move the old pet to the trash, so it was deleted: " + moved.error().text);
    }
    // Set only once the old pet is in the trash folder, so a filled replaced tells settle_outcome
    // that there is a folder to make an entry for.
    replaced = std::move(aside);
    return {};
  }();
  if (!placed) {
    std::error_code ec;
    // Staging holds the new pet here, or the old one if it couldn't be moved to the trash or
    // swapped back.
    fs::remove_all(staging, ec);
    return placed.error();
  }

  AddOutcome out;
  out.kind = replaced ? AddOutcome::Kind::Replaced : AddOutcome::Kind::Imported;
  out.key = key;
  out.replaced = std::move(replaced);
  // The analysis was made in staging: this reads it back.
  LibResult<LibraryEntry> entry = load_pet(final_path, final_path / ".tumbleden", key, PetSource::Library,
                                            spare_cache_folder(library, name));
  if (!entry) {
    // The folder stays; a pet it pushed aside still reaches the trash through the outcome.
    out.load_error = entry.error();
    return out;
  }
  library.pets.insert_or_assign(key, std::move(entry).value());
  ++library.edits;
  // The library's own pet takes over from one of the same id from the other source. This changes
  // only the map, and comes after the load so that a pet that fails to load doesn't push the other
  // out.
  std::erase_if(library.pets,
                [&](const auto& item) { return item.second.source == PetSource::Zarvo && item.second.id == name; });
  return out;
}

fs::path new_staging_folder(const PetLibrary& library) {
  return library.pets_dir / (".staging-" + uuid_hex(random_uuid_v4(), true));
}

}  // namespace

// For a caller that already has the library to itself: the slow staging runs under that caller's
// lock too.
LibResult<AddOutcome> add_pet_to_library(PetLibrary& library, const PreparedPet& pet, ImportPolicy policy) {
  Placement p = choose_name(library, pet, policy);
  if (p.conflict) return std::move(*p.conflict);
  std::error_code ec;
  fs::create_directories(library.pets_dir, ec);
  if (ec) return LibraryError::io(ec);
  const fs::path staging = new_staging_folder(library);
  if (LibResult<void> r = stage_pet(staging, pet, p.name); !r) {
    fs::remove_all(staging, ec);
    return r.error();
  }
  return place_staged(library, staging, p.name);
}

// Takes the lock twice with the staging in between, so other users of the library don't wait for
// the analysis.
LibResult<AddOutcome> add_pet_to_library(Guarded<PetLibrary>& guarded, const PreparedPet& pet, ImportPolicy policy) {
  Placement p;
  fs::path staging;
  {
    auto library = guarded.lock();
    p = choose_name(*library, pet, policy);
    if (p.conflict) return std::move(*p.conflict);
    std::error_code ec;
    fs::create_directories(library->pets_dir, ec);
    if (ec) return LibraryError::io(ec);
    staging = new_staging_folder(*library);
    // Marked under the same lock that chose the name, so whoever holds the lock later can tell
    // this folder is in use.
    library->staging_busy.insert(staging.filename().native());
  }
  LibResult<void> staged = stage_pet(staging, pet, p.name);
  // Held until the return, so the check of the name and the placing are one step to other threads.
  // The mark is removed before the result is looked at, which covers failed staging too.
  auto library = guarded.lock();
  library->staging_busy.erase(staging.filename().native());
  std::error_code ec;
  if (!staged) {
    fs::remove_all(staging, ec);
    return staged.error();
  }
  // Another pet took the name meanwhile: decided again, all under the lock.
  if (!p.taken && folder_name_taken(*library, p.name)) {
    // Say two imports both found "cat" free and the other finished first: Ask now reports a
    // conflict and KeepBoth picks "cat-2". The staged files can't simply be renamed, since their
    // pet.json holds the old id.
    fs::remove_all(staging, ec);
    return add_pet_to_library(*library, pet, policy);
  }
  return place_staged(*library, staging, p.name);
}

// Files the outcome in the report and returns whether a pet went to the trash, so the caller can
// announce that once. Call it without the library lock, which it takes itself.
bool settle_outcome(shell::App& app, ImportReport& report, const fs::path& source, const AddOutcome& outcome) {
  const std::string path = path_text(source);
  if (outcome.kind == AddOutcome::Kind::Conflict) {
    // The page hands this back to answer the conflict: the path's own bytes, whatever their encoding.
    ImportConflict c{path_token(source.native()), outcome.id, outcome.display_name, outcome.id, std::nullopt, PetSource::Library};
    // With no known entry the id stands in for the existing name, and there is no thumbnail.
    if (const auto& e = outcome.existing) {
      c.existing_name = e->display_name;
      c.existing_thumb_url = e->thumb_url;
      c.existing_source = e->source;
    }
    report.conflicts.push_back(std::move(c));
    return false;
  }
  // A pet moved aside reaches the trash even when its replacement then would not load: its folder
  // is in the trash folder already, and only an entry lets the user have it back.
  if (outcome.replaced) trash_replaced_pet(app, *outcome.replaced);
  if (outcome.load_error) {
    report.errors.push_back({path, outcome.load_error->text});
    return outcome.replaced.has_value();
  }
  auto state = app.try_state<AppState>();
  if (state) {
    auto library = state->library.lock();
    if (const LibraryEntry* entry = find_pet(*library, outcome.key)) {
      // Taken while the library lock is held, since entry points into the library. Code that needs
      // both locks must keep this order.
      auto windows = state->pet_windows.lock();
      for (auto& [label, window] : *windows)
        if (window.instance.pet_key == outcome.key) pets::send_pet_message(window.channel, pets::msg::Reload{*entry});
    }
  }
  report.imported.push_back(outcome.key);
  return outcome.replaced.has_value();
}

namespace {

// Runs jobs one after another in the order pushed, on a blocking task that ends when the queue is
// empty.
class ImportLine {
 public:
  void push(shell::App& app, std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      // A running drain will pick the job up. Setting the flag under the same lock keeps two
      // pushes from starting two drains.
      if (running_) return;
      running_ = true;
    }
    // The task keeps a bare this, so the object must outlive it; queue_import holds it in a
    // static.
    app.spawn_blocking([this] { drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mu_);
        // The empty check and the clearing of running_ share one lock. Otherwise a job pushed
        // between them would see a running drain and be left waiting.
        if (jobs_.empty()) {
          running_ = false;
          return;
        }
        // Moved out so that the job runs without the lock and pushes aren't blocked meanwhile.
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // An exception leaving drain would keep running_ true, and later jobs would never start.
      try {
        job();
      } catch (const std::exception& e) {
        log::error(kImportTarget, "import: {}", e.what());
      }
    }
  }
  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

}  // namespace

void queue_import(shell::App& app, std::function<void()> job) {
  static ImportLine line;
  line.push(app, std::move(job));
}

// A path that fails adds an error and the rest go on. Events are sent once after the loop, and
// separately: a replacement that wouldn't load changes the trash but imports nothing.
ImportReport import_pets(shell::App& app, const std::vector<fs::path>& paths, ImportPolicy policy) {
  ImportReport report;
  auto state = app.try_state<AppState>();
  if (!state) return report;
  bool trash_changed = false;
  for (const fs::path& given : paths) {
    for (const fs::path& path : expand_import_path(given)) {
      const std::string text = path_text(path);
      LibResult<PreparedPet> pet = prepare_import_path(path);
      if (!pet) {
        report.errors.push_back({text, pet.error().text});
        continue;
      }
      LibResult<AddOutcome> outcome = add_pet_to_library(state->library, *pet, policy);
      if (!outcome) {
        report.errors.push_back({text, outcome.error().text});
        continue;
      }
      if (settle_outcome(app, report, path, *outcome)) trash_changed = true;
    }
  }
  if (!report.imported.empty()) emit_library_changed(app);
  if (trash_changed) emit_trash_changed(app);
  return report;
}

// Falls back to the folder's name when pet.json can't be read, isn't UTF-8 or doesn't parse.
std::string pet_folder_display_name(const fs::path& folder) {
  if (LibResult<std::string> bytes = read_file_limited(folder / "pet.json", kMaxManifestBytes))
    if (lossy_utf8(*bytes) == *bytes)
      if (LibResult<PetManifest> m = parse_manifest(*bytes)) return m->display_name;
  return lossy_utf8(folder.filename().native());
}

void import_launch_paths(shell::App& app, std::vector<fs::path> paths) {
  // Launch arguments that don't exist are dropped without an error; stat follows links, so a
  // dangling link goes too.
  std::erase_if(paths, [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) != 0;
  });
  if (paths.empty()) return;
  if (!app.try_state<AppState>()) {
    // The app state isn't there yet, so the paths are set aside under their own mutex instead of
    // being imported now.
    if (auto pending = app.try_state<PendingOpen>()) {
      std::lock_guard lock(pending->mu);
      pending->paths.insert(pending->paths.end(), paths.begin(), paths.end());
    }
    show_manager_window(app);
    return;
  }
  show_manager_window(app);
  emit_open_tab(app, "pets");
  // The job owns the paths but only refers to app, which must outlive the queue's work.
  queue_import(app, [&app, paths = std::move(paths)]() mutable { run_import_worker(app, std::move(paths)); });
}

void run_import_worker(shell::App& app, std::vector<fs::path> paths) {
  ImportReport report = import_pets(app, paths, ImportPolicy::Ask);
  // Stored before the event is sent, because the event carries no report: whoever reacts to it has
  // to find the report already there.
  if (auto state = app.try_state<AppState>()) state->pending_imports.lock()->push_back(write_import_report(report));
  app.emit_to("manager", "import-pending", "null");
}

}  // namespace tumbleden::library
