// The pet website's listing and downloads, and downloads from pasted addresses, against a local TLS
// server: what is asked, what is kept, what the user reads, and what lands on disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/test_hooks.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "trash/gallery.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Route;
using testing::TestServer;

const std::string& site() { return gallery_site(); }

std::string upper(std::string text) {
  // The cast to unsigned char is needed because a plain char may be negative for bytes above 0x7F,
  // and toupper is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Members are built in the order they are declared, so server must stand before agent: the client
// takes its trust anchor and its host map from server.client_config(). They go in reverse order,
// so the fixture lets go of the client before the server stops, and the temporary home goes last.
// Each test gets a fresh set, which is why request counts start from zero.
class Gallery : public ::testing::Test {
 protected:
  Gallery() : server(site()), agent(make_http_client(server.client_config())) {}
  Route json_reply(const Json& v) {
    Route r;
    r.body = v.dump();
    return r;
  }
  // Both picture addresses are paths without a host, so a listing made of these also shows that
  // the site's own address is put in front of them. Tests change single fields of this entry to
  // get the case they need.
  Json pet(std::string id) {
    return Json{{"id", id}, {"posterUrl", "/media/" + id + ".png"}, {"previewUrl", "/media/" + id + "-walk.png"}};
  }
  // The counts are fixed and do not follow the number of pets passed in. A test can therefore tell
  // totals copied from the reply from totals worked out from the list.
  Json page_of(Json pets) { return Json{{"pets", std::move(pets)}, {"page", 1}, {"total", 100}, {"totalPages", 3}}; }
  Result<GalleryPage> browse(GalleryQuery q = {}) { return browse_gallery(*agent, q); }

  testing::TempHome home;
  TestServer server;
  std::shared_ptr<HttpClient> agent;
};

TEST(GalleryRules, IdsAndSiteAddresses) {
  // An id is 1 to 100 characters, with lower-case letters, digits, '-' and '_' among those
  // accepted. Capitals, dots, slashes and bytes outside ASCII are refused. The pair of 100 and 101
  // letters pins the limit from both sides.
  for (auto [id, ok] : std::vector<std::pair<std::string, bool>>{
           {"fox", true}, {"a-b_9", true}, {std::string(100, 'a'), true}, {std::string(101, 'a'), false},
           {"", false}, {"Fox", false}, {"f\xc3\xbcx", false}, {"a/b", false}, {"a.b", false}})
    EXPECT_EQ(valid_gallery_id(id), ok) << id;
  const std::string base = "https://" + site();
  for (auto [url, want] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"/media/a1", base + "/media/a1"},
           {base + "/x.png", base + "/x.png"},
           {"//evil/x", std::nullopt},
           {"", std::nullopt},
           {base, std::nullopt},
           {"https://" + site() + "@evil/", std::nullopt},
           {"https://" + site() + ".evil/x", std::nullopt},
           {"http://" + site() + "/x", std::nullopt},
           {"HTTPS://" + site() + "/x", std::nullopt}})
    EXPECT_EQ(resolve_site_url(url), want) << url;
}

TEST(GalleryRules, ListingAddress) {
  const std::string api = "https://" + site() + "/api/pets?";
  struct Case {
    GalleryQuery q;
    std::string want;
  };
  // Values that mean the default are left out of the query: an empty or blank search, the New sort
  // and the All kind. Page 0 is asked as page 1. Trimming also covers the wide space U+3000 and
  // the no-break space U+00A0, so the third search becomes "red fox" before it is percent-encoded.
  // In the last case 99 letters, a space and one accented letter make 101 scalar values; the cut
  // to 100 drops the accented letter and leaves the space as %20.
  for (const Case& c : std::vector<Case>{
           {{"", GallerySort::New, GalleryKind::All, 0}, "page=1&pageSize=36"},
           {{"   \t ", GallerySort::New, GalleryKind::All, 2}, "page=2&pageSize=36"},
           {{"\xe3\x80\x80 red fox\xc2\xa0", GallerySort::Views, GalleryKind::Creature, 1},
            "page=1&pageSize=36&q=red%20fox&sort=views&kind=creature"},
           {{"a&b=c", GallerySort::Popular, GalleryKind::Object, 4}, "page=4&pageSize=36&q=a%26b%3Dc&sort=popular&kind=object"},
           {{std::string(150, 'z'), GallerySort::New, GalleryKind::All, 1}, "page=1&pageSize=36&q=" + std::string(100, 'z')},
           // 100 scalar values, not bytes; the cut text is not trimmed again.
           {{std::string(99, 'z') + " \xc3\xa9", GallerySort::New, GalleryKind::All, 1},
            "page=1&pageSize=36&q=" + std::string(99, 'z') + "%20"}})
    EXPECT_EQ(gallery_list_url(c.q), api + c.want) << c.q.search;
}

TEST(GalleryRules, QueryArgument) {
  Result<GalleryQuery> q = read_arg(Json::parse(R"({"search":"x","sort":"views","kind":"person","page":3})"),
                                    ArgTag<GalleryQuery>{});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->sort, GallerySort::Views);
  EXPECT_EQ(q->kind, GalleryKind::Person);
  EXPECT_EQ(q->page, 3u);
  // In order: page missing, a sort that does not exist, a negative page and a fractional page.
  // Each fails the whole argument; no field falls back to a default.
  for (const char* bad : {R"({"search":"x","sort":"new","kind":"all"})", R"({"search":"x","sort":"old","kind":"all","page":1})",
                          R"({"search":"x","sort":"new","kind":"all","page":-1})",
                          R"({"search":"x","sort":"new","kind":"all","page":1.5})"})
    EXPECT_FALSE(read_arg(Json::parse(bad), ArgTag<GalleryQuery>{})) << bad;
}

TEST_F(Gallery, ListingAsksOnceAndKeepsOnlyWhatMayBeShown) {
  Json listed = Json::array();
  listed.push_back(pet("plain"));
  Json named = pet("named");
  // The display name keeps its outer spaces, since blankness is tested on trimmed text but the
  // original is shown. An ownerName that is present but empty still wins over the handle, so the
  // creator comes out empty and not as "h".
  named.update(Json{{"displayName", " Named "}, {"description", "d"}, {"ownerName", ""}, {"ownerHandle", "h"}});
  listed.push_back(named);
  Json blank = pet("blank");
  // A display name of white space alone falls back to the id, and without an ownerName the handle
  // becomes the creator. The tag is compared by case: "NSFW" stays listed here, while "nsfw"
  // further down takes its pet out.
  blank.update(Json{{"displayName", " \t"}, {"ownerHandle", "handle"}, {"tags", {"NSFW"}}, {"ownerShadowbanned", false}});
  listed.push_back(blank);
  Json full = pet("full");
  full["posterUrl"] = "https://" + site() + "/p.png";
  listed.push_back(full);
  listed.push_back(pet(std::string(100, 'k')));
  // Entries added through this lambda go into the same reply as the others; the name only marks
  // the ones the expected page must not hold. They are well formed, so they have to be dropped one
  // by one without failing the page.
  auto left_out = [&](Json p) { listed.push_back(std::move(p)); };
  left_out(pet("Upper"));
  left_out(pet(std::string(101, 'k')));
  Json nsfw = pet("nsfw");
  nsfw["tags"] = {"cute", "nsfw"};
  left_out(nsfw);
  Json banned = pet("banned");
  banned["ownerShadowbanned"] = true;
  left_out(banned);
  Json no_poster = pet("noposter");
  no_poster.erase("posterUrl");
  left_out(no_poster);
  // The poster of each of these pets is fine and only the preview points elsewhere, so one bad
  // picture address is enough to drop an entry.
  for (std::string bad : std::vector<std::string>{"https://" + site() + "@evil/", "https://" + site() + ".evil/x", "//evil/x",
                          "http://" + site() + "/x"}) {
    Json p = pet("elsewhere");
    p["previewUrl"] = bad;
    left_out(p);
  }
  server.route("/api/pets", json_reply(page_of(listed)));

  Result<GalleryPage> page = browse({"  fox ", GallerySort::Popular, GalleryKind::Animal, 0});
  ASSERT_TRUE(page) << page.error();
  // Comparing the full list of requests proves more than the address: the listing costs one
  // request, and no poster or preview is fetched along with it.
  EXPECT_EQ(server.requests(),
            std::vector<std::string>{"GET /api/pets?page=1&pageSize=36&q=fox&sort=popular&kind=animal HTTP/1.1"});
  EXPECT_EQ(server.last_user_agent(), app_user_agent());
  const std::string base = "https://" + site();
  // Doubled braces are literal ones for fmt; {0} is the site's address and {1} the id of 100
  // letters, the longest one allowed. The total stays 100 although five pets are left, because the
  // reply's counts are passed on and not reduced by what was dropped.
  EXPECT_EQ(write_gallery_page(*page), Json::parse(fmt::format(R"({{"pets":[
      {{"id":"plain","displayName":"plain","description":"","creator":"","posterUrl":"{0}/media/plain.png","previewUrl":"{0}/media/plain-walk.png"}},
      {{"id":"named","displayName":" Named ","description":"d","creator":"","posterUrl":"{0}/media/named.png","previewUrl":"{0}/media/named-walk.png"}},
      {{"id":"blank","displayName":"blank","description":"","creator":"handle","posterUrl":"{0}/media/blank.png","previewUrl":"{0}/media/blank-walk.png"}},
      {{"id":"full","displayName":"full","description":"","creator":"","posterUrl":"{0}/p.png","previewUrl":"{0}/media/full-walk.png"}},
      {{"id":"{1}","displayName":"{1}","description":"","creator":"","posterUrl":"{0}/media/{1}.png","previewUrl":"{0}/media/{1}-walk.png"}}],
      "page":1,"totalPages":3,"total":100}})",
                                                            base, std::string(100, 'k'))));
}

TEST_F(Gallery, RepliesThatDoNotReadFailWhole) {
  const std::string unreadable = site() + " sent something Tumbleden can't read (";
  const std::string ok_pet = pet("ok").dump();
  // One wrong value fails the page, even behind a good pet as in the third body. Several entries
  // here have no poster and would be left out if they could be read, so the failure also shows
  // that types are checked before entries are dropped. A null is not the same as an absent field:
  // absent tags are fine, null tags are not. The last body nests 10000 arrays and must come back
  // as an ordinary error, not exhaust the stack.
  for (std::string body : std::vector<std::string>{
           R"({"pets":[],"page":1,"page":2,"total":0,"totalPages":0})",
           R"({"pets":[{"id":"a","tags":null}],"page":1,"total":1,"totalPages":1})",
           R"({"pets":[)" + ok_pet + R"(,{"id":5}],"page":1,"total":1,"totalPages":1})",
           R"({"pets":[{"id":"a","ownerShadowbanned":null}],"page":1,"total":1,"totalPages":1})",
           R"({"pets":[{"id":"a","displayName":7}],"page":1,"total":1,"totalPages":1})",
           R"({"pets":[],"page":-1,"total":0,"totalPages":0})",
           R"({"pets":[],"page":1,"total":0})",
           R"({"pets":[],"page":1,"total":0,"totalPages":0} x)",
           std::string(10000, '[') + std::string(10000, ']'),
       }) {
    server.route("/api/pets", Route{200, {}, body});
    Result<GalleryPage> page = browse();
    ASSERT_FALSE(page) << body.substr(0, 80);
    // The message is checked in three pieces, its start, a position containing "line " and its
    // end, so the parser's own wording in between may change without breaking the test.
    EXPECT_TRUE(page.error().starts_with(unreadable)) << page.error();
    EXPECT_NE(page.error().find("line "), std::string::npos) << page.error();
    EXPECT_TRUE(page.error().ends_with(").")) << page.error();
  }
}

TEST_F(Gallery, FailedListingsReadAsTheSitesMessages) {
  testing::LogCapture log;
  const std::string unreachable = fmt::format("Couldn't reach {}. Check your internet connection.", site());
  struct Case {
    Route route;
    std::string message;
  };
  Route big;
  // One more than the limit is the smallest size that has to be refused.
  big.filler = kListingLimit + 1;
  Route not_text;
  // The byte 0xFF can't occur in UTF-8. Such a body is reported like a lost connection and not
  // with the "can't read" message, which is kept for text that fails as JSON.
  not_text.body = "{\"pets\":[],\"x\":\"\xff\"}";
  Route dropped;
  dropped.drop = true;
  for (const Case& c : std::vector<Case>{
           {Route{429}, site() + " is busy. Try again in a minute."},
           {Route{500}, site() + " had a problem (500). Try again later."},
           {big, "That download is too big to be a pet."},
           {not_text, unreachable},
           {dropped, unreachable},
       }) {
    server.route("/api/pets", c.route);
    // The capture outlives the loop, so it is emptied before each request; otherwise the check for
    // exactly one line would count the warnings of earlier cases.
    log.clear();
    Result<GalleryPage> page = browse();
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), c.message);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("WARN " + site() + ": ")) << log.lines()[0];
  }
}

TEST_F(Gallery, ASecondListingReusesTheConnection) {
  server.route("/api/pets", json_reply(page_of(Json::array())));
  ASSERT_TRUE(browse());
  ASSERT_TRUE(browse());
  EXPECT_EQ(server.requests().size(), 2u);
  // Two requests over one connection mean that the client keeps the connection open between calls.
  // This also needs the first answer to be read to its end, or the connection could not be used
  // again.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Gallery, RedirectsAreCountedAndStayOnHttps) {
  const std::string base = "https://" + site();
  // The routes /hop/0 to /hop/10 each point to the next number and /hop/11 answers. Starting at
  // /hop/1 takes 10 redirects and arrives; starting at /hop/0 takes 11 and fails. The limit is
  // therefore exactly ten.
  for (int i = 0; i < 11; ++i) {
    Route hop{302};
    hop.location = fmt::format("{}/hop/{}", base, i + 1);
    server.route(fmt::format("/hop/{}", i), hop);
  }
  server.route("/hop/11", Route{200, {}, "arrived"});
  HttpResult ten = agent->get({base + "/hop/1", std::chrono::seconds(20), 100});
  ASSERT_TRUE(ten) << ten.error().description;
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->url, base + "/hop/11");
  HttpResult eleven = agent->get({base + "/hop/0", std::chrono::seconds(20), 100});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, HttpFailureKind::Other);

  // This second server speaks plain HTTP and is really listening, so its connection count can show
  // that the client refused the address before it connected, both after a redirect and when asked
  // directly.
  TestServer plain(site(), false);
  Route to_http{301};
  to_http.location = fmt::format("http://127.0.0.1:{}/pet.zip", plain.port());
  server.route("/away", to_http);
  HttpResult away = agent->get({base + "/away", std::chrono::seconds(20), 100});
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().kind, HttpFailureKind::HttpsOnly);
  EXPECT_EQ(plain.connections(), 0) << "the plain server saw a request";
  HttpResult direct = agent->get({fmt::format("http://127.0.0.1:{}/x", plain.port()), std::chrono::seconds(20), 100});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, HttpFailureKind::HttpsOnly);
  EXPECT_EQ(plain.connections(), 0);
}

TEST_F(Gallery, TlsIsAlwaysChecked) {
  server.route("/x", Route{200, {}, "secret"});
  // A name the certificate does not hold, mapped to the same server.
  HttpClientConfig wrong_host = server.client_config();
  // The extra mapping leads the foreign name to the same running server, so the connection itself
  // succeeds and the mismatch between name and certificate is the one thing left to refuse it.
  wrong_host.connect_to.push_back(fmt::format("other.example:443:127.0.0.1:{}", server.port()));
  HttpResult named = make_http_client(wrong_host)->get({"https://other.example/x", std::chrono::seconds(20), 100});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, HttpFailureKind::Other);
  // A certificate from a CA the client does not trust.
  TestServer stranger(site());
  HttpClientConfig unknown = server.client_config();
  unknown.ca_file = stranger.ca_file();
  HttpResult untrusted = make_http_client(unknown)->get({"https://" + site() + "/x", std::chrono::seconds(20), 100});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, HttpFailureKind::Other);
  EXPECT_TRUE(server.requests().empty()) << "a request went over an unchecked connection";
  // A host that the test map does not name is refused before any lookup.
  HttpResult outside = agent->get({"https://example.org/x", std::chrono::seconds(20), 100});
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().description.find("not mapped"), std::string::npos);
}

TEST_F(Gallery, AStalledAnswerTimesOut) {
  // The route promises a length of 10 and then stalls, so the client is left waiting for an answer
  // that does not end. The 300 ms limit keeps the test short.
  Route stall;
  stall.stall = true;
  stall.length = 10;
  server.route("/slow", stall);
  HttpResult r = agent->get({"https://" + site() + "/slow", std::chrono::milliseconds(300), 100});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpFailureKind::Other);
}

#ifdef TUMBLEDEN_TEST_HOOKS
TEST(GalleryAgent, TestHooksNameTheTrustAnchorAndTheHostMap) {
  ::setenv("TUMBLEDEN_TEST_CA", "/tmp/ca.pem", 1);
  ::setenv("TUMBLEDEN_TEST_CONNECT_TO", "a.example:443:127.0.0.1:1,,b.example:443:127.0.0.1:2", 1);
  // The variables are read at this call and the result keeps its own copy, so they can be cleared
  // before the checks. The empty piece between the two commas is skipped and does not become a
  // mapping. The last check calls again with both unset and finds no CA file.
  HttpClientConfig c = app_http_config();
  ::unsetenv("TUMBLEDEN_TEST_CA");
  ::unsetenv("TUMBLEDEN_TEST_CONNECT_TO");
  EXPECT_EQ(c.ca_file, "/tmp/ca.pem");
  EXPECT_EQ(c.connect_to, (std::vector<std::string>{"a.example:443:127.0.0.1:1", "b.example:443:127.0.0.1:2"}));
  EXPECT_EQ(c.user_agent, app_user_agent());
  EXPECT_FALSE(app_http_config().ca_file);
}
#endif

// ---- downloads ----

TEST(DownloadNames, DeviceNamesAndAddressNames) {
  // The underscore goes behind the part before the first dot, so "com9.tar.gz" becomes
  // "com9_.tar.gz". Capitals count as the same device, but only a single digit after "com" makes
  // one: "com10" and "comx" stay as they are.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"con.zarvo-pet.zip", "con_.zarvo-pet.zip"}, {"CON", "CON_"}, {"lpt1.gif", "lpt1_.gif"},
           {"com9.tar.gz", "com9_.tar.gz"}, {"com10.gif", "com10.gif"}, {"comx.gif", "comx.gif"},
           {"aux", "aux_"}, {"nul.", "nul_."}, {"fox.gif", "fox.gif"}})
    EXPECT_EQ(safe_download_name(in), out) << in;
  const std::string long_name = std::string(300, 'a') + ".gif";
  // The name is the last path segment without query or fragment, or "download" if that is empty. A
  // '%' turns into '_' and is not decoded: "%E2%9C%93.png" becomes "_E2_9C_93.png", and then dots
  // and underscores are stripped from both ends. Over-long names lose letters from the stem and
  // keep the extension, here 96 + 4 = 100 characters. Device names get their underscore here as
  // well.
  for (auto [url, name] : std::vector<std::pair<std::string, std::string>>{
           {"https://x.example/pets/", "download"},
           {"https://x.example", "download"},
           {"https://x.example/._cat.gif_.", "cat.gif"},
           {"https://x.example/a/cat%20two.gif?x=1#f", "cat_20two.gif"},
           {"https://x.example/con.gif", "con_.gif"},
           {"https://x.example/%E2%9C%93.png", "E2_9C_93.png"},
           {"https://x.example/a/../b/./c.png", "c.png"},
           {"https://x.example/" + long_name, std::string(96, 'a') + ".gif"}}) {
    std::optional<WebAddress> a = parse_web_address(url);
    ASSERT_TRUE(a) << url;
    EXPECT_EQ(url_file_name(*a), name) << url;
  }
}

TEST(DownloadNames, PetPagesOfTheSite) {
  const std::string s = site();
  for (auto [url, id] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"https://" + s + "/pets/fox", "fox"},
           {"https://www." + s + "/pets/fox", "fox"},
           {"https://" + s + "/pets/fox/", "fox"},
           {"https://" + s + "//pets//fox", "fox"},
           {"https://" + s + "/pets/fox?ref=x#top", "fox"},
           {"HTTPS://" + upper(s) + "/pets/fox", "fox"},
           {"https://" + s + ":8443/pets/fox", "fox"},
           {"https://" + s + "/pets/x/extra", std::nullopt},
           {"https://" + s + "/pets", std::nullopt},
           {"https://" + s + "/pets/Fox", std::nullopt},
           {"https://" + s + "/pets/" + std::string(101, 'a'), std::nullopt},
           {"https://" + s + ".evil/pets/fox", std::nullopt}}) {
    std::optional<WebAddress> a = parse_web_address(url);
    ASSERT_TRUE(a) << url;
    EXPECT_EQ(pet_page_id(*a), id) << url;
  }
}

TEST_F(Gallery, GalleryPackagesLandInTheFolder) {
  testing::LogCapture log;
  const fs::path folder = home.cache_dir() / "gallery";
  // "con" is a valid gallery id and a device name as well, so this one download covers both the
  // request, which uses the id unchanged, and the file name, which gets the underscore.
  server.route("/api/pets/con/download", Route{200, {}, "PK-package"});
  Result<fs::path> saved = download_gallery_pet(*agent, "con", folder);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder / "con_.zarvo-pet.zip");
  EXPECT_EQ(testing::read_file(*saved), "PK-package");
  struct stat st;
  ASSERT_EQ(::stat(saved->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Refused ids ask nothing and clean nothing.
  testing::write_file(folder / "old", "x");
  // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time two
  // hours back. That is past the one hour that clean-up allows, so the file survives only as long
  // as no clean-up runs.
  struct timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "old").c_str(), old, 0), 0);
  for (std::string id : {std::string("Fox"), std::string(101, 'a')}) {
    Result<fs::path> refused = download_gallery_pet(*agent, id, folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("That isn't a pet from {}.", site()));
  }
  EXPECT_TRUE(fs::exists(folder / "old"));
  // The one request is the download of "con" above; the id is checked before the network or the
  // folder is touched.
  EXPECT_EQ(server.requests().size(), 1u);

  // A 404 is answered without a log line, after the folder was cleaned.
  Result<fs::path> gone = download_gallery_pet(*agent, "gone", folder);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), fmt::format("This pet is no longer on {}.", site()));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(fs::exists(folder / "old"));
}

TEST_F(Gallery, OversizedPackagesWriteNothing) {
  const fs::path folder = home.cache_dir() / "gallery";
  // Three ways a body can go wrong. The chunked one announces no length, so the limit has to be
  // applied while bytes arrive. The second is refused for its announced length although little is
  // sent. The third promises 1000 bytes and sends 9, which must count as a broken connection and
  // not as a finished file.
  Route chunked;
  chunked.chunked = true;
  chunked.filler = kDownloadLimit + 1;
  Route announced;
  announced.length = kDownloadLimit + 1;
  announced.body = "small";
  Route short_body;
  short_body.length = 1000;
  short_body.body = "cut short";
  struct Case {
    Route route;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {chunked, "That download is too big to be a pet."},
           {announced, "That download is too big to be a pet."},
           {short_body, fmt::format("Couldn't reach {}. Check your internet connection.", site())}}) {
    server.route("/api/pets/big/download", c.route);
    Result<fs::path> saved = download_gallery_pet(*agent, "big", folder);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.message);
    // Not even the folder may exist, so it has to be created after the whole body has arrived and
    // passed the limit.
    EXPECT_FALSE(fs::exists(folder)) << "a file was written";
  }
}

TEST(DownloadFolder, CleanUpGoesByTheHour) {
  testing::TempHome home;
  const fs::path folder = home.root() / "gallery";
  // Clean-up takes the time as an argument, so a fixed moment can be used and ages can be set to
  // the nanosecond without waiting.
  const struct timespec now = {2000000000, 500};
  // By default a file gets the same nanoseconds as now, which makes its age a whole number of
  // seconds. AT_SYMLINK_NOFOLLOW stamps a link itself; without it the link's target would be aged
  // instead. The return type has to be void because ASSERT_EQ returns from the lambda when it
  // fails.
  auto aged = [&](const fs::path& p, long long seconds, long ns = 500) {
    struct timespec t[2] = {{0, UTIME_OMIT}, {now.tv_sec - seconds, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  clean_download_folder(folder, now);  // missing: nothing to do
  testing::write_file(folder / "new.zip", "a");
  testing::write_file(folder / "old.zip", "b");
  testing::write_file(folder / "hour.zip", "c");
  testing::write_file(folder / "future.zip", "d");
  testing::write_file(folder / "url-1" / "cat.gif", "e");
  testing::write_file(home.root() / "target.zip", "kept");
  fs::create_symlink(home.root() / "target.zip", folder / "link.zip");
  aged(folder / "new.zip", 3599);
  aged(folder / "old.zip", 3601);
  aged(folder / "hour.zip", 3600);
  aged(folder / "future.zip", -100);
  // A folder goes by its own modification time and is removed with its contents. The time is set
  // after cat.gif was written, because adding a file changes the folder's time.
  aged(folder / "url-1", 7200);
  aged(folder / "link.zip", 7200);
  clean_download_folder(folder, now);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // Exactly 3600 seconds is still kept and 3601 is not, and a file dated in the future stays. The
  // old link is gone, while the file it pointed to must be untouched.
  EXPECT_EQ(left, (std::vector<std::string>{"future.zip", "hour.zip", "new.zip"}));
  EXPECT_EQ(testing::read_file(home.root() / "target.zip"), "kept");
  aged(folder / "hour.zip", 3600, 499);  // one nanosecond past the hour
  clean_download_folder(folder, now);
  EXPECT_FALSE(fs::exists(folder / "hour.zip"));
}

TEST(DownloadFolder, TwoDownloadsOfOneNameNeverShareAFile) {
  testing::TempHome home;
  const fs::path folder = home.root() / "gallery";
  // Each text is 1 MiB of a single letter, large enough for two writers to overlap, and any
  // mixture of them differs from both.
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(save_download(folder, "fox.zarvo-pet.zip", a));
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(save_download(folder, "fox.zarvo-pet.zip", b));
  other.join();
  const std::string kept = testing::read_file(folder / "fox.zarvo-pet.zip");
  EXPECT_TRUE(kept == a || kept == b) << "the file mixes two downloads";
  // Counting the entries catches leftovers under any name: after 40 saves only the finished file
  // may remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temporary file was left";
}

TEST_F(Gallery, AddressesGetTheirOwnFolder) {
  testing::LogCapture log;
  const fs::path downloads = home.cache_dir() / "downloads";
  server.route("/api/pets/fox/download", Route{200, {}, "fox package"});
  const std::string page = "https://www." + site() + "/pets/fox/?from=share";
  Result<fs::path> saved = download_url(*agent, page, downloads);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, download_dir_for_url(downloads, page) / "fox.zarvo-pet.zip");
  // The folder name is "url-" and the first 16 hex digits of the SHA-256 of the address as it was
  // typed. The same pet reached through another spelling of its address therefore gets another
  // folder.
  EXPECT_EQ(saved->parent_path().filename().string(), "url-" + sha256_hex(page).substr(0, 16));
  EXPECT_EQ(server.requests().back(), "GET /api/pets/fox/download HTTP/1.1");

  // A third segment means that this is not a pet page, so the address is fetched as it stands and
  // the file is named after its last segment.
  server.route("/pets/x/extra", Route{200, {}, "<html>"});
  Result<fs::path> direct = download_url(*agent, "https://" + site() + "/pets/x/extra", downloads);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->filename(), "extra");
  EXPECT_EQ(server.requests().back(), "GET /pets/x/extra HTTP/1.1");

  Route to_http{302};
  to_http.location = "http://" + site() + "/cat.gif";
  server.route("/moved.gif", to_http);
  Route big;
  big.chunked = true;
  big.filler = kDownloadLimit + 1;
  server.route("/big.gif", big);
  const std::string s = "https://" + site();
  const std::string https_only = "Tumbleden only downloads from https:// addresses.";
  const std::string not_address = "That doesn't look like a web address.";
  const std::string cannot = "Couldn't download that. Check the address and your internet connection.";
  // The messages show how far each address got. Text that can't be read as an address, holds a
  // line break or is a megabyte long fails first; then any scheme but https is refused, also when
  // a redirect leads there. Addresses that pass both but can't be fetched get the general message,
  // among them one with a user name and password.
  for (auto [url, message] : std::vector<std::pair<std::string, std::string>>{
           {s + "/missing.gif", "That address answered with an error (404)."},
           {s + "/big.gif", "That file is larger than 48 MB."},
           {s + "/moved.gif", https_only},
           {"http://" + site() + "/cat.gif", https_only},
           {"ftp://" + site() + "/cat.gif", https_only},
           {"cat.gif", not_address},
           {"", not_address},
           {"https://" + site() + "/ca\nt.gif", not_address},
           {"https://" + std::string(1 << 20, 'a') + ".example/", not_address},
           {"https://user:pw@evil.example/cat.gif", cannot},
           {"https://[::2]/cat.gif", cannot},
           {"https://b\xc3\xbc\x63her.example/cat.gif", cannot}}) {
    Result<fs::path> r = download_url(*agent, url, downloads);
    ASSERT_FALSE(r) << url.substr(0, 60);
    EXPECT_EQ(r.error(), message) << url.substr(0, 60);
    EXPECT_FALSE(fs::exists(download_dir_for_url(downloads, url))) << url.substr(0, 60);
  }
  // The plain http address, the redirect target and the address with the line break, should the
  // break be dropped, would each ask for "cat.gif". Its absence shows that none of them was
  // requested.
  for (const std::string& line : server.requests()) EXPECT_EQ(line.find("cat.gif"), std::string::npos) << line;
}

}  // namespace
}  // namespace tumbleden
