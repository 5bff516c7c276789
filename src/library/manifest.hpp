#pragma once
// pet.json: the manifest that names a pet, says where its sheet lies and, for an animation-layout
// sheet, describes the frame grid. Read strictly; checked against the sheet's size before any pixel
// is decoded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.hpp"

namespace tumbleden::library {

inline constexpr std::size_t kMaxManifestBytes = 65536;

// A checked manifest.
struct PetManifest {
  std::string id;                // from make_pet_id: 1 to 64 of a-z 0-9 _ -
  std::string display_name;      // never empty
  std::string description;       // at most 400 characters
  std::string spritesheet_path;  // as written, trimmed; relative and inside the folder
  std::optional<std::string> kind;
  std::optional<AnimationMeta> animation;  // delays already brought into 20..10000 ms
  std::optional<std::uint8_t> version;     // 1 or 2
  std::optional<Facing> run_facing;
};

// The manifest's checks in order; every failure is Invalid with the text the user sees.
LibResult<PetManifest> parse_manifest(std::string_view bytes);

// The sheet's relative path as a path: its names, "." parts dropped. The manifest checked it.
std::filesystem::path sheet_relative_path(std::string_view spritesheet_path);

// The sheet version (1 or 2) of a zarvo-layout sheet of this size, or why it is not one.
LibResult<std::uint8_t> check_zarvo_layout(std::uint32_t width, std::uint32_t height,
                                           std::optional<std::uint8_t> version);
LibResult<void> check_animation_layout(const AnimationMeta& animation, std::uint32_t width, std::uint32_t height);

// The pet.json an import writes into its staging folder: two-space indent, keys in the manifest's
// order, the sheet named "spritesheet.<format>", the version only for a version-2 sheet.
LibResult<std::string> write_import_manifest(const PetManifest& manifest, SheetFormat format,
                                             std::uint8_t sheet_version);

}  // namespace tumbleden::library
