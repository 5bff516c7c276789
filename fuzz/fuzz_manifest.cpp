// pet.json's reader: never a crash; what it accepts is a checked manifest whose sheet path stays
// inside the folder, and the import's form of it reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/manifest.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

// A refusal must be of kind Invalid and carry a text, and it ends the run. An accepted manifest
// goes on to the field checks, then a write and a second parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  LibResult<PetManifest> m = parse_manifest(text);
  if (!m) {
    if (m.error().kind != LibraryError::Kind::Invalid || m.error().text.empty()) __builtin_trap();
    return 0;
  }
  if (m->id.empty() || m->id.size() > 64 ||
      m->id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
    __builtin_trap();
  if (m->display_name.empty() || (m->kind && m->kind->empty())) __builtin_trap();
  const std::filesystem::path sheet = sheet_relative_path(m->spritesheet_path);
  if (sheet.empty() || sheet.is_absolute()) __builtin_trap();
  // Walking the parts catches a path such as a/../b, which is relative yet has a ".." part. A
  // trailing slash gives an empty last part and traps too.
  for (const auto& part : sheet)
    if (part == ".." || part == "." || part.empty()) __builtin_trap();
  if (m->animation)
    for (std::uint32_t d : m->animation->delays)
      if (d < 20 || d > 10000) __builtin_trap();

  // An absent version is passed on as 1, so it need not come back absent, and the comparison below
  // leaves version out.
  LibResult<std::string> written = write_import_manifest(*m, SheetFormat::Png, m->version.value_or(1));
  if (!written) __builtin_trap();
  LibResult<PetManifest> back = parse_manifest(*written);
  if (!back || back->id != m->id || back->display_name != m->display_name || back->description != m->description ||
      back->kind != m->kind || back->animation != m->animation || back->run_facing != m->run_facing)
    __builtin_trap();
  // The input's length serves as a size here; the answer is dropped.
  if (m->animation) (void)check_animation_layout(*m->animation, static_cast<std::uint32_t>(size), 8192);
  return 0;
}
