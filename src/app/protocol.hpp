#pragma once
// The "tumbleden" URI scheme: pet sprite sheets, thumbnails and hit masks for the pages.
//
//   tumbleden://localhost/sheet/<key>?v=<v>     the sheet of a library or shared pet
//   tumbleden://localhost/thumb/<key>?v=<v>     its thumbnail
//   tumbleden://localhost/masks/<key>?v=<v>.1   its hit masks
//   tumbleden://localhost/thumb/t_<trash id>    the thumbnail of a pet in the trash
//
// The host and the query play no part: the version in the query only makes the address change with
// the sheet, so every answer may be cached for a year.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "library/library.hpp"
#include "shell/ipc.hpp"

namespace tumbleden {

namespace shell {
class App;
struct ShellOptions;
}  // namespace shell

inline constexpr std::string_view kAssetScheme = "tumbleden";
inline constexpr std::string_view kProtocolTarget = "tumbleden_lib::protocol";
// Sheets are at most this large (the library refuses larger ones); no file served is read past it.
inline constexpr std::uint64_t kMaxPetFileBytes = 40ull * 1024 * 1024;

// What the scheme asks of the pet library and the trash. Each lookup holds the owner's lock only
// while it copies what it answers; the scheme reads the files afterwards, without a lock.
class PetResources {
 public:
  struct Sheet {
    std::filesystem::path file;
    library::SheetFormat format = library::SheetFormat::Png;
  };
  virtual ~PetResources() = default;
  virtual std::optional<Sheet> sheet(std::string_view key) = 0;
  virtual std::optional<std::filesystem::path> thumb(std::string_view key) = 0;
  virtual std::optional<std::filesystem::path> trash_thumb(std::string_view trash_id) = 0;
  // False when the key is not in the library. Else `answer` receives the bytes of "masks.bin" or the
  // library error's text, at once when the cached file will do, else later from the mask builder's
  // thread, so a request that waits for a build holds no worker of the shell's pool.
  using MasksAnswer = std::function<void(Result<std::string>)>;
  virtual bool hit_masks(std::string_view key, MasksAnswer answer) = 0;
};

// The library and the trash of the running program's state.
std::unique_ptr<PetResources> app_pet_resources(shell::App& app);

// Registers the scheme with the shell; `app` gives the handle once the shell has built it.
void register_asset_protocol(shell::ShellOptions& options, std::shared_ptr<shell::App*> app);

// The shell delivers each request on a worker of its own pool: strips the leading slashes of the
// path and serves it there.
void accept_asset_request(shell::App& app, const shell::SchemeRequest& request, const shell::Responder& responder);

// Routes a path (leading slashes removed, no query), reads the file and answers exactly once.
void serve_asset_request(PetResources& resources, std::string_view path, const shell::Responder& responder);

std::string_view sheet_content_type(library::SheetFormat format);

}  // namespace tumbleden
