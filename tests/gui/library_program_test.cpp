// A pet folder placed in the pets folder before the program starts: the real program analyses it
// into its cache folder once and reuses the analysis after a restart; the manager page, under the
// program's own shell options and start-up, lists it and fetches its sheet, thumbnail and masks.
#include <sys/stat.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"
#include "app/run.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "shell/paths.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

constexpr const char* kManifest = R"({"id": "fox", "displayName": "Fox", "spriteVersionNumber": 2})";

// A home that is not on its first run, with a zarvo v2 pet named fox.
fs::path home_with_fox(const TempHome& home) {
  write_file(home.config_dir() / "settings.json", "{}");
  const fs::path fox = home.data_dir() / "pets" / "fox";
  // A PNG under the default WebP name: the bytes decide.
  testing::write_pet(fox, kManifest, "spritesheet.webp", testing::png(testing::zarvo_sheet(2)));
  return fox;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
  return out;
}

std::pair<ino_t, std::int64_t> written(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

TEST(LibraryProgram, APetIsAnalysedAtItsFirstStartAndItsAnalysisReusedAfterARestart) {
  TempHome home;
  const fs::path fox = home_with_fox(home);
  fs::create_directories(home.data_dir() / "pets" / "no-manifest");
  const fs::path cache = fox / ".tumbleden";
  {
    testing::Program p(home);
    ASSERT_TRUE(testing::eventually(testing::manager_visible)) << p.log();
    EXPECT_EQ(names_in(cache), (std::set<std::string>{"analysis.json", "masks.bin", "thumb.png"}));
    EXPECT_TRUE(p.logged("[tumbleden_lib][WARN] skipped " + (home.data_dir() / "pets" / "no-manifest").string() +
                         ": No such file or directory"))
        << p.log();
    EXPECT_FALSE(p.logged("skipped " + fox.string())) << p.log();
    EXPECT_EQ(p.stop(), 0);
  }
  const auto analysis = written(cache / "analysis.json"), thumb = written(cache / "thumb.png");
  {
    testing::Program p(home);
    ASSERT_TRUE(testing::eventually(testing::manager_visible)) << p.log();
    EXPECT_EQ(p.stop(), 0);
  }
  EXPECT_EQ(written(cache / "analysis.json"), analysis) << "reused, not written again";
  EXPECT_EQ(written(cache / "thumb.png"), thumb);
}

TEST(LibraryPages, TheManagerListsThePetAndFetchesItsSheetThumbnailAndMasks) {
  TempHome home;
  const fs::path fox = home_with_fox(home);
  const fs::path masks_file = fox / ".tumbleden" / "masks.bin";
  const std::string hash = sha256_hex(read_file(fox / "spritesheet.webp"));

  auto context = std::make_shared<const AppContext>(generated_context());
  Json got, again;
  ASSERT_EQ(
      testing::run_driven(shell_options(context),
                          [&](shell::App& app) {
                            std::shared_ptr<shell::Window> w;
                            ASSERT_TRUE(testing::spin_until(
                                [&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
                            got = testing::run_js(*w, R"JS(
const call = async (cmd, args = {}) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd, json: JSON.stringify(args)}));
  if ("err" in reply) throw new Error(reply.err);
  return reply.ok;
};
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
const snapshot = await call("get_snapshot");
const pet = snapshot.pets[0];
const masks = await fetch(pet.masksUrl);
const sheet = await fetch(pet.sheetUrl);
const image = new Image();
image.src = pet.thumbUrl;
await image.decode();
// Objects cross into the test without their key order: the order is taken here.
return {pets: snapshot.pets, keys: Object.keys(pet), masksStatus: masks.status, masksType: masks.headers.get("content-type"),
        masks: hex(await masks.arrayBuffer()), sheetType: sheet.headers.get("content-type"),
        sheetBytes: (await sheet.arrayBuffer()).byteLength, thumb: [image.naturalWidth, image.naturalHeight]};
)JS");
                            // A deleted masks.bin is built again by the next request.
                            fs::remove(masks_file);
                            again = testing::run_js(*w, R"JS(
const snapshot = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd: "get_snapshot", json: "{}"})).ok;
const masks = await fetch(snapshot.pets[0].masksUrl, {cache: "reload"});
return {status: masks.status, bytes: (await masks.arrayBuffer()).byteLength};
)JS");
                          }),
      0);

  ASSERT_TRUE(got.is_object()) << got.dump();
  ASSERT_EQ(got["pets"].size(), 1u) << got.dump();
  const Json& pet = got["pets"][0];
  EXPECT_EQ(got["keys"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"key", "id", "displayName", "description", "kind", "version", "source", "layout",
                                      "rows", "runFacing", "sheetUrl", "thumbUrl", "masksUrl", "dir", "added"}));
  EXPECT_EQ(pet["key"], "l_fox");
  EXPECT_EQ(pet["version"], 2);
  EXPECT_EQ(pet["source"], "library");
  EXPECT_EQ(pet["rows"].size(), 11u);
  EXPECT_EQ(pet["sheetUrl"], "tumbleden://localhost/sheet/l_fox?v=" + hash.substr(0, 8));
  EXPECT_EQ(pet["masksUrl"], "tumbleden://localhost/masks/l_fox?v=" + hash.substr(0, 8) + ".1");
  EXPECT_EQ(pet["dir"], fox.string());
  EXPECT_EQ(got["masksStatus"], 200);
  EXPECT_EQ(got["masksType"], "application/octet-stream");
  EXPECT_EQ(got["masks"], encode_hex(read_file(masks_file)));
  EXPECT_EQ(got["sheetType"], "image/png");
  EXPECT_EQ(got["sheetBytes"], fs::file_size(fox / "spritesheet.webp"));
  EXPECT_EQ(got["thumb"], Json::parse("[30, 130]"));

  EXPECT_EQ(again["status"], 200) << again.dump();
  EXPECT_EQ(again["bytes"], got["masks"].get<std::string>().size() / 2);
  EXPECT_TRUE(fs::exists(masks_file));
}

// Runs the program's own shell options and start-up in the home; `check` runs once the manager
// window shows.
void on_manager(const std::function<void(shell::Window&)>& check) {
  auto context = std::make_shared<const AppContext>(generated_context());
  ASSERT_EQ(
      testing::run_driven(shell_options(context),
                          [&](shell::App& app) {
                            std::shared_ptr<shell::Window> w;
                            ASSERT_TRUE(testing::spin_until(
                                [&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
                            check(*w);
                          }),
      0);
}

// The pets tab of the real program with an empty library: the welcome, whose starter button fills
// the roster with the three starter pets and selects the last one added.
TEST(LibraryPages, AnEmptyLibraryShowsTheWelcomeAndItsButtonAddsTheStarters) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  // The program's resources are beside the program in the build tree.
  shell::set_resource_dir_override(fs::path(TUMBLEDEN_BINARY).parent_path());
  on_manager([](shell::Window& w) {
    ASSERT_TRUE(testing::page_until(w, "document.querySelector('.empty-title')?.textContent === 'No pets yet'"));
    testing::js(
        w,
        R"([...document.querySelectorAll("button")].find((b) => b.textContent === "Add the starter pets").click();)");
    EXPECT_TRUE(testing::page_until(w, "document.querySelectorAll('.pet-row').length === 3"));
    EXPECT_TRUE(testing::page_until(w, "document.querySelector('.pet-row.selected') !== null"));
  });
  shell::set_resource_dir_override(std::nullopt);
}

// A library pet in the pets tab: listed with its thumbnail, its facts those of its sheet, and the
// preview playing it from its sheet's address.
TEST(LibraryPages, ThePetsTabShowsThePetWithItsFactsAndPreview) {
  TempHome home;
  home_with_fox(home);
  on_manager([](shell::Window& w) {
    ASSERT_TRUE(testing::page_until(w, "document.querySelector('.sheet-name')?.textContent === 'Fox'"));
    EXPECT_TRUE(testing::page_until(w, "document.querySelector('.pet-row img')?.naturalWidth > 0"))
        << "the thumbnail comes from the program";
    EXPECT_TRUE(testing::page_until(w, "document.querySelector('.stage-sprite img')?.naturalWidth === 1536"));
    std::set<std::string> seen;
    testing::spin_until([&] {
      seen.insert(testing::js(w, "return document.querySelector('.stage-sprite img').style.transform;").dump());
      return seen.size() >= 3;
    });
    EXPECT_GE(seen.size(), 3u) << "the preview does not play";
    testing::js(w, R"([...document.querySelectorAll("button")].find((b) => b.textContent === "Info").click();)");
    ASSERT_TRUE(testing::page_until(w, "!!document.querySelector('.facts')"));
    EXPECT_EQ(
        testing::js(w, "return [...document.querySelectorAll('.facts dt, .facts dd')].map((e) => e.textContent);"),
        Json::parse(R"(["Collection","Unsorted","Format","Zarvo sheet, V2","Sheet","1536×2288 · 11 rows",
                              "From","Tumbleden library","ID","fox"])"));
  });
}

}  // namespace
}  // namespace tumbleden
