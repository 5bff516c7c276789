// Pets from the web end to end: the program's own start-up and manager page, in a network of its own
// that holds loopback alone, with the HTTPS test hooks pointing the pet website at a local TLS
// server. The listing, an install, a hostile package and addresses pasted by the user, as the page
// calls them.
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"
#include "base/test_hooks.hpp"
#include "gui/gui_support.hpp"
#include "gui/own_network.hpp"
#include "gui/pet_pages.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "support/zip_writer.hpp"
#include "trash/gallery.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Route;
using testing::TempHome;
using testing::TestServer;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
  return out;
}

// Every path below the folder whose name holds the text.
std::vector<std::string> paths_naming(const fs::path& root, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().find(text) != std::string::npos) out.push_back(e.path());
  return out;
}

std::string package(const std::string& id, const std::string& folder = "") {
  static const std::string sheet = testing::png(testing::zarvo_sheet(2));
  const std::string manifest = Json{{"id", id}, {"displayName", id}, {"spritesheetPath", "spritesheet.png"}}.dump();
  return testing::zip_bytes({{folder + "pet.json", manifest}, {folder + "spritesheet.png", sheet, 0}});
}

Json listed(const std::string& id) {
  return Json{{"id", id}, {"posterUrl", "/media/" + id + ".png"}, {"previewUrl", "/media/" + id + "-walk.png"}};
}

Json answer_of(const std::string& reply) {
  EXPECT_TRUE(reply.starts_with("ok ")) << reply;
  return reply.starts_with("ok ") ? Json::parse(reply.substr(3)) : Json();
}

TEST(WebPetsProgram, ListsInstallsAndImportsFromTheSiteOnLoopbackAlone) {
#ifndef TUMBLEDEN_TEST_HOOKS
  GTEST_SKIP() << "built without TUMBLEDEN_TEST_HOOKS: the program cannot be pointed at the local server";
#endif
  // Nothing but loopback to reach: a request meant for anywhere else fails instead of leaving.
  if (!testing::in_own_network()) return;

  TempHome home;
  testing::write_file(home.config_dir() / "settings.json", "{}");  // not a first run: no starters
  TestServer server(gallery_site());
  TestServer plain(gallery_site(), false);
  std::string connect_to;
  for (const std::string& entry : server.client_config().connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
  ::setenv("TUMBLEDEN_TEST_CA", server.ca_file().c_str(), 1);
  ::setenv("TUMBLEDEN_TEST_CONNECT_TO", connect_to.c_str(), 1);

  // The listing keeps only pets that may be shown, with their pictures on the site.
  Json shown_out = Json::array({listed("fox"), listed("Upper"), listed("owl")});
  Json nsfw = listed("nsfw");
  nsfw["tags"] = {"cute", "nsfw"};
  Json banned = listed("banned");
  banned["ownerShadowbanned"] = true;
  Json elsewhere = listed("elsewhere");
  elsewhere["previewUrl"] = "https://" + gallery_site() + "@evil/";
  for (Json p : {nsfw, banned, elsewhere}) shown_out.push_back(p);
  server.route("/api/pets", Route{200, {}, Json{{"pets", shown_out}, {"page", 1}, {"total", 6}, {"totalPages", 1}}.dump()});
  server.route("/api/pets/ada/download", Route{200, {}, package("ada")});
  server.route("/api/pets/slip/download", Route{200, {}, package("slip", "../../evil/")});
  server.route("/api/pets/bo/download", Route{200, {}, package("bo")});
  Route to_http{301};
  to_http.location = fmt::format("http://127.0.0.1:{}/bo.zarvo-pet.zip", plain.port());
  server.route("/away.zarvo-pet.zip", to_http);

  const fs::path pets = home.data_dir() / "pets";
  const std::string site = "https://" + gallery_site();
  const Json https_only = "Tumbleden only downloads from https:// addresses.";
  auto context = std::make_shared<const AppContext>(generated_context());
  ASSERT_EQ(
      testing::run_driven(
          shell_options(context),
          [&](shell::App& app) {
            std::shared_ptr<shell::Window> w;
            ASSERT_TRUE(
                testing::spin_until([&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
            auto call = [&](const std::string& command, const Json& args) {
              return testing::call_from_page(*w, command, args);
            };

            Json page = answer_of(call("gallery_browse",
                                       {{"query", {{"search", "  fox "}, {"sort", "popular"}, {"kind", "animal"}, {"page", 1}}}}));
            EXPECT_EQ(server.requests(),
                      std::vector<std::string>{"GET /api/pets?page=1&pageSize=36&q=fox&sort=popular&kind=animal HTTP/1.1"});
            // The page's bridge gives the members in its own order.
            EXPECT_EQ(nlohmann::json(page), nlohmann::json::parse(fmt::format(R"({{"pets":[
                {{"id":"fox","displayName":"fox","description":"","creator":"","posterUrl":"{0}/media/fox.png","previewUrl":"{0}/media/fox-walk.png"}},
                {{"id":"owl","displayName":"owl","description":"","creator":"","posterUrl":"{0}/media/owl.png","previewUrl":"{0}/media/owl-walk.png"}}],
                "page":1,"totalPages":1,"total":6}})",
                                                                              site)));

            // An install lands in the library, and its package leaves the gallery folder.
            Json installed = answer_of(call("gallery_install", {{"id", "ada"}}));
            EXPECT_EQ(installed["imported"].size(), 1u) << installed.dump();
            EXPECT_TRUE(installed["errors"].empty()) << installed.dump();
            EXPECT_EQ(names_in(pets), std::set<std::string>{"ada"});
            EXPECT_EQ(names_in(home.cache_dir() / "gallery"), std::set<std::string>{});

            // A package that climbs out of its folder is an error of the report; nothing lands outside.
            Json slipped = answer_of(call("gallery_install", {{"id", "slip"}}));
            EXPECT_TRUE(slipped["imported"].empty()) << slipped.dump();
            EXPECT_EQ(slipped["errors"].size(), 1u) << slipped.dump();
            EXPECT_EQ(paths_naming(home.root(), "evil"), std::vector<std::string>{});
            EXPECT_EQ(names_in(pets), std::set<std::string>{"ada"});

            // A pet page of the site installs through the site's download into the address folder;
            // a second import meets the pet already there, so the folder stays for the conflict.
            const std::string page_url = site + "/pets/bo";
            const fs::path folder = home.cache_dir() / "downloads" / ("url-" + sha256_hex(page_url).substr(0, 16));
            Json first = answer_of(call("import_url", {{"url", page_url}}));
            EXPECT_EQ(first["imported"].size(), 1u) << first.dump();
            EXPECT_FALSE(fs::exists(folder)) << "a clean import leaves no address folder";
            Json again = answer_of(call("import_url", {{"url", page_url}}));
            EXPECT_EQ(again["conflicts"].size(), 1u) << again.dump();
            EXPECT_EQ(names_in(folder), std::set<std::string>{"bo.zarvo-pet.zip"});
            EXPECT_EQ(server.requests().back(), "GET /api/pets/bo/download HTTP/1.1");

            // Plain http, asked for or reached by a redirect, is refused before anything is fetched.
            const std::size_t asked = server.requests().size();
            EXPECT_EQ(call("import_url", {{"url", "http://" + gallery_site() + "/pets/bo"}}), "err " + https_only.dump());
            EXPECT_EQ(server.requests().size(), asked);
            EXPECT_EQ(call("import_url", {{"url", site + "/away.zarvo-pet.zip"}}), "err " + https_only.dump());
            EXPECT_EQ(server.requests().size(), asked + 1);
            EXPECT_EQ(plain.connections(), 0) << "the plain server saw a request";
            EXPECT_EQ(names_in(pets), (std::set<std::string>{"ada", "bo"}));
          }),
      0);
}

}  // namespace
}  // namespace tumbleden
