// The pet website's commands as the manager page calls them, against a local TLS server: the
// listing, installing a pet and importing from an address, down to the library and the cache.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/encoding.hpp"
#include "base/persist.hpp"
#include "base/version.hpp"
#include "support/fake_app.hpp"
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

// Builds a package with a manifest and its sheet, using the id as the display name too. The sheet
// is drawn once and shared by later calls.
std::string pet_zip(const std::string& id) {
  static const std::string sheet = testing::png(testing::zarvo_sheet(2));
  const std::string manifest = Json{{"id", id}, {"displayName", id}, {"spritesheetPath", "spritesheet.png"}}.dump();
  return testing::zip_bytes({{"pet.json", manifest}, {"spritesheet.png", sheet, 0}});
}

// Runs the real commands against a server in the test itself that answers under the gallery's own
// host name. State, library, trash and cache all lie in a temporary home.
class GalleryCommands : public ::testing::Test {
 protected:
  GalleryCommands() : server(gallery_site()) {}
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    {
      auto lib = state->library.lock();
      lib->pets_dir = home.data_dir() / "pets";
      lib->trash_dir = state->paths.trash_dir;
    }
    app.manage(state);
    // The commands use one shared gallery client, so it must be replaced before the first call for
    // requests to reach the test server.
    replace_gallery_agent(make_http_client(server.client_config()));
  }
  void TearDown() override {
    // Puts the shared client back before the server goes away, then waits for saves still being
    // written, since the temporary home is destroyed after this.
    replace_gallery_agent(nullptr);
    persist::wait_for_saver();
  }
  // The answer, once the command has given it: "ok <json>" or "err <json>".
  std::string call(std::string_view name, const Json& args) {
    // Shared between the waiting test and the reply, which may come from another thread. The reply
    // holds its own reference, so the answer stays alive for as long as the reply does.
    struct Answer {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<std::string> text;
    };
    auto answer = std::make_shared<Answer>();
    for (const Command& command : command_table()) {
      if (command.name != name) continue;
      shell::Invoke invoke;
      invoke.command = std::string(name);
      invoke.args = args;
      invoke.window = "manager";
      invoke.reply = shell::Reply([answer](bool ok, std::string v) {
        std::lock_guard lock(answer->mu);
        answer->text = (ok ? "ok " : "err ") + v;
        answer->cv.notify_all();
      });
      run_command(command, app, state, invoke);
      std::unique_lock lock(answer->mu);
      // The condition also covers a reply given before the wait began. There is no time limit, so
      // a command has to reply on each of its paths or the test never ends.
      answer->cv.wait(lock, [&] { return answer->text.has_value(); });
      return *answer->text;
    }
    return "no such command";
  }
  Json report(std::string_view name, const Json& args) {
    std::string text = call(name, args);
    EXPECT_TRUE(text.starts_with("ok ")) << text;
    return text.starts_with("ok ") ? Json::parse(text.substr(3)) : Json();
  }
  fs::path cache() const { return home.cache_dir(); }
  // A folder that does not exist counts as empty, so a test need not care whether a folder was
  // cleared or never made.
  std::size_t entries(const fs::path& folder) const {
    std::error_code ec;
    return fs::exists(folder) ? std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()) : 0;
  }

  // Declared first and so destroyed last: the server, app and state go before the folders they
  // use.
  testing::TempHome home;
  testing::TestServer server;
  testing::FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(GalleryCommands, BrowseAnswersThePageAndRefusesABadQuery) {
  server.route("/api/pets", Route{200, {}, R"({"pets":[{"id":"fox","posterUrl":"/p","previewUrl":"/v"}],
      "page":2,"total":40,"totalPages":2})"});
  Json page = report("gallery_browse", {{"query", {{"search", ""}, {"sort", "new"}, {"kind", "all"}, {"page", 2}}}});
  EXPECT_EQ(page["pets"][0]["posterUrl"], "https://" + gallery_site() + "/p");
  EXPECT_EQ(page["totalPages"], 2);
  // The query lacks its page. It has to be turned down while the arguments are read, which the
  // count of one request at the end confirms.
  std::string refused = call("gallery_browse", {{"query", {{"search", ""}, {"sort", "new"}, {"kind", "all"}}}});
  EXPECT_TRUE(refused.starts_with("err ")) << refused;
  EXPECT_NE(refused.find("page"), std::string::npos) << refused;
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GalleryCommands, InstallImportsAndKeepsThePackageOnlyForAConflict) {
  server.route("/api/pets/ada/download", Route{200, {}, pet_zip("ada")});
  Json first = report("gallery_install", {{"id", "ada"}});
  ASSERT_EQ(first["imported"].size(), 1u) << first.dump();
  EXPECT_EQ(entries(cache() / "gallery"), 0u);
  // The pet is in the library by now, so the same package is a conflict. Its file has to stay in
  // the cache until that is settled, whereas the clean import before left nothing there.
  Json again = report("gallery_install", {{"id", "ada"}});
  ASSERT_EQ(again["conflicts"].size(), 1u) << again.dump();
  EXPECT_TRUE(fs::exists(cache() / "gallery" / "ada.zarvo-pet.zip"));
  EXPECT_EQ(call("gallery_install", {{"id", "Ada"}}), "err " + Json(fmt::format("That isn't a pet from {}.", gallery_site())).dump());
}

TEST_F(GalleryCommands, ImportUrlUsesTheAddressFolder) {
  server.route("/api/pets/bo/download", Route{200, {}, pet_zip("bo")});
  const std::string page = "https://" + gallery_site() + "/pets/bo";
  // The folder's name comes from the first 16 hex digits of the address's SHA-256, so the same
  // address leads to the same folder again. The page address itself is not fetched as a package;
  // the download route is.
  const fs::path folder = cache() / "downloads" / ("url-" + sha256_hex(page).substr(0, 16));
  Json first = report("import_url", {{"url", page}});
  ASSERT_EQ(first["imported"].size(), 1u) << first.dump();
  EXPECT_FALSE(fs::exists(folder)) << "a clean import leaves no address folder";
  Json again = report("import_url", {{"url", page}});
  ASSERT_EQ(again["conflicts"].size(), 1u) << again.dump();
  EXPECT_TRUE(fs::exists(folder / "bo.zarvo-pet.zip"));
  EXPECT_EQ(call("import_url", {{"url", "http://" + gallery_site() + "/pets/bo"}}),
            "err " + Json("Tumbleden only downloads from https:// addresses.").dump());
}

TEST_F(GalleryCommands, HostilePackagesAreReportErrorsAndStayInside) {
  static const std::string sheet = testing::png(testing::zarvo_sheet(2));
  const std::string manifest = Json{{"id", "evil"}, {"displayName", "Evil"}, {"spritesheetPath", "spritesheet.png"}}.dump();
  // 64 << 20 is 67,108,864 zero bytes, 64 MiB, which pack into a very small archive. The package
  // is small to download and large only once unpacked.
  testing::ZipItem bomb{"spritesheet.png", std::string(64 << 20, '\0')};
  for (auto [id, zip] : std::vector<std::pair<std::string, std::string>>{
           {"slip", testing::zip_bytes({{"../../evil/pet.json", manifest}, {"../../evil/spritesheet.png", sheet, 0}})},
           {"bomb", testing::zip_bytes({{"pet.json", manifest}, bomb})},
           {"junk", "not a zip at all"}}) {
    server.route(fmt::format("/api/pets/{}/download", id), Route{200, {}, zip});
    // The command itself succeeds for all three: a package that cannot be imported is one entry in
    // the report's errors, not an err answer.
    Json r = report("gallery_install", {{"id", id}});
    EXPECT_TRUE(r["imported"].empty()) << id << r.dump();
    EXPECT_EQ(r["errors"].size(), 1u) << id << r.dump();
  }
  // The entry names climb two folders, so where they would land depends on the folder they are
  // unpacked in. The checks look at the home, data and cache folders for that reason.
  EXPECT_FALSE(fs::exists(home.root() / "evil"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "evil"));
  EXPECT_FALSE(fs::exists(cache() / "evil"));
  EXPECT_EQ(entries(home.data_dir() / "pets"), 0u);
}

}  // namespace
}  // namespace tumbleden
