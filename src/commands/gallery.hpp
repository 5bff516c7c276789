#pragma once
// The pet website's commands: the listing, installing a listed pet and importing from an address.
// Their downloads may hold a thread for two minutes, so they run on a small pool of their own; the
// files they fetch go to the importer's line like any other import. Each answers once, from a
// thread of that pool or of the importer's line.
#include <functional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"
#include "trash/gallery.hpp"

namespace tumbleden::commands {

using GalleryAnswer = std::function<void(Result<json::Json>)>;

// gallery_browse {query}: a GalleryPage, or the user's message.
void gallery_browse(GalleryQuery query, GalleryAnswer answer);
// gallery_install {id}: the ImportReport of the site's package of that pet.
void gallery_install(shell::App& app, std::string id, GalleryAnswer answer);
// import_url {url}: the ImportReport of what the address gives.
void import_url(shell::App& app, std::string url, GalleryAnswer answer);

}  // namespace tumbleden::commands
