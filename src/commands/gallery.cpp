/*
 * Runs the pet website's requests on a pool of their own and answers through a callback. Browsing
 * answers straight from that pool. Installing and importing from an address download first, then
 * queue the file for import, and that job answers with the report or the exception's text. A
 * failure before the import answers at once and ends the request.
 */
#include "commands/gallery.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "base/version.hpp"
#include "base/work_pool.hpp"
#include "library/import.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

namespace tumbleden::commands {
namespace fs = std::filesystem;

namespace {

WorkPool& download_pool() {
  // Built on first use and shared by listings and downloads, so long downloads can keep a listing
  // waiting.
  static WorkPool pool("downloads", 3);
  return pool;
}

Result<fs::path> cache_folder(const char* name) {
  std::optional<fs::path> base = shell::cache_base_dir();
  if (!base) return make_error("could not find the cache folder (no home folder)");
  return *base / kIdentifier / name;
}

// Imports the downloaded file in the importer's line and answers with the report; the download goes
// once the import took it without a conflict (a conflict's dialog imports the same path again).
void import_download(shell::App& app, GalleryAnswer answer, fs::path file, fs::path remove_when_settled) {
  // The app is captured by reference and must outlive the queued job.
  library::queue_import(app, [&app, answer = std::move(answer), file = std::move(file),
                              remove = std::move(remove_when_settled)] {
    try {
      library::ImportReport report = library::import_pets(app, {file}, library::ImportPolicy::Ask);
      if (report.conflicts.empty()) {
        // With an error code, a failed delete doesn't throw, so a finished import still answers
        // with its report.
        std::error_code ignored;
        fs::remove_all(remove, ignored);
      }
      answer(library::write_import_report(report));
    } catch (const std::exception& e) {
      answer(make_error(e.what()));
    }
  });
}

}  // namespace

void gallery_browse(GalleryQuery query, GalleryAnswer answer) {
  download_pool().post([answer = std::move(answer), query = std::move(query)] {
    Result<GalleryPage> page = browse_gallery(gallery_agent(), query);
    answer(page ? Result<json::Json>(write_gallery_page(*page)) : Result<json::Json>(make_error(page.error())));
  });
}

void gallery_install(shell::App& app, std::string id, GalleryAnswer answer) {
  Result<fs::path> folder = cache_folder("gallery");
  // Without a cache folder the answer comes on the caller's own thread, before this function
  // returns.
  if (!folder) return answer(make_error(folder.error()));
  download_pool().post([&app, answer = std::move(answer), id = std::move(id), folder = *folder] {
    Result<fs::path> saved = download_gallery_pet(gallery_agent(), id, folder);
    if (!saved) return answer(make_error(saved.error()));
    // Only the downloaded file itself is removed, since the gallery folder is shared by other
    // installs.
    import_download(app, answer, *saved, *saved);
  });
}

void import_url(shell::App& app, std::string url, GalleryAnswer answer) {
  Result<fs::path> downloads = cache_folder("downloads");
  if (!downloads) return answer(make_error(downloads.error()));
  download_pool().post([&app, answer = std::move(answer), url = std::move(url), downloads = *downloads] {
    Result<fs::path> saved = download_url(gallery_agent(), url, downloads);
    if (!saved) return answer(make_error(saved.error()));
    // The address folder holds only this download; it goes whole.
    import_download(app, answer, *saved, saved->parent_path());
  });
}

}  // namespace tumbleden::commands
