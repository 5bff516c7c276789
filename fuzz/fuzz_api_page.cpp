// The pet website's listing reply: never a crash; every kept pet has a gallery id and addresses on
// the site, and a failure is the site's sentence.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trash/gallery.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string base = gallery_base() + "/";
  Result<GalleryPage> page = read_gallery_reply(text);
  if (!page) {
    if (!page.error().starts_with(gallery_site() + " sent something Tumbleden can't read (")) __builtin_trap();
  } else {
    for (const GalleryPet& p : page->pets) {
      if (!valid_gallery_id(p.id) || p.display_name.empty()) __builtin_trap();
      if (!p.poster_url.starts_with(base) || !p.preview_url.starts_with(base)) __builtin_trap();
    }
  }
  std::optional<std::string> resolved = resolve_site_url(std::string(text));
  if (resolved && !resolved->starts_with(base)) __builtin_trap();
  return 0;
}
