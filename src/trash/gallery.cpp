/*
 * Browses the pet site's listing and downloads pets, either from that site or from an https
 * address the user gives. A query becomes a listing URL, and the reply is read strictly, then
 * narrowed to the pets that can be shown. A download first clears old leftovers, fetches a body of
 * limited size, and puts it in place through a temporary file and a rename. An address that is a
 * pet's page on the site is sent through the gallery download instead. Failures become sentences
 * for the user, with the technical detail of HTTP failures going to the log.
 */
#include "trash/gallery.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

#ifndef TUMBLEDEN_PET_SITE_ORIGIN
#define TUMBLEDEN_PET_SITE_ORIGIN "https://pets.tumbleden.app"
#endif

namespace tumbleden {
namespace fs = std::filesystem;
using json::Json;

const std::string& gallery_site() {
  static const std::string site = [] {
    std::string_view origin = TUMBLEDEN_PET_SITE_ORIGIN;
    if (origin.starts_with("https://")) origin.remove_prefix(8);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    return std::string(origin);
  }();
  return site;
}

std::string gallery_base() { return "https://" + gallery_site(); }

namespace {
// Guards the pointer only, not the requests made through the client.
std::mutex replaced_mu;
std::shared_ptr<HttpClient> replaced;
}  // namespace

// The reference carries no ownership: a replacement must not be swapped out while a request
// through it is still running.
HttpClient& gallery_agent() {
  {
    std::lock_guard lock(replaced_mu);
    if (replaced) return *replaced;
  }
  // Made at the first call that finds no replacement, then kept until the program ends.
  static const std::shared_ptr<HttpClient> agent = make_http_client(app_http_config());
  return *agent;
}

void replace_gallery_agent(std::shared_ptr<HttpClient> agent) {
  std::lock_guard lock(replaced_mu);
  // A null pointer brings the default agent back.
  replaced = std::move(agent);
}

// An id goes into a URL path and a file name unescaped, so the set leaves out slashes, dots and
// percent signs. Capitals are refused, not lowered.
bool valid_gallery_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

// A path gets the site in front; a full URL must already be on the site. "//" is refused because
// it would name another host, and the slash after the base keeps out hosts that merely begin with
// the site's name.
std::optional<std::string> resolve_site_url(std::string url) {
  if (url.starts_with('/') && !url.starts_with("//")) return gallery_base() + url;
  if (url.starts_with(gallery_base() + "/")) return url;
  return std::nullopt;
}

// Status 429 gets a sentence of its own because waiting helps there. A refused non-https request
// reads like a failed connection here, unlike in url_download_error.
std::string gallery_http_error(const HttpFailure& failure) {
  log::warn(kGalleryTarget, "{}: {}", gallery_site(), failure.description);
  switch (failure.kind) {
    case HttpFailureKind::Status:
      if (failure.status == 429) return fmt::format("{} is busy. Try again in a minute.", gallery_site());
      return fmt::format("{} had a problem ({}). Try again later.", gallery_site(), failure.status);
    case HttpFailureKind::TooLarge:
      return "That download is too big to be a pet.";
    case HttpFailureKind::HttpsOnly:
    case HttpFailureKind::Other:
      break;
  }
  return fmt::format("Couldn't reach {}. Check your internet connection.", gallery_site());
}

// ---- the listing ----

namespace {

// The order is tied to GallerySort: read_arg casts a position in this array to the enum, and
// gallery_list_url uses the enum as an index. A new word needs its enum value in the same place.
constexpr std::array<std::string_view, 3> kSortWords = {"new", "popular", "views"};
// Tied to GalleryKind by position in the same way.
constexpr std::array<std::string_view, 5> kKindWords = {"all", "animal", "creature", "person", "object"};

// Gives the position of the word, matched exactly and with case. The error for an unknown word
// lists the accepted ones, such as `new`, `popular`, `views`.
template <std::size_t N>
Result<std::size_t> read_word(const Json& v, const std::array<std::string_view, N>& words, std::string_view type) {
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected enum {}", json::describe(v), type));
  const std::string& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == s) return i;
  std::string list;
  for (std::string_view w : words) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", w);
  return make_error(fmt::format("unknown variant `{}`, expected one of {}", s, list));
}

// Query text: unreserved characters as they are, every other byte as %XX.
std::string query_escape(std::string_view text) {
  std::string out;
  // Unsigned, since std::isalnum must not get a negative value and %02X must give two digits: a
  // space becomes %20, "é" becomes %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// White space trimmed at both ends (Unicode's), then cut to its first 100 scalar values.
std::string search_words(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const std::int32_t n = static_cast<std::int32_t>(trimmed.size());
  std::int32_t cut = 0;
  // U8_NEXT moves cut past one whole character each time, so the text is never split inside one. A
  // hundred two-byte letters keep all 200 bytes.
  for (int count = 0; count < 100 && cut < n; ++count) {
    UChar32 c;
    U8_NEXT(s, cut, n, c);
  }
  return std::string(trimmed.substr(0, static_cast<std::size_t>(cut)));
}

// A reply that does not read: the reader's words and where.
struct Unreadable {
  std::string what;
  json::ValuePath at;
};

// The last value tells a key from an index; the member not in use stays empty or 0.
json::PathStep key_step(std::string key) { return json::PathStep{std::move(key), 0, true}; }
json::PathStep index_step(std::size_t i) { return json::PathStep{{}, i, false}; }

// A missing key and a null both give none without a failure. Any other type than a string sets
// failure and leaves the key added to the path, so the caller passes a copy.
std::optional<std::string> optional_text(const Json& pet, std::string_view key, json::ValuePath& at,
                                         std::optional<Unreadable>& failure) {
  auto it = pet.find(key);
  if (it == pet.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    at.push_back(key_step(std::string(key)));
    failure = Unreadable{fmt::format("invalid type: {}, expected a string", json::describe(*it)), at};
    return std::nullopt;
  }
  return it->get<std::string>();
}

// A pet as the site sent it, before any filtering. Only the id is required; what is absent keeps
// the defaults here.
struct ApiPet {
  std::string id;
  std::optional<std::string> display_name, description, owner_name, owner_handle, poster_url, preview_url;
  std::vector<std::string> tags;
  bool shadowbanned = false;
};

// Fills pet, or tells what does not read and where. The path comes by value, so steps added for an
// error stay in this call. Null is accepted for the optional texts but not for tags or
// ownerShadowbanned, and unknown fields are ignored.
std::optional<Unreadable> read_pet(const Json& v, json::ValuePath at, ApiPet& pet) {
  if (!v.is_object()) return Unreadable{fmt::format("invalid type: {}, expected struct ApiPet", json::describe(v)), at};
  auto id = v.find("id");
  if (id == v.end()) return Unreadable{"missing field `id`", at};
  if (!id->is_string()) {
    at.push_back(key_step("id"));
    return Unreadable{fmt::format("invalid type: {}, expected a string", json::describe(*id)), at};
  }
  pet.id = id->get<std::string>();
  std::optional<Unreadable> failure;
  auto text = [&](std::string_view key, std::optional<std::string>& out) {
    // The first failure stands; the keys after it are not looked at.
    if (failure) return;
    json::ValuePath here = at;
    out = optional_text(v, key, here, failure);
  };
  text("displayName", pet.display_name);
  text("description", pet.description);
  text("ownerName", pet.owner_name);
  text("ownerHandle", pet.owner_handle);
  text("posterUrl", pet.poster_url);
  text("previewUrl", pet.preview_url);
  if (failure) return failure;
  if (auto tags = v.find("tags"); tags != v.end()) {
    // Added before the type check so that an error names the tags, and taken off after the loop so
    // that it does not lead the path of the next field.
    at.push_back(key_step("tags"));
    if (!tags->is_array())
      return Unreadable{fmt::format("invalid type: {}, expected a sequence", json::describe(*tags)), at};
    for (std::size_t i = 0; i < tags->size(); ++i) {
      const Json& t = (*tags)[i];
      if (!t.is_string()) {
        // The path now has four steps: pets, the pet's index, tags, the tag's index.
        at.push_back(index_step(i));
        return Unreadable{fmt::format("invalid type: {}, expected a string", json::describe(t)), at};
      }
      pet.tags.push_back(t.get<std::string>());
    }
    at.pop_back();
  }
  if (auto banned = v.find("ownerShadowbanned"); banned != v.end()) {
    if (!banned->is_boolean()) {
      at.push_back(key_step("ownerShadowbanned"));
      return Unreadable{fmt::format("invalid type: {}, expected a boolean", json::describe(*banned)), at};
    }
    pet.shadowbanned = banned->get<bool>();
  }
  return std::nullopt;
}

bool blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace

// Reads a browse request sent as JSON. All four keys must be there, and that is checked before any
// value is read, so a missing page is reported ahead of a wrong sort.
Result<GalleryQuery> read_arg(const Json& value, ArgTag<GalleryQuery>) {
  if (!value.is_object())
    return make_error(fmt::format("invalid type: {}, expected struct GalleryQuery", json::describe(value)));
  GalleryQuery q;
  for (const char* key : {"search", "sort", "kind", "page"})
    if (!value.contains(key)) return make_error(fmt::format("missing field `{}`", key));
  Result<std::string> search = json::read_text(value["search"]);
  if (!search) return make_error(search.error());
  q.search = std::move(*search);
  Result<std::size_t> sort = read_word(value["sort"], kSortWords, "GallerySort");
  if (!sort) return make_error(sort.error());
  q.sort = static_cast<GallerySort>(*sort);
  Result<std::size_t> kind = read_word(value["kind"], kKindWords, "GalleryKind");
  if (!kind) return make_error(kind.error());
  q.kind = static_cast<GalleryKind>(*kind);
  Result<std::uint32_t> page = json::read_u32(value["page"]);
  if (!page) return make_error(page.error());
  q.page = *page;
  return q;
}

Json write_gallery_page(const GalleryPage& page) {
  Json pets = Json::array();
  for (const GalleryPet& p : page.pets)
    pets.push_back(Json{{"id", p.id},
                        {"displayName", p.display_name},
                        {"description", p.description},
                        {"creator", p.creator},
                        {"posterUrl", p.poster_url},
                        {"previewUrl", p.preview_url}});
  return Json{{"pets", std::move(pets)}, {"page", page.page}, {"totalPages", page.total_pages}, {"total", page.total}};
}

// Sort and kind are sent only when they differ from the default, and page 0 counts as 1. A search
// for " cat nap " sorted by popular ends in "page=1&pageSize=36&q=cat%20nap&sort=popular".
std::string gallery_list_url(const GalleryQuery& query) {
  std::string url = fmt::format("{}/api/pets?page={}&pageSize=36", gallery_base(), query.page == 0 ? 1 : query.page);
  std::string q = search_words(query.search);
  if (!q.empty()) url += "&q=" + query_escape(q);
  if (query.sort != GallerySort::New) url += fmt::format("&sort={}", kSortWords[static_cast<std::size_t>(query.sort)]);
  if (query.kind != GalleryKind::All) url += fmt::format("&kind={}", kKindWords[static_cast<std::size_t>(query.kind)]);
  return url;
}

// Strict about form, lenient about content: one pet of the wrong shape refuses the whole page,
// while a well-formed pet that cannot be shown is skipped without a word.
Result<GalleryPage> read_gallery_reply(std::string_view text) {
  auto unreadable = [](std::string what) {
    return make_error(fmt::format("{} sent something Tumbleden can't read ({}).", gallery_site(), what));
  };
  Result<Json> parsed = json::parse_strict(text);
  if (!parsed) return unreadable(parsed.error());
  const Json& v = *parsed;
  // Adds the place in the reply text to the message, worked out from the path of keys and indexes.
  auto at = [&](const Unreadable& u) { return unreadable(fmt::format("{} at {}", u.what, json::place_of(text, u.at))); };
  if (!v.is_object()) return at({fmt::format("invalid type: {}, expected struct ApiPage", json::describe(v)), {}});
  GalleryPage page;
  // The three counters are required. Each is written through a pointer into page, and the first
  // one missing or unreadable ends the reading.
  for (auto [key, slot] : {std::pair{"page", &page.page}, {"total", &page.total}, {"totalPages", &page.total_pages}}) {
    auto it = v.find(key);
    if (it == v.end()) return at({fmt::format("missing field `{}`", key), {}});
    Result<std::uint32_t> n = json::read_u32(*it);
    if (!n) return at({n.error(), {key_step(key)}});
    *slot = *n;
  }
  auto pets = v.find("pets");
  if (pets == v.end()) return at({"missing field `pets`", {}});
  if (!pets->is_array()) return at({fmt::format("invalid type: {}, expected a sequence", json::describe(*pets)), {key_step("pets")}});
  // Read in full before any filtering, so a broken last pet fails the page even when all before it
  // are fine.
  std::vector<ApiPet> read(pets->size());
  for (std::size_t i = 0; i < pets->size(); ++i)
    if (std::optional<Unreadable> bad = read_pet((*pets)[i], {key_step("pets"), index_step(i)}, read[i])) return at(*bad);
  for (ApiPet& p : read) {
    // The site's own total is passed on unchanged, so a page can hold fewer pets than its counts
    // suggest.
    if (!valid_gallery_id(p.id) || p.shadowbanned) continue;
    if (std::find(p.tags.begin(), p.tags.end(), "nsfw") != p.tags.end()) continue;
    if (!p.poster_url || !p.preview_url) continue;
    // An image on another host drops the pet rather than showing it without a picture.
    std::optional<std::string> poster = resolve_site_url(std::move(*p.poster_url));
    std::optional<std::string> preview = resolve_site_url(std::move(*p.preview_url));
    if (!poster || !preview) continue;
    GalleryPet g;
    // The id stands in for a missing or blank name. This copy must come before the id is moved
    // away on the next line.
    g.display_name = p.display_name && !blank(*p.display_name) ? *p.display_name : p.id;
    g.id = std::move(p.id);
    g.description = p.description.value_or("");
    // The handle is used only when the name is missing or null; an empty name stays empty.
    g.creator = p.owner_name ? *p.owner_name : p.owner_handle.value_or("");
    g.poster_url = std::move(*poster);
    g.preview_url = std::move(*preview);
    page.pets.push_back(std::move(g));
  }
  return page;
}

Result<GalleryPage> browse_gallery(HttpClient& agent, const GalleryQuery& query) {
  HttpResult reply = agent.get({gallery_list_url(query), std::chrono::seconds(20), kListingLimit});
  if (!reply) return make_error(gallery_http_error(reply.error()));
  // A body that cannot be taken as text is reported with the same sentences as a failed request.
  Result<std::string, HttpFailure> text = body_as_text(std::move(reply).value());
  if (!text) return make_error(gallery_http_error(text.error()));
  return read_gallery_reply(*text);
}

// ---- downloads ----

void clean_download_folder(const fs::path& folder, struct timespec now) {
  // Cleaning is best effort: a folder that is missing or cannot be read ends it quietly, and an
  // entry that cannot be removed does not stop the rest.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path entry = it->path();
    struct stat st;
    // lstat judges a link by its own age, not by that of its target.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    // Strictly more than 3600 s, to the nanosecond; a time in the future stays.
    long long age_s = static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec;
    long long age_ns = now.tv_nsec - st.st_mtim.tv_nsec;
    // Borrows a second: at 5000.2 s, a file from 1400.5 s has -0.3 s on top of 3600, which becomes
    // 3599 s and 700000000 ns, so it stays.
    if (age_ns < 0) age_s -= 1, age_ns += 1000000000LL;
    if (age_s < 3600 || (age_s == 3600 && age_ns == 0)) continue;
    std::error_code ignored;
    // A folder's time moves when an entry is added, renamed or removed in it, so a download's
    // folder counts its hour from the last such change.
    if (S_ISDIR(st.st_mode))
      fs::remove_all(entry, ignored);  // links inside are removed, never followed
    else
      fs::remove(entry, ignored);
  }
}

void clean_download_folder(const fs::path& folder) {
  struct timespec now;
  // File times are wall-clock times, so the monotonic clock would not compare with them.
  clock_gettime(CLOCK_REALTIME, &now);
  clean_download_folder(folder, now);
}

// Windows reserves these device names with any extension and in any case. The part before the
// first dot decides and gets a "_": "con.tar.gz" becomes "con_.tar.gz", "COM1" becomes "COM1_",
// and "console.zip" stays as it is.
std::string safe_download_name(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  std::string lower(stem);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool reserved = lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" ||
                  (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
                   lower[3] <= '9');
  if (!reserved) return std::string(name);
  if (dot == std::string_view::npos) return std::string(stem) + "_";
  return fmt::format("{}_.{}", stem, name.substr(dot + 1));
}

// Writes the bytes under a temporary name and renames at the end, so the final name never shows a
// half-written file. The name must be a bare file name, as an absolute path would replace the
// folder when joined. Failures after the file is opened remove the temporary one.
Result<fs::path> save_download(const fs::path& folder, const std::string& name, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  // One generator for each thread, so parallel downloads need no lock around it.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  int fd = -1;
  fs::path temp;
  for (int tries = 0; fd < 0 && tries < 16; ++tries) {
    // In the target folder itself, because rename cannot move a file across file systems.
    temp = folder / fmt::format(".part-{:016x}", random());
    // O_EXCL makes the open fail on a name already taken, which leads to another try; other errors
    // end the save. The file is readable by its owner only.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return make_error(std::strerror(errno));
  }
  if (fd < 0) return make_error(std::strerror(EEXIST));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept first, as close and unlink can overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return make_error(std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file is not taken as complete
  // before this succeeds.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return make_error(std::strerror(err));
  }
  const fs::path path = folder / name;
  // Replaces an earlier download of the same name in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return make_error(std::strerror(err));
  }
  return path;
}

// The id is checked before anything is touched, as it goes straight into the URL. download_url
// also ends here for pet pages, with a folder of its own below the downloads.
Result<fs::path> download_gallery_pet(HttpClient& agent, std::string_view id, const fs::path& folder) {
  if (!valid_gallery_id(id)) return make_error(fmt::format("That isn't a pet from {}.", gallery_site()));
  clean_download_folder(folder);
  HttpResult reply =
      agent.get({fmt::format("{}/api/pets/{}/download", gallery_base(), id), std::chrono::seconds(120), kDownloadLimit});
  if (!reply) {
    // Handled ahead of the general sentences: a pet taken off the site is no trouble of the
    // site's, and trying again later would not help.
    if (reply.error().kind == HttpFailureKind::Status && reply.error().status == 404)
      return make_error(fmt::format("This pet is no longer on {}.", gallery_site()));
    return make_error(gallery_http_error(reply.error()));
  }
  // A valid id has no dot, so it is the whole part tested for reserved names: "con" is saved as
  // "con_.zarvo-pet.zip".
  return save_download(folder, safe_download_name(fmt::format("{}.zarvo-pet.zip", id)), reply->body);
}

// ---- addresses ----

std::optional<WebAddress> parse_web_address(std::string_view text) {
  // libcurl takes a C string, so a NUL would make it read a shorter address than the one given.
  if (text.size() > 65536 || text.find('\0') != std::string_view::npos) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<WebAddress> out;
  const std::string owned(text);
  // Accepts schemes libcurl does not know, so that download_url can answer them with its https
  // sentence instead of calling them no address. Text without a scheme still fails.
  if (curl_url_set(u, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    // Null from the start, so that curl_free below has a defined argument when a part was not
    // fetched.
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      std::string h = host;
      for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The lowered host is put back before the full URL is taken, so the text and the host agree
      // and pet_page_id can compare plainly.
      if (curl_url_set(u, CURLUPART_HOST, h.c_str(), 0) == CURLUE_OK) {
        char* full = nullptr;
        char* path = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK)
          out = WebAddress{full, scheme, h, path};
        // These strings belong to libcurl; the address above holds copies of them.
        curl_free(full);
        curl_free(path);
      }
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

// The path must be exactly "pets" and a valid id. Empty pieces are skipped, so "/pets//fox/" gives
// "fox", while "/pets/fox/edit" is treated as an ordinary address.
std::optional<std::string> pet_page_id(const WebAddress& address) {
  const std::string& site = gallery_site();
  if (address.host != site && address.host != "www." + site) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view path = address.path;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (pieces.size() != 2 || pieces[0] != "pets" || !valid_gallery_id(pieces[1])) return std::nullopt;
  return std::string(pieces[1]);
}

// Takes the part after the last slash and makes a plain ASCII file name of it. Escapes are not
// decoded, only their percent sign is replaced: "my%20pet.zip" becomes "my_20pet.zip".
std::string url_file_name(const WebAddress& address) {
  std::string_view path = address.path;
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    unsigned char c = static_cast<unsigned char>(last[i]);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      name += static_cast<char>(c);
      ++i;
      continue;
    }
    name += '_';
    // One "_" for the whole character, however many bytes it takes.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // Counts only real continuation bytes, so a character cut short does not swallow the letter
    // after it.
    std::size_t k = 1;
    while (k < len && i + k < last.size() && (static_cast<unsigned char>(last[i + k]) & 0xC0) == 0x80) ++k;
    i += k;
  }
  // Trimming dots and underscores at both ends avoids hidden files and the names "." and "..",
  // which end up as "download".
  auto edge = [](char c) { return c == '.' || c == '_'; };
  std::size_t b = 0, e = name.size();
  while (b < e && edge(name[b])) ++b;
  while (e > b && edge(name[e - 1])) --e;
  name = name.substr(b, e - b);
  if (name.empty()) return "download";
  // A name the file system takes: at most 100 characters, the extension kept.
  constexpr std::size_t kMax = 100;
  // The name is ASCII by now, so a cut cannot split a character. A 130-character name ending in
  // ".zip" keeps its first 96 and the extension; an "extension" over 20 characters is not kept
  // apart.
  if (name.size() > kMax) {
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext.size() > 20) ext.clear();
    name = name.substr(0, kMax - ext.size()) + ext;
  }
  return safe_download_name(name);
}

// Speaks of "that address" instead of the site, since the address can be on any host.
std::string url_download_error(const HttpFailure& failure) {
  log::warn(kGalleryTarget, "import from url: {}", failure.description);
  switch (failure.kind) {
    case HttpFailureKind::Status:
      return fmt::format("That address answered with an error ({}).", failure.status);
    case HttpFailureKind::TooLarge:
      // The size is written out in the sentence, so a change of kDownloadLimit calls for a look
      // here.
      return "That file is larger than 48 MB.";
    case HttpFailureKind::HttpsOnly:
      return "Tumbleden only downloads from https:// addresses.";
    case HttpFailureKind::Other:
      break;
  }
  return "Couldn't download that. Check the address and your internet connection.";
}

// The same text leads to the same folder, so a repeated download replaces the earlier file. The
// hash is over the text as given, not the parsed form, and its first 16 hex digits carry 64 bits.
fs::path download_dir_for_url(const fs::path& downloads, std::string_view text) {
  return downloads / ("url-" + sha256_hex(text).substr(0, 16));
}

// Clears the whole downloads folder of old entries, then checks the address in turn: readable,
// https, a pet's page, and last any other file. Nothing is requested before the first two checks
// pass.
Result<fs::path> download_url(HttpClient& agent, std::string_view text, const fs::path& downloads) {
  clean_download_folder(downloads);
  std::optional<WebAddress> address = parse_web_address(text);
  if (!address) return make_error("That doesn't look like a web address.");
  if (address->scheme != "https") return make_error("Tumbleden only downloads from https:// addresses.");
  const fs::path folder = download_dir_for_url(downloads, text);
  if (std::optional<std::string> id = pet_page_id(*address)) return download_gallery_pet(agent, *id, folder);
  // Requests the parsed text with its lowered host, while the folder name comes from the text as
  // given.
  HttpResult reply = agent.get({address->text, std::chrono::seconds(120), kDownloadLimit});
  if (!reply) return make_error(url_download_error(reply.error()));
  return save_download(folder, url_file_name(*address), reply->body);
}

}  // namespace tumbleden
