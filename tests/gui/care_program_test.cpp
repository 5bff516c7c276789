// Pet care end to end in the program's own shell: the first care tick, 15 s after the start, ages a
// pet at home and stamps care.json; the manager's care_action feeds the pet out and saves at once;
// with care off a treat is refused and nothing changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/persist.hpp"
#include "desktop/manager.hpp"
#include "gui/gui_support.hpp"
#include "quest/care.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(CareProgram, TheFirstTickAgesAndSavesAndTheManagerFeedsThePetOut) {
  TempHome home;
  testing::saved_fox_pets(home, R"([{"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500,
                                     "stay": false, "lane": "bottom"}])");
  write_file(home.config_dir() / "settings.json", R"({"care": true})");
  // Saved "later" than now: no catch-up at start, so what changes is the tick's.
  const std::uint64_t later = now_unix_seconds() + 100000;
  write_file(home.data_dir() / "care.json",
             fmt::format(R"({{"pets": {{"l_fox": {{"food": 65, "energy": 40, "fun": 50, "bond": 0, "asleep": false}},
                                     "l_owl": {{"food": 50, "energy": 50, "fun": 50, "bond": 1, "asleep": true}}}},
                         "savedAt": {}}})",
                         later));
  const auto care_file = home.data_dir() / "care.json";
  auto book = [&] {
    Result<CareBook> b = parse_care_file(read_file(care_file));
    return b ? *b : CareBook{};
  };

  auto context = std::make_shared<const AppContext>(generated_context());
  Json got;
  CareBook ticked, fed, off;
  ASSERT_EQ(testing::run_driven(
                shell_options(context),
                [&](shell::App& app) {
                  ASSERT_TRUE(testing::spin_until([&] { return book().saved_at != later; }, std::chrono::seconds(40)));
                  ticked = book();
                  show_manager_window(app);
                  std::shared_ptr<shell::Window> w;
                  ASSERT_TRUE(testing::spin_until([&] { return (w = app.window("manager")) && w->is_visible(); },
                                                  testing::kPageWait));
                  ASSERT_TRUE(testing::page_loaded(*w));
                  got = testing::run_js(*w, R"JS(
const call = async (cmd, args = {}) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd, json: JSON.stringify(args)}));
  return "err" in reply ? {err: reply.err} : reply.ok;
};
const out = {};
out.meal = await call("care_action", {key: "l_fox", action: {type: "feed", food: "meal"}});
return out;
)JS");
                  ASSERT_TRUE(testing::spin_until([&] { return book().pets["l_fox"].food == 100; }));
                  fed = book();
                  got["off"] = testing::run_js(*w, R"JS(
const call = async (cmd, args = {}) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd, json: JSON.stringify(args)}));
  return "err" in reply ? {err: reply.err} : reply.ok;
};
const snap = await call("get_snapshot");
await call("update_settings", {settings: {...snap.settings, care: false}});
return await call("care_action", {key: "l_fox", action: {type: "feed", food: "treat"}});
)JS");
                  persist::wait_for_saver();
                  off = book();
                }),
            0);

  // The pet at home: 15 s of home time wake it and take a little food; the book is stamped now.
  const Needs owl = ticked.pets.at("l_owl");
  EXPECT_NEAR(owl.food, 50 - 3 * 15.0 / 3600, 0.01);
  EXPECT_FALSE(owl.asleep);
  EXPECT_LE(ticked.saved_at, now_unix_seconds());
  EXPECT_GT(ticked.saved_at + 120, now_unix_seconds());

  EXPECT_EQ(got["meal"], nullptr) << got.dump();
  const Needs fox = fed.pets.at("l_fox"), before = ticked.pets.at("l_fox");
  EXPECT_EQ(fox.food, 100.0);
  EXPECT_EQ(fox.bond, before.bond + 3);
  EXPECT_NEAR(fox.energy, before.energy + 5, 0.05) << "a tick may have come between";
  EXPECT_NE(read_file(care_file).find("\"food\": 100.0"), std::string::npos);

  EXPECT_EQ(got["off"], Json({{"err", "Not hungry right now."}})) << got.dump();
  EXPECT_EQ(off.pets.at("l_fox"), fed.pets.at("l_fox")) << "care off: no need changed";
}

}  // namespace
}  // namespace tumbleden
