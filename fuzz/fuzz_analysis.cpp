// analysis.json's reader and the reuse rule: never a crash, what reads writes back the same, and
// an analysis that is reused fits its layout, so the masks it leads to stay inside the sheet.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "library/masks.hpp"
#include "library/sheet.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

namespace {
std::filesystem::path cache;  // holds a thumb.png, so only the record decides
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz-analysis-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  cache = folder;
  std::ofstream(cache / "thumb.png") << "x";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Analysis> a = read_analysis_file(text);
  if (!a) return 0;
  LibResult<std::string> written = write_analysis_json(*a);
  if (!written) return 0;  // text that is not UTF-8 cannot be written
  std::optional<Analysis> back = read_analysis_file(*written);
  if (!back || back->stamp != a->stamp || back->hash != a->hash || back->rows != a->rows || back->run != a->run ||
      back->version != a->version || back->analysis != a->analysis)
    __builtin_trap();

  if (std::optional<Analysis> zarvo = reusable_analysis(a, a->stamp, cache, std::nullopt, std::nullopt)) {
    if (zarvo->rows.size() != 9 && zarvo->rows.size() != 11) __builtin_trap();
    for (std::uint32_t cell : list_zarvo_cells(zarvo->rows))
      if (cell % 8 >= zarvo->rows[cell / 8].frames || cell >= zarvo->rows.size() * 8) __builtin_trap();
  }
  const AnimationMeta grid{20, 10, 2, 3, {100, 100, 100}};
  if (std::optional<Analysis> anim = reusable_analysis(a, a->stamp, cache, grid, std::nullopt)) {
    if (anim->rows.size() != 1 || anim->rows[0].frames > grid.frames || anim->rows[0].right > grid.cell_width ||
        anim->rows[0].bottom > grid.cell_height || anim->hash.size() != 64)
      __builtin_trap();
  }
  return 0;
}
