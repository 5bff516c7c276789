#pragma once
// The pet website's commands: the listing, installing a listed pet and importing from an address.
// Their downloads may hold a thread for two minutes, so they run on a small pool of their own; the
// files they fetch go to the importer's line like any other import.
#include <string>

#include "app/dispatch.hpp"
#include "trash/gallery.hpp"

namespace tumbleden::commands {

// gallery_browse {query}: a GalleryPage, or the user's message.
void gallery_browse(const CommandContext& ctx, Later later, GalleryQuery query);
// gallery_install {id}: the ImportReport of the site's package of that pet.
void gallery_install(const CommandContext& ctx, Later later, std::string id);
// import_url {url}: the ImportReport of what the address gives.
void import_url(const CommandContext& ctx, Later later, std::string url);

}  // namespace tumbleden::commands
