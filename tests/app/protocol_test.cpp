// The "tumbleden" URI scheme: routes, answers and headers, with a fake library and with the real state.
#include "app/protocol.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "library/sheet.hpp"
#include "shell/shell.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using Headers = std::vector<std::pair<std::string, std::string>>;
using testing::write_file;

// Checks how requests for pet pictures and hit masks are turned into responses. A path of the form
// kind/key is split, its key decoded and looked up, and the file or mask bytes go back through a
// Responder, possibly from another thread. The first tests call serve_asset_request on a fake
// library made of maps; the fixture goes through accept_asset_request with a real AppState and
// real files. Both collect what comes back in Answers, which has to outlive the request.
const Headers kNotFound = {{"Access-Control-Allow-Origin", "*"}};

// Only the type differs between successful answers. They may be cached for a year without asking
// again, which a 404 must not allow: kNotFound has no Cache-Control, so a picture that turns up
// later can still be fetched.
Headers found_headers(const std::string& type) {
  return {{"Content-Type", type},
          {"Access-Control-Allow-Origin", "*"},
          {"Cache-Control", "public, max-age=31536000, immutable"}};
}

class FakeLibrary final : public PetResources {
 public:
  // std::less<> lets the maps be searched with a string_view without building a string for it.
  std::map<std::string, Sheet, std::less<>> sheets;
  std::map<std::string, fs::path, std::less<>> thumbs, trash;
  std::map<std::string, Result<std::string>, std::less<>> masks;

  std::optional<Sheet> sheet(std::string_view key) override { return find(sheets, key); }
  std::optional<fs::path> thumb(std::string_view key) override { return find(thumbs, key); }
  std::optional<fs::path> trash_thumb(std::string_view id) override { return find(trash, id); }
  // The return value tells the caller who answers: true means the callback has been or will be
  // called, false means the key is unknown and the caller has to answer by itself. This fake calls
  // back before it returns.
  bool hit_masks(std::string_view key, MasksAnswer answer) override {
    std::optional<Result<std::string>> m = find(masks, key);
    if (m) answer(std::move(*m));
    return m.has_value();
  }

 private:
  template <class M>
  static std::optional<typename M::mapped_type> find(const M& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

// Every answer given, in order; a mask build answers from the builder's thread.
struct Answers {
  // Guards list, since a response can be added from the builder's thread while the test waits.
  std::mutex mu;
  std::condition_variable added;
  std::vector<shell::SchemeResponse> list;
  shell::Responder responder() {
    // The lambda keeps a bare pointer to this object, so an Answers must not go out of scope while
    // a response is still due.
    return shell::Responder([this](shell::SchemeResponse r) {
      std::lock_guard lock(mu);
      list.push_back(std::move(r));
      added.notify_all();
    });
  }
  void wait_for_one() {
    std::unique_lock lock(mu);
    // The condition is tested before waiting, so an answer that came early is not missed. After 30
    // seconds the wait just ends with list empty, and the caller has to check for that.
    added.wait_for(lock, std::chrono::seconds(30), [&] { return !list.empty(); });
  }
};

TEST(PetScheme, RoutesServeTheLibrarysFilesAndEverythingElseIsA404) {
  testing::TempHome home;
  const fs::path dir = home.root();
  write_file(dir / "cat.png", "png bytes");
  write_file(dir / "cat-thumb.png", "cat thumb");
  write_file(dir / "able.gif", "gif bytes");
  write_file(dir / "able-thumb.png", "able thumb");
  write_file(dir / "web.webp", "webp bytes");
  write_file(dir / "trash-thumb.png", "trash thumb");
  write_file(dir / "space.png", "space");

  FakeLibrary lib;
  // "l_gone" here and "purged" in the trash are known keys whose files do not exist, which must
  // look the same to a page as an unknown key.
  lib.sheets = {{"l_cat", {dir / "cat.png", library::SheetFormat::Png}},
                {"z_0123456789ab", {dir / "able.gif", library::SheetFormat::Gif}},
                {"l_web", {dir / "web.webp", library::SheetFormat::Webp}},
                {"l gap", {dir / "space.png", library::SheetFormat::Png}},
                {"l_gone", {dir / "gone.png", library::SheetFormat::Png}}};
  lib.thumbs = {{"l_cat", dir / "cat-thumb.png"}, {"z_0123456789ab", dir / "able-thumb.png"}};
  lib.trash = {{"5f3c", dir / "trash-thumb.png"}, {"purged", dir / "missing.png"}};
  lib.masks.emplace("l_cat", std::string("QVMK\x01", 5));

  struct Case {
    const char* path;
    int status;
    const char* type;  // for a 200
    std::string body;
  };
  // Decoding comes after the path is split: "%61" is "a", so "l_c%61t" finds l_cat, while
  // "l_cat%2Fextra" becomes one key with a slash in it, which no pet has. A broken escape such as
  // "%2", "%zz" or a final "%" refuses the whole key. Kinds are compared by case and in full, so
  // "Sheet" and "sheets" match nothing.
  const Case cases[] = {
      {"sheet/l_cat", 200, "image/png", "png bytes"},
      {"sheet/z_0123456789ab", 200, "image/gif", "gif bytes"},
      {"thumb/z_0123456789ab", 200, "image/png", "able thumb"},  // a GIF pet's thumbnail is a PNG
      {"sheet/l_web", 200, "image/webp", "webp bytes"},
      {"thumb/l_cat", 200, "image/png", "cat thumb"},
      {"masks/l_cat", 200, "application/octet-stream", std::string("QVMK\x01", 5)},
      {"thumb/t_5f3c", 200, "image/png", "trash thumb"},
      {"thumb/t_purged", 404, "", ""},
      {"thumb/t_unknown", 404, "", ""},
      {"sheet", 404, "", ""},
      {"sheet/", 404, "", ""},
      {"sheets/l_cat", 404, "", ""},
      {"Sheet/l_cat", 404, "", ""},
      {"sheet/l_cat/extra", 404, "", ""},
      {"index/l_cat", 404, "", ""},
      {"sheet/l%20gap", 200, "image/png", "space"},  // keys travel percent-encoded
      {"sheet/l_c%61t", 200, "image/png", "png bytes"},
      {"sheet/l_cat%2Fextra", 404, "", ""},
      {"sheet/l%2", 404, "", ""},
      {"sheet/l%zzgap", 404, "", ""},
      {"sheet/l gap%", 404, "", ""},
      {"sheet/l_gone", 404, "", ""},
      {"masks/l_unknown", 404, "", ""},
      {"", 404, "", ""},
  };
  testing::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answers answers;
    serve_asset_request(lib, c.path, answers.responder());
    // No waiting is needed, as the fake library and the file reads answer before the call returns;
    // exactly one answer must come, for a 404 too.
    ASSERT_EQ(answers.list.size(), 1u);
    const shell::SchemeResponse& r = answers.list[0];
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers, c.status == 200 ? found_headers(c.type) : kNotFound);
    EXPECT_EQ(r.body, c.body);
  }
  // Ordinary misses stay silent, or any page asking for an unknown pet would fill the log.
  EXPECT_TRUE(log.lines().empty());
}

TEST(PetScheme, MasksThatCannotBeHadAreLoggedOnceAndAnswered404) {
  FakeLibrary lib;
  lib.masks.emplace("l_bad", make_error("the sheet could not be decoded"));
  testing::LogCapture log;
  Answers answers;
  serve_asset_request(lib, "masks/l_bad", answers.responder());
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0].status, 404);
  EXPECT_EQ(answers.list[0].headers, kNotFound);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN no hit masks for l_bad: the sheet could not be decoded"});
}

// Runs requests against a real AppState holding one pet, "l_cat", whose sheet is plain text: good
// enough for serving bytes, but not for building masks.
class PetSchemeOnState : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    dir = home.root() / "pets";
    library::LibraryEntry cat;
    cat.key = "l_cat";
    cat.sheet_path = dir / "cat" / "sheet.png";
    cat.thumb_path = dir / "cat" / ".tumbleden" / "thumb.png";
    write_file(cat.sheet_path, "cat sheet");
    write_file(cat.thumb_path, "cat thumb");
    // The guard is held until SetUp returns, so it is free again before the first request needs
    // the library.
    auto lib = state->library.lock();
    lib->pets.emplace(cat.key, cat);
    lib->zarvo_cache_dir = home.cache_dir() / "zarvo";
  }
  shell::SchemeResponse get(const std::string& path) {
    Answers answers;
    accept_asset_request(app, shell::SchemeRequest{"tumbleden://localhost" + path, path, "", "GET", "pet-1"},
                         answers.responder());
    // Masks may be answered from another thread, and answers is a local variable that must still
    // exist then.
    answers.wait_for_one();
    // An ASSERT cannot be used in a function that returns a value, so the empty list is dealt with
    // on the next line: status 0 then fails the test's own check.
    EXPECT_EQ(answers.list.size(), 1u) << path;
    return answers.list.empty() ? shell::SchemeResponse{0} : answers.list[0];
  }
  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state;
  fs::path dir;
};

TEST_F(PetSchemeOnState, LeadingSlashesAreDroppedAndTheTrashIsAskedForTrashThumbnails) {
  for (const char* path : {"/sheet/l_cat", "//sheet/l_cat"}) {
    shell::SchemeResponse r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "cat sheet") << path;
  }
  EXPECT_EQ(get("/thumb/l_cat").body, "cat thumb");

  // The entry's source decides where its thumbnail is. "a1" came from the library and has its own
  // folder under trash_dir, named by id; "z1" came from zarvo and its picture is still in the
  // shared cache, named by key.
  state->trash.lock()->fields["entries"] = Json::parse(
      R"([{"id":"a1","key":"l_old","source":"library"},{"id":"z1","key":"z_00112233aabb","source":"zarvo"}])");
  write_file(state->paths.trash_dir / "a1" / ".tumbleden" / "thumb.png", "old thumb");
  write_file(home.cache_dir() / "zarvo" / "z_00112233aabb" / "thumb.png", "shared thumb");
  EXPECT_EQ(get("/thumb/t_a1").body, "old thumb");
  EXPECT_EQ(get("/thumb/t_z1").body, "shared thumb");
  EXPECT_EQ(get("/thumb/t_b2").status, 404);
  state->trash.lock()->fields["entries"] = Json::array();  // purged
  // The file is still on disk, so the 404 shows that the list of entries decides, not the folder.
  EXPECT_EQ(get("/thumb/t_a1").status, 404);
}

TEST_F(PetSchemeOnState, WhatIsNotAPlainFileOfBoundedSizeIsA404) {
  // A sheet that does not decode has no masks: one warning, and the page derives them itself.
  testing::LogCapture log;
  EXPECT_EQ(get("/masks/l_cat").status, 404);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("WARN no hit masks for l_cat: ")) << log.lines()[0];

  const fs::path sheet = dir / "cat" / "sheet.png";
  fs::remove(sheet);
  ASSERT_EQ(::mkfifo(sheet.c_str(), 0600), 0);  // would block a plain open for ever
  EXPECT_EQ(get("/sheet/l_cat").status, 404);
  fs::remove(sheet);
  fs::create_directory(sheet);
  EXPECT_EQ(get("/sheet/l_cat").status, 404);
  fs::remove(sheet);
  write_file(sheet, "");
  // One byte over the limit is refused, and the same file cut to exactly the limit is served
  // whole. Resizing makes it large without writing the data.
  fs::resize_file(sheet, kMaxPetFileBytes + 1);  // sparse
  EXPECT_EQ(get("/sheet/l_cat").status, 404);
  fs::resize_file(sheet, kMaxPetFileBytes);
  EXPECT_EQ(get("/sheet/l_cat").body.size(), kMaxPetFileBytes);

  // A thumbnail that is a link (a copied folder brings its cache along) is never followed.
  const fs::path thumb = dir / "cat" / ".tumbleden" / "thumb.png";
  write_file(dir / "private.txt", "the user's own file");
  fs::remove(thumb);
  // The link's target exists and can be read, so only the link itself can be the cause of the 404.
  fs::create_symlink(dir / "private.txt", thumb);
  EXPECT_EQ(get("/thumb/l_cat").status, 404);
}

TEST_F(PetSchemeOnState, ALoadedPetIsServedFromItsFolderAndCache) {
  const fs::path fox = dir / "fox";
  // PNG bytes are stored under a .webp name on purpose, for the check of the content type below.
  testing::write_pet(fox, R"({"id": "fox"})", "spritesheet.webp", testing::png(testing::zarvo_sheet(1)));
  library::LibResult<library::LibraryEntry> e =
      library::load_pet(fox, fox / ".tumbleden", "l_fox", library::PetSource::Library);
  ASSERT_TRUE(e.ok()) << e.error().text;
  state->library.lock()->pets.emplace("l_fox", *e);

  shell::SchemeResponse sheet = get("/sheet/l_fox");
  EXPECT_EQ(sheet.status, 200);
  EXPECT_EQ(sheet.headers, found_headers("image/png")) << "the format of the bytes, not of the name";
  EXPECT_EQ(sheet.body, testing::read_file(fox / "spritesheet.webp"));
  EXPECT_EQ(get("/thumb/l_fox").body, testing::read_file(fox / ".tumbleden" / "thumb.png"));
  shell::SchemeResponse masks = get("/masks/l_fox");
  EXPECT_EQ(masks.status, 200);
  EXPECT_EQ(masks.headers, found_headers("application/octet-stream"));
  EXPECT_EQ(masks.body, testing::read_file(fox / ".tumbleden" / "masks.bin"));

  // A deleted masks.bin is built again by the next request, and kept.
  fs::remove(fox / ".tumbleden" / "masks.bin");
  // The body must equal the first answer, so building the masks again from the same sheet has to
  // give the same bytes.
  EXPECT_EQ(get("/masks/l_fox").body, masks.body);
  EXPECT_EQ(testing::read_file(fox / ".tumbleden" / "masks.bin"), masks.body);
}

TEST(PetSchemeRegistration, TheSchemeAnswers404UntilTheShellIsBuilt) {
  shell::ShellOptions options;
  // The scheme is registered before there is an app. The handler shares this slot and looks into
  // it at each request, so setting the pointer later is enough.
  auto slot = std::make_shared<shell::App*>(nullptr);
  register_asset_protocol(options, slot);
  ASSERT_EQ(options.schemes.size(), 1u);
  EXPECT_EQ(options.schemes[0].first, "tumbleden");

  Answers answers;
  // The slot is still null here; at the second request it points to an app that manages no
  // AppState. Each must be answered, since a request left without a response would keep its page
  // waiting.
  options.schemes[0].second(shell::SchemeRequest{"tumbleden://localhost/sheet/l_cat", "/sheet/l_cat"},
                            answers.responder());
  testing::FakeApp app;  // no state yet either
  *slot = &app;
  options.schemes[0].second(shell::SchemeRequest{"tumbleden://localhost/sheet/l_cat", "/sheet/l_cat"},
                            answers.responder());
  ASSERT_EQ(answers.list.size(), 2u);
  for (const auto& r : answers.list) {
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.headers, kNotFound);
  }
}

}  // namespace
}  // namespace tumbleden
