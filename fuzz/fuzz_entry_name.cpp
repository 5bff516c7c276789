// Entry names of zip packages and file names of dropped images: a normalized name never climbs out
// of the package or starts at a root, and default names are clean and short.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/encoding.hpp"
#include "library/zip.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  if (std::optional<std::string> n = normalize_entry_name(name)) {
    if (n->empty() || n->front() == '/' || n->back() == '/' || n->find('\0') != std::string::npos) __builtin_trap();
    std::string_view rest = *n;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (part.empty() || part == "." || part == "..") __builtin_trap();
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  (void)has_image_extension(name);
  PetManifest m = manifest_for_image(std::string(name));
  if (m.id.empty() || m.id.size() > 64 || lossy_utf8(m.display_name) != m.display_name) __builtin_trap();
  return 0;
}
