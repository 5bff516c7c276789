#pragma once
// Pet sources that are not a library folder yet: zip packages, a pet folder's pet.json with its
// sheet, and a bare image named after its file. Nothing here writes to disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/convert.hpp"

namespace tumbleden::library {

inline constexpr std::uint64_t kMaxZipEntries = 64;
inline constexpr std::uint64_t kMaxZipUnpacked = 67108864;  // the declared sizes of the kept entries
inline constexpr std::uint64_t kZipTailBytes = 65557;       // the end record and the longest comment

// One kept entry of a package, in central-directory order.
struct ZipEntry {
  std::string name;  // normalized: components joined with "/", never starting with "/"
  std::uint64_t index = 0;
  std::uint64_t size = 0;  // the unpacked size it declares
};

// The entry count the package's end records state (the largest of the counts they hold).
LibResult<std::uint64_t> count_zip_entries(int fd);

// The name read as a relative path by the rules of Windows paths ("/" and "\" both separate;
// drive, UNC and device prefixes and roots dropped; "." dropped; ".." climbs); none for a folder
// entry, a name with NUL, or one that climbs out of the package.
std::optional<std::string> normalize_entry_name(std::string_view name);

const ZipEntry* shallowest_pet_json(const std::vector<ZipEntry>& entries);
const ZipEntry* find_zip_entry(const std::vector<ZipEntry>& entries, std::string_view name);
const ZipEntry* fallback_sheet_entry(const std::vector<ZipEntry>& entries);
std::vector<const ZipEntry*> image_entries(const std::vector<ZipEntry>& entries);

// The last component's extension is webp, png or gif in any ASCII case (a leading dot does not count).
bool has_image_extension(std::string_view path);

// A zip package's pet: its shallowest pet.json with that manifest's sheet, or its one image.
LibResult<PreparedPet> prepare_zip_pet(const std::filesystem::path& path, const ConvertLimits& limits = {});

// A pet folder's manifest (already read) and the sheet it names inside the folder.
LibResult<PreparedPet> prepare_manifest_pet(const std::filesystem::path& folder, std::string_view manifest_bytes);

// The manifest of a bare image, named after the file (or its folder, for a generic file name).
PetManifest manifest_for_image(const std::filesystem::path& path);

}  // namespace tumbleden::library
