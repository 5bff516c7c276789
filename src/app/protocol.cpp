/*
 * Answers the pages' requests for pet sheets, thumbnails and hit masks. A request has its leading
 * slashes cut off, is split into a route and a key, and is then looked up through PetResources,
 * whose implementation here reads the program's state. Sheets and thumbnails are read from disk
 * and answered before the call returns; masks are answered from a callback that carries its own
 * responder. Whatever can't be found or read ends as a 404.
 */
#include "app/protocol.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "app/state.hpp"
#include "library/masks.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "shell/shell.hpp"
#include "trash/trash.hpp"

namespace tumbleden {
namespace {

// Looks pets up in the library and the trash. The state is fetched once, when the object is made;
// if there was none, the library lookups find nothing for as long as the object lives.
class StateResources final : public PetResources {
 public:
  explicit StateResources(shell::App& app) : app_(app), state_(app.try_state<AppState>()) {}

  std::optional<Sheet> sheet(std::string_view key) override {
    if (!state_) return std::nullopt;
    auto library = state_->library.lock();
    const library::LibraryEntry* e = library::find_pet(*library, key);
    if (!e) return std::nullopt;
    // The path and format are copied out, because `e` points into the library and may only be used
    // while the lock is held.
    return Sheet{e->sheet_path, e->sheet_format};
  }

  std::optional<std::filesystem::path> thumb(std::string_view key) override {
    if (!state_) return std::nullopt;
    auto library = state_->library.lock();
    const library::LibraryEntry* e = library::find_pet(*library, key);
    if (!e) return std::nullopt;
    return e->thumb_path;
  }

  std::optional<std::filesystem::path> trash_thumb(std::string_view id) override {
    return trash_thumbnail_path(app_, id);
  }

  bool hit_masks(std::string_view key, MasksAnswer answer) override {
    if (!state_) return false;
    // Copied under the library lock; read or built after it is released.
    std::optional<library::MasksSource> source = library::locate_pet_masks(*state_->library.lock(), key);
    if (!source) return false;
    library::request_hit_masks(std::move(*source), [answer = std::move(answer)](library::LibResult<std::string> bytes) {
      if (bytes)
        answer(std::move(bytes).value());
      else
        answer(make_error(bytes.error().text));
    });
    // True means only that the pet is known and the answer comes through the callback, where it
    // may still be an error. After false the callback is not used and the caller must respond.
    return true;
  }

 private:
  shell::App& app_;
  std::shared_ptr<AppState> state_;
};

// The 404 carries the cross-origin header too, so a page from another origin can read the status.
// It has no cache header, unlike a found file.
void not_found(const shell::Responder& responder) {
  responder.respond(shell::SchemeResponse{404, {{"Access-Control-Allow-Origin", "*"}}, {}});
}

// 31536000 seconds is 365 days, and "immutable" tells the web view not to ask again in that time.
// A page that must see changed bytes has to ask under a different address.
void found(const shell::Responder& responder, std::string_view content_type, std::string body) {
  responder.respond(shell::SchemeResponse{200,
                                          {{"Content-Type", std::string(content_type)},
                                           {"Access-Control-Allow-Origin", "*"},
                                           {"Cache-Control", "public, max-age=31536000, immutable"}},
                                          std::move(body)});
}

void serve_file(const shell::Responder& responder, const std::optional<std::filesystem::path>& file,
                std::string_view content_type, bool follow_last_link = false) {
  if (!file) return not_found(responder);
  // The library chose the path, and a sheet was checked when it was read; a thumbnail's last part is
  // never followed, since a copied pet folder brings its cache with it.
  Result<std::string> bytes = read_regular_file(*file, kMaxPetFileBytes, follow_last_link);
  if (!bytes) return not_found(responder);
  found(responder, content_type, std::move(bytes).value());
}

}  // namespace

std::string_view sheet_content_type(library::SheetFormat format) {
  switch (format) {
    case library::SheetFormat::Gif:
      return "image/gif";
    case library::SheetFormat::Webp:
      return "image/webp";
    // PNG leaves the switch and shares the final return. With no default case, a compiler can warn
    // when a new format is left out.
    case library::SheetFormat::Png:
      break;
  }
  return "image/png";
}

std::unique_ptr<PetResources> app_pet_resources(shell::App& app) { return std::make_unique<StateResources>(app); }

// Splits at the first slash and decodes the rest: "sheet/my%20cat" asks for the sheet of "my cat".
// Further slashes belong to the key, so "thumb/a/b" has the key "a/b".
void serve_asset_request(PetResources& resources, std::string_view path, const shell::Responder& responder) {
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return not_found(responder);
  const std::string_view route = path.substr(0, slash);
  // Keys travel percent-encoded, so a folder name with "?", "#" or "%" stays one path segment.
  const std::optional<std::string> decoded = percent_decode(path.substr(slash + 1));
  // The three routes, sheet, thumb and masks, have five letters each, so any other length is
  // turned away here together with a key that doesn't decode.
  if (route.size() != 5 || !decoded) return not_found(responder);
  const std::string_view key = *decoded;

  // Must come before the plain thumb route below: "thumb/t_42" asks the trash for "42" and never
  // looks in the library.
  if (route == "thumb" && key.starts_with("t_"))
    return serve_file(responder, resources.trash_thumb(key.substr(2)), "image/png");
  if (route == "masks") {
    // The callback may run after this function has returned, so it owns a copy of the responder
    // and of the key, which is otherwise a view of the local `decoded`.
    const bool known = resources.hit_masks(key, [responder, key = std::string(key)](Result<std::string> masks) {
      if (!masks) {
        log::warn(kProtocolTarget, "no hit masks for {}: {}", key, masks.error());
        return not_found(responder);
      }
      found(responder, "application/octet-stream", std::move(masks).value());
    });
    // Unknown pets are answered here, known ones by the callback, so a request gets one response.
    if (!known) not_found(responder);
    return;
  }
  if (route == "sheet") {
    std::optional<PetResources::Sheet> sheet = resources.sheet(key);
    if (!sheet) return not_found(responder);
    return serve_file(responder, sheet->file, sheet_content_type(sheet->format), true);
  }
  if (route == "thumb") return serve_file(responder, resources.thumb(key), "image/png");
  not_found(responder);
}

void accept_asset_request(shell::App& app, const shell::SchemeRequest& request, const shell::Responder& responder) {
  std::string_view path = request.path;
  // An empty path, or one of slashes only, makes the search return npos; the min cuts that to the
  // path's length, so everything is removed instead of running past the end.
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  // Lives only for this call. A masks answer that comes later needs just the responder and the key
  // it copied.
  std::unique_ptr<PetResources> resources = app_pet_resources(app);
  serve_asset_request(*resources, path, responder);
}

void register_asset_protocol(shell::ShellOptions& options, std::shared_ptr<shell::App*> app) {
  // The handler keeps the shared pointer and looks through it at each request, so the App can be
  // filled in after the scheme has been registered.
  options.schemes.emplace_back(std::string(kAssetScheme),
                               [app](shell::SchemeRequest request, shell::Responder responder) {
                                 // Pages exist only once the shell is built; a request before that finds nothing.
                                 if (!*app) return not_found(responder);
                                 accept_asset_request(**app, request, responder);
                               });
}

}  // namespace tumbleden
