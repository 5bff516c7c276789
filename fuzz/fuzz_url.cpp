// A pasted address: never a crash; a pet page names a gallery id, and the file name made from any
// address is one plain, short component.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trash/gallery.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<WebAddress> address = parse_web_address(text);
  if (address) {
    if (std::optional<std::string> id = pet_page_id(*address); id && !valid_gallery_id(*id)) __builtin_trap();
    const std::string name = url_file_name(*address);
    if (name.empty() || name.size() > 101 || name == "." || name == "..") __builtin_trap();
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") != std::string::npos)
      __builtin_trap();
  }
  const std::string safe = safe_download_name(text);
  if (safe.size() != text.size() && safe.size() != text.size() + 1) __builtin_trap();
  return 0;
}
