// Paths of the tumbleden scheme as a web view hands them over: every one is answered exactly once,
// 404s carry only the cross-origin header, and a 200 names a pet the library holds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/protocol.hpp"
#include "base/encoding.hpp"
#include "base/log.hpp"

using namespace tumbleden;

namespace {

// Files are read from a file that always exists, so a 200 depends only on routing.
class Library final : public PetResources {
 public:
  std::optional<Sheet> sheet(std::string_view key) override {
    if (!known(key)) return std::nullopt;
    return Sheet{"/proc/self/stat", library::SheetFormat::Gif};
  }
  std::optional<std::filesystem::path> thumb(std::string_view key) override {
    if (!known(key)) return std::nullopt;
    return "/proc/self/stat";
  }
  std::optional<std::filesystem::path> trash_thumb(std::string_view id) override {
    if (id != "5f3c") return std::nullopt;
    return "/proc/self/stat";
  }
  bool hit_masks(std::string_view key, MasksAnswer answer) override {
    if (!known(key)) return false;
    if (key == "l_bad")
      answer(make_error("broken"));
    else
      answer(std::string("QVMK"));
    return true;
  }
  static bool known(std::string_view key) { return key == "l_cat" || key == "l_bad" || key == "z_0123456789ab"; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  Library lib;
  int answers = 0;
  shell::SchemeResponse got;
  serve_asset_request(lib, path, shell::Responder([&](shell::SchemeResponse r) {
                        ++answers;
                        got = std::move(r);
                      }));
  if (answers != 1) __builtin_trap();
  if (got.status == 404) {
    if (got.headers != decltype(got.headers){{"Access-Control-Allow-Origin", "*"}} || !got.body.empty())
      __builtin_trap();
    return 0;
  }
  if (got.status != 200 || got.headers.size() != 3 || got.headers[1].second != "*") __builtin_trap();
  // Only the exact routes answer, each for a key the library holds.
  const std::size_t slash = path.find('/');
  const std::string_view route = path.substr(0, slash);
  // Keys travel percent-encoded: "z_0%31…" names the same pet as "z_01…".
  const std::optional<std::string> decoded = percent_decode(path.substr(slash + 1));
  if (!decoded) __builtin_trap();
  const std::string_view key = *decoded;
  const bool trash = route == "thumb" && key == "t_5f3c";
  const bool library =
      (route == "sheet" || route == "thumb" || (route == "masks" && key != "l_bad")) && Library::known(key);
  if (slash == std::string_view::npos || !(trash || library)) __builtin_trap();
  return 0;
}
