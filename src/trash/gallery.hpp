#pragma once
// The pet website: its listing, its pet downloads and downloads from any https address the user
// pastes. Every request goes through the gallery agent; downloads land in folders of the cache and go
// to the importer from there.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {

inline constexpr std::string_view kGalleryTarget = "tumbleden_lib::gallery";
inline constexpr std::size_t kListingLimit = 10 * 1024 * 1024;
inline constexpr std::size_t kDownloadLimit = 48 * 1024 * 1024;

// The pet website's host name, from the build's origin setting.
const std::string& gallery_site();
// "https://" + the site, no trailing slash.
std::string gallery_base();

// The one agent of every gallery request, made on first use.
HttpClient& gallery_agent();
// Puts another agent in its place (none: back to the program's own); for tests.
void replace_gallery_agent(std::shared_ptr<HttpClient> agent);

bool valid_gallery_id(std::string_view id);
// A path on the site becomes an address on it; an address elsewhere is refused.
std::optional<std::string> resolve_site_url(std::string url);
// Logs the failure and gives the user's message.
std::string gallery_http_error(const HttpFailure& failure);

enum class GallerySort { New, Popular, Views };
enum class GalleryKind { All, Animal, Creature, Person, Object };

struct GalleryQuery {
  std::string search;
  GallerySort sort = GallerySort::New;
  GalleryKind kind = GalleryKind::All;
  std::uint32_t page = 1;
};
Result<GalleryQuery> read_arg(const json::Json& value, ArgTag<GalleryQuery>);

struct GalleryPet {
  std::string id, display_name, description, creator, poster_url, preview_url;
};

struct GalleryPage {
  std::vector<GalleryPet> pets;
  std::uint32_t page = 0, total_pages = 0, total = 0;
};
json::Json write_gallery_page(const GalleryPage& page);

// The listing request's address for a query.
std::string gallery_list_url(const GalleryQuery& query);
// The site's reply read strictly and filtered; a failure is the user's message.
Result<GalleryPage> read_gallery_reply(std::string_view text);

Result<GalleryPage> browse_gallery(HttpClient& agent, const GalleryQuery& query);

// Removes what the folder holds that was last modified more than an hour before `now`; never fails.
void clean_download_folder(const std::filesystem::path& folder, struct timespec now);
void clean_download_folder(const std::filesystem::path& folder);

// Keeps a name off the device names another system reserves ("con" → "con_").
std::string safe_download_name(std::string_view name);

// Writes the bytes to folder/name through a fresh private temporary file that is renamed into place,
// so that two downloads of one name never write the file the other is importing. The folder is made.
Result<std::filesystem::path> save_download(const std::filesystem::path& folder, const std::string& name,
                                            std::string_view bytes);

// The site's package of a pet, saved into the folder (which is cleaned first).
Result<std::filesystem::path> download_gallery_pet(HttpClient& agent, std::string_view id,
                                                   const std::filesystem::path& folder);

// A pasted address as the standard parser leaves it: scheme and host lower-case, dot segments gone.
struct WebAddress {
  std::string text;  // the whole normalised address
  std::string scheme, host, path;
};
std::optional<WebAddress> parse_web_address(std::string_view text);
// The pet id when the address is one of the site's pet pages.
std::optional<std::string> pet_page_id(const WebAddress& address);
std::string url_file_name(const WebAddress& address);
std::string url_download_error(const HttpFailure& failure);
// downloads/"url-" + 16 hex digits of the SHA-256 of the text as received.
std::filesystem::path download_dir_for_url(const std::filesystem::path& downloads, std::string_view text);

// Downloads the address into its folder (the downloads folder is cleaned first); the saved file.
Result<std::filesystem::path> download_url(HttpClient& agent, std::string_view text,
                                           const std::filesystem::path& downloads);

}  // namespace tumbleden
