// A page under the program's own content policy loads a pet's thumbnail as an image and fetches its
// hit masks from the "tumbleden" scheme; an odd folder name survives the trip through the URL.
#include <gtest/gtest.h>

#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/protocol.hpp"
#include "gui/gui_support.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::run_js;
using testing::spin_until;
using testing::TempHome;

// 2×3 pixels, RGBA.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb9, 0xea, 0xde, 0x81, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x30, 0x18, 0x00, 0xa1, 0x79, 0x0b,
    0xf5, 0x4d, 0xc4, 0x9a, 0x07, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The key holds characters that would change a URL if sent raw: "?" starts the query, "#" the
// fragment and "%" an escape. The page's script spells the same key and sends it through
// encodeURIComponent, so the two spellings have to change together.
constexpr std::string_view kOddKey = "l_odd ?#%\"' name";

// Knows one key and turns the others away, which is what makes the page's fetch for l_nobody end
// in a 404.
class OnePet final : public PetResources {
 public:
  explicit OnePet(std::filesystem::path thumb) : thumb_(std::move(thumb)) {}
  std::optional<Sheet> sheet(std::string_view) override { return std::nullopt; }
  std::optional<std::filesystem::path> thumb(std::string_view key) override {
    if (key != kOddKey) return std::nullopt;
    return thumb_;
  }
  std::optional<std::filesystem::path> trash_thumb(std::string_view) override { return std::nullopt; }
  bool hit_masks(std::string_view key, MasksAnswer answer) override {
    if (key != kOddKey) return false;
    // The length is given because the text holds a zero byte; without it the string would end
    // after MASKS. Five letters and the bytes 0, 1 and 2 make 8, the list the page hands back at
    // the end.
    answer(std::string("MASKS\0\1\2", 8));
    return true;
  }

 private:
  std::filesystem::path thumb_;
};

TEST(PetScheme, APageLoadsAThumbnailAndFetchesHitMasks) {
  TempHome home;
  const auto thumb = home.root() / "thumb.png";
  // The view takes its length from sizeof, since the picture has zero bytes inside and can't be
  // measured as a C string.
  testing::write_file(thumb, std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
  auto pet = std::make_shared<OnePet>(thumb);
  auto context = std::make_shared<const AppContext>(generated_context());

  shell::ShellOptions o;
  o.asset = [](std::string_view path) -> std::optional<shell::PageAsset> {
    if (path != "/index.html") return std::nullopt;
    return shell::PageAsset{"<!doctype html><title>t</title><body>pets</body>", "text/html"};
  };
  o.page_policy = [context](std::optional<std::string_view> nonce) {
    return served_csp(*context, assets::script_hashes(), nonce);
  };
  o.schemes.emplace_back(std::string(kAssetScheme), [pet](shell::SchemeRequest r, shell::Responder responder) {
    std::string_view path = r.path;
    // Drops the leading slashes: "/thumb/x" loses one character. For an empty path or one of
    // slashes alone find_first_not_of gives npos, and removing more than the view holds is
    // undefined, so the count is capped at the size.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    serve_asset_request(*pet, path, responder);
  });
  o.setup = [](shell::App& app) -> Result<void> {
    auto w = app.create_window(shell::WindowOptions{.label = "manager", .url = "index.html", .title = "t"});
    if (!w) return make_error(w.error());
    return {};
  };
  Json got;
  ASSERT_EQ(testing::run_driven(std::move(o),
                                [&](shell::App& app) {
                                  auto w = app.window("manager");
                                  // The document may have no body yet when the first script runs,
                                  // hence the "?." and the repeated try.
                                  ASSERT_TRUE(spin_until(
                                      [&] { return run_js(*w, "return document.body?.textContent;") == "pets"; },
                                      testing::kPageWait));
                                  // image.decode() rejects when the picture can't be loaded, so a
                                  // thumbnail stopped by the content policy fails here and not as
                                  // a wrong size.
                                  got = run_js(*w, R"JS(
const key = encodeURIComponent(`l_odd ?#%"' name`);
const image = new Image();
image.src = `tumbleden://localhost/thumb/${key}?v=12345678`;
await image.decode();
const masks = await fetch(`tumbleden://localhost/masks/${key}?v=12345678.1`);
const bytes = new Uint8Array(await masks.arrayBuffer());
const missing = await fetch("tumbleden://localhost/masks/l_nobody?v=1.1");
return { width: image.naturalWidth, height: image.naturalHeight, status: masks.status,
         type: masks.headers.get("content-type"), bytes: Array.from(bytes), missing: missing.status };
)JS");
                                }),
            0);
  // Compared without regard to key order.
  EXPECT_EQ(nlohmann::json::parse(got.dump()),
            nlohmann::json::parse(R"({"width":2,"height":3,"status":200,"type":"application/octet-stream",
                                 "bytes":[77,65,83,75,83,0,1,2],"missing":404})"))
      << got.dump();
}

}  // namespace
}  // namespace tumbleden
