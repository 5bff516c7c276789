// A pet's right-click menu: which entries it has for which pet, its showing over the pet with the
// Wayland cover, and what its entries do.
#include "pets/pet_menu.hpp"

#include <gmock/gmock.h>
#include <algorithm>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "desktop/menu_action.hpp"
#include "library/sheet.hpp"
#include "pets/pet.hpp"
#include "pets/pet_fixture.hpp"
#include "quest/care.hpp"
#include "shell/menu_json.hpp"
#include "support/log_capture.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::pets {
namespace {

using shell::MenuItem;

// Flattens a menu to one line per entry, with separators as "---", so one comparison covers
// wording, order and grouping. A submenu counts only by its title; its own entries are not walked.
std::vector<std::string> texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items) out.push_back(m.kind == MenuItem::Kind::Separator ? "---" : m.text);
  return out;
}

// Returns a reference into the caller's menu, so the menu must outlive it; a menu built as a
// temporary in the call would leave it dangling. With no match it throws, which fails the test
// instead of handing back a dummy item.
const MenuItem& size_menu(const shell::MenuModel& menu) {
  for (const MenuItem& m : menu.items)
    if (m.text == "Size") return m;
  throw std::runtime_error("no Size submenu");
}

TEST(PetMenu, EveryEntryOfAPetWithCareOnInTheNotch) {
  PetMenuFacts pet{.id = "0a1b2c3d", .scale = 0.5, .stay = true, .lane = Lane::Notch, .care = true};
  EXPECT_EQ(shell::menu_model_to_json(build_pet_menu(pet)), json::Json::parse(R"({"items":[
    {"kind":"submenu","text":"Feed","items":[{"id":"pet:0a1b2c3d:feed-snack","text":"Snack"},
      {"id":"pet:0a1b2c3d:feed-meal","text":"Meal"},{"id":"pet:0a1b2c3d:feed-treat","text":"Treat"}]},
    {"id":"pet:0a1b2c3d:play","text":"Play"},
    {"kind":"separator"},
    {"id":"pet:0a1b2c3d:wave","text":"Wave"},
    {"id":"pet:0a1b2c3d:jump","text":"Jump"},
    {"id":"pet:0a1b2c3d:sleep","text":"Take a nap"},
    {"kind":"check","id":"pet:0a1b2c3d:stay","text":"Stay here","checked":true},
    {"kind":"check","id":"pet:0a1b2c3d:den","text":"Live in the Notch","checked":true},
    {"kind":"submenu","text":"Size","items":[{"kind":"check","id":"pet:0a1b2c3d:size-s","text":"Small"},
      {"kind":"check","id":"pet:0a1b2c3d:size-m","text":"Medium","checked":true},
      {"kind":"check","id":"pet:0a1b2c3d:size-l","text":"Large"},
      {"kind":"check","id":"pet:0a1b2c3d:size-xl","text":"Huge"}]},
    {"id":"pet:0a1b2c3d:flip-run","text":"Running Backwards? Flip Direction"},
    {"kind":"separator"},
    {"id":"pet:0a1b2c3d:home","text":"Send home"},
    {"id":"app:open","text":"Open Tumbleden…"}]})"));
}

// Each case names just the facts that matter and takes defaults for the rest. Without care the
// Feed and Play group goes together with its separator, so the first case starts straight at
// "Wave".
TEST(PetMenu, EntriesFollowCareLayoutAndLane) {
  struct Case {
    const char* what;
    PetMenuFacts pet;
    std::vector<std::string> texts;
  } cases[] = {
      {"care off, bottom lane, no den",
       {.id = "a"},
       {"Wave", "Jump", "Take a nap", "Stay here", "Size", "Running Backwards? Flip Direction", "---", "Send home",
        "Open Tumbleden…"}},
      {"an animation pet takes no nap; a den offered shows the notch unchecked",
       {.id = "a", .care = true, .animation = true, .notch_den = true},
       {"Feed", "Play", "---", "Wave", "Jump", "Stay here", "Live in the Notch", "Size",
        "Running Backwards? Flip Direction", "---", "Send home", "Open Tumbleden…"}},
  };
  for (const Case& c : cases) {
    shell::MenuModel menu = build_pet_menu(c.pet);
    EXPECT_EQ(texts(menu.items), c.texts) << c.what;
    // Holds for both cases: the first has no den entry at all, and the second offers one while the
    // pet's lane is not Notch.
    for (const MenuItem& m : menu.items) EXPECT_FALSE(m.checked && m.text == "Live in the Notch") << c.what;
  }
}

// The scales probe both sides of a size and the gaps between sizes. 0.345 and 0.355 both tick
// Small, while 0.51, a full hundredth above Medium's 0.5, is already too far and ticks nothing.
TEST(PetMenu, TheSizeWithinAHundredthIsChecked) {
  struct Case {
    double scale;
    const char* checked;  // nullptr: none
  } cases[] = {{0.355, "Small"}, {0.345, "Small"}, {0.6, nullptr}, {0.75, "Large"}, {1.0, "Huge"}, {0.51, nullptr}};
  for (const Case& c : cases) {
    std::vector<std::string> checked;
    const shell::MenuModel menu = build_pet_menu({.id = "a", .scale = c.scale});  // size_menu points into it
    for (const MenuItem& m : size_menu(menu).items)
      if (m.checked) checked.push_back(m.text);
    // Comparing the full list, not just looking for the expected name, also catches two sizes
    // ticked at once. A null name stands for an empty list.
    EXPECT_EQ(checked, c.checked ? std::vector<std::string>{c.checked} : std::vector<std::string>{}) << c.scale;
  }
}

TEST(PetMenu, TheCoverSpansEveryDisplayOutwardToWholePoints) {
  // With no displays there is nothing to span, so the result is empty and not a rectangle of zero
  // size.
  EXPECT_EQ(cover_rect({}), std::nullopt);
  DisplayInfo left{.x = -1280.5, .y = 0, .w = 1280.5, .h = 1024};
  DisplayInfo main{.x = 0, .y = -10.25, .w = 1920, .h = 1090.5};
  // Near edges round down and far edges round up, and the size is taken between the rounded edges.
  // Left: -1280.5 gives -1281; right: 1920; width 1920 + 1281 = 3201. Top: -10.25 gives -11;
  // bottom: -10.25 + 1090.5 = 1080.25 gives 1081; height 1081 + 11 = 1092.
  EXPECT_EQ(cover_rect({main, left}), (CoverRect{-1281, -11, 3201, 1092}));
  // Values no int can hold: a NaN edge counts as 0, and a width of 1e12 stops at the largest
  // 32-bit int. The ordinary y and height beside them come through unchanged.
  DisplayInfo odd{.x = std::nan(""), .y = 5, .w = 1e12, .h = 10};
  EXPECT_EQ(cover_rect({odd}), (CoverRect{0, 5, 2147483647, 10}));
}

// A desk that keeps the shown menu's handler until the test closes the menu.
struct FakeDesk : PetMenuDesk {
  // The callbacks capture this, so a copied desk would still record into the one it was copied
  // from. The tests therefore share a single desk by pointer.
  FakeDesk() {
    popup = [this](const shell::MenuModel& m, shell::MenuHandler h, shell::Window* over) -> Result<void> {
      calls.push_back("popup over " + (over ? over->label() : std::string("nothing")));
      // The attempt is already recorded by now, but the model and handler are not kept: the
      // handler passed in dies with this call, as it would for a menu that never opened.
      if (refuse) return make_error("the pointer is taken");
      model = m;
      handler = std::move(h);
      return {};
    };
    show_cover = [this](int x, int y, int w, int h) { calls.push_back(fmt::format("show {} {} {} {}", x, y, w, h)); };
    hide_cover = [this] { calls.push_back("hide"); };
  }
  std::vector<std::string> calls;
  shell::MenuModel model;
  // Holding this stands for the menu being open. Calling it is a click, and clearing it is the
  // menu closing without one.
  shell::MenuHandler handler;
  bool refuse = false;
};

// One grid pet is out with a page channel on a single display, and the app and the test share the
// same desk. What the code under test does to the desk can be read straight from its calls.
class PetMenuOut : public testing::PetFixture {
 protected:
  void SetUp() override {
    // Must come first: it creates the state that add_pet, put_out and the lines below dereference.
    PetFixture::SetUp();
    // The cast hands the app a pointer of the base type, not of the fake's own type.
    app.manage(std::static_pointer_cast<PetMenuDesk>(desk));
    add_pet("l_ash");
    put_out("0a1b2c3d", "l_ash");
    // put_out leaves the record without a channel. This one is what lets messages to the page turn
    // up in received().
    state->pet_windows.lock()->at("pet-0a1b2c3d").channel = app.channel("pet-0a1b2c3d", 1);
    state->display.lock()->displays = {DisplayInfo{.x = 0, .y = 0, .w = 1920, .h = 1080}};
  }
  std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
};

TEST_F(PetMenuOut, TheMenuShowsOverItsPetAndTheCoverGoesOnEveryWayOut) {
  // Care is off so that the shown model can equal one built from the id and scale alone, whose
  // care fact is off by default.
  state->settings.lock()->care = false;
  ASSERT_TRUE(open_pet_menu(app, *state, "pet-0a1b2c3d", false).ok());
  EXPECT_THAT(desk->calls, ::testing::ElementsAre("popup over pet-0a1b2c3d")) << "no cover outside Wayland";
  EXPECT_EQ(desk->model, build_pet_menu({.id = "0a1b2c3d", .scale = 0.5}));

  desk->calls.clear();
  ASSERT_TRUE(open_pet_menu(app, *state, "pet-0a1b2c3d", true).ok());
  EXPECT_THAT(desk->calls, ::testing::ElementsAre("show 0 0 1920 1080", "popup over pet-0a1b2c3d"));
  // Dropping the handler is the whole event here; no entry is clicked. The hide that follows must
  // therefore come from the handler's destruction, so anything that keeps a second copy of it
  // alive would leave the cover up.
  desk->handler = nullptr;  // the menu closed
  EXPECT_EQ(desk->calls.back(), "hide");

  desk->calls.clear();
  desk->refuse = true;
  Result<void> refused = open_pet_menu(app, *state, "pet-0a1b2c3d", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the pointer is taken");
  // The exact list shows the cover is taken down once, even though the popup failed after the
  // cover was already showing.
  EXPECT_THAT(desk->calls, ::testing::ElementsAre("show 0 0 1920 1080", "popup over pet-0a1b2c3d", "hide"));

  desk->calls.clear();
  // An unknown window is refused before the desk is touched, so neither cover nor popup may be
  // recorded.
  EXPECT_EQ(call("pet-99999999", "pet_context_menu"), R"(err "pet not found: pet-99999999")");
  EXPECT_TRUE(desk->calls.empty());
}

// Goes the full way round: the entry's id is given to the handler the menu was shown with, which
// has to split it into pet and action and change that pet's record.
TEST_F(PetMenuOut, AClickOnAnEntryComesBackAsItsAction) {
  ASSERT_TRUE(open_pet_menu(app, *state, "pet-0a1b2c3d", false).ok());
  desk->handler("pet:0a1b2c3d:size-xl");
  EXPECT_EQ(record("0a1b2c3d").instance.scale, 1.0);
}

// The cases run in order on one pet and build on each other. Stay starts off, so its toggle sends
// true; the lane is set to Notch first, so "den" sends the pet to the bottom. The near misses
// after size-xl differ by case, a missing suffix or a trailing space and must do nothing.
TEST_F(PetMenuOut, ActionsChangeTheRecordAndTellThePage) {
  testing::LogCapture log;
  state->pet_windows.lock()->at("pet-0a1b2c3d").instance.lane = Lane::Notch;
  struct Case {
    const char* action;
    const char* message;  // what the page hears; nullptr: nothing
    int events;           // "instances-changed" sent
  } cases[] = {
      {"wave", R"({"type":"command","command":"wave"})", 0},
      {"jump", R"({"type":"command","command":"jump"})", 0},
      {"sleep", R"({"type":"command","command":"sleep"})", 0},
      {"stay", R"({"type":"stay","stay":true})", 1},
      {"den", R"({"type":"setLane","lane":"bottom"})", 1},
      {"size-xl", R"({"type":"setScale","scale":1.0})", 1},
      {"size-S", nullptr, 0},
      {"size-", nullptr, 0},
      {"feed-", nullptr, 0},
      {"feed-soup", nullptr, 0},
      {"Wave", nullptr, 0},
      {"home ", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Messages and events pile up over the whole test, so each case is judged by how much the
    // counts grow, not by their totals.
    const std::size_t heard = received("pet-0a1b2c3d").size();
    const std::size_t told = app.events_named("instances-changed").size();
    run_pet_menu_action(app, "0a1b2c3d", c.action);
    std::vector<json::Json> now = received("pet-0a1b2c3d");
    if (c.message) {
      ASSERT_EQ(now.size(), heard + 1) << c.action;
      EXPECT_EQ(now.back(), json::Json::parse(c.message)) << c.action;
    } else {
      EXPECT_EQ(now.size(), heard) << c.action;
    }
    EXPECT_EQ(app.events_named("instances-changed").size(), told + c.events) << c.action;
  }
  // size-xl set this, and the malformed sizes after it left it alone. Had "home " been taken for
  // "home", the record would be gone and the lookup would throw.
  EXPECT_EQ(record("0a1b2c3d").instance.scale, 1.0);
  EXPECT_TRUE(record("0a1b2c3d").instance.stay);
  EXPECT_THAT(log.lines(), ::testing::Contains("INFO pet-0a1b2c3d stay = true"));

  // A pet that is not out, and ids the pets would not take, change nothing.
  const std::size_t heard = received("pet-0a1b2c3d").size();
  for (const char* action : {"wave", "stay", "den", "size-s", "feed-meal", "play", "flip-run", "home"})
    run_pet_menu_action(app, "ffffffff", action);
  desktop::run_menu_action(app, "pet:pet-0a1b2c3d:size-s");
  desktop::run_menu_action(app, "pet:0A1B2C3D:size-s");
  EXPECT_EQ(received("pet-0a1b2c3d").size(), heard);
  // Both ids above asked for size-s. The scale still being 1.0 shows that neither the "pet-"
  // prefix nor upper-case digits were matched to this pet.
  EXPECT_EQ(record("0a1b2c3d").instance.scale, 1.0);
  EXPECT_EQ(state->pet_windows.lock()->size(), 1u);
}

// Both pets share one library key and their ids differ only in the last digit, so closing by key
// or by a loose match would take the second pet too.
TEST_F(PetMenuOut, SendHomeClosesThatPetOnlyAndOnce) {
  put_out("0a1b2c3e", "l_ash");
  run_pet_menu_action(app, "0a1b2c3d", "home");
  EXPECT_EQ(state->pet_windows.lock()->count("pet-0a1b2c3d"), 0u);
  EXPECT_EQ(state->pet_windows.lock()->count("pet-0a1b2c3e"), 1u);
  EXPECT_EQ(app.events_named("instances-changed").size(), 1u);
  run_pet_menu_action(app, "0a1b2c3d", "home");
  EXPECT_EQ(app.events_named("instances-changed").size(), 1u) << "the second time finds nothing";
}

// The rules edit the needs in place and return the refusal text, or nothing when the act goes
// through. A refused act leaves every value as it was. A snack takes 60 to 75 in the first field,
// but at 95 it is refused; play is refused at 14.9 in the second.
TEST(CareRules, FeedingAndPlayFollowTheRules) {
  struct Case {
    const char* what;
    Needs before;
    CareAct act;
    std::optional<std::string> refusal;
    Needs after;
  } cases[] = {
      {"a snack when hungry", {60, 50, 50, 10, false}, CareAct::Snack, {}, {75, 50, 53, 13, false}},
      {"a meal when fed", {80, 50, 50, 10, false}, CareAct::Meal, {}, {100, 55, 50, 11, false}},
      {"a treat", {70, 50, 90, 149, false}, CareAct::Treat, {}, {80, 50, 100, 150, false}},
      {"full", {95, 50, 50, 10, false}, CareAct::Snack, "Not hungry right now.", {95, 50, 50, 10, false}},
      {"asleep", {10, 50, 50, 10, true}, CareAct::Meal, "Shh\u2026 it's asleep.", {10, 50, 50, 10, true}},
      {"play", {50, 50, 50, 10, false}, CareAct::Play, {}, {47, 42, 70, 12, false}},
      {"too tired", {50, 14.9, 50, 10, false}, CareAct::Play, "Too tired to play.", {50, 14.9, 50, 10, false}},
  };
  for (const Case& c : cases) {
    // Works on a copy, since the rules write into their argument.
    Needs n = c.before;
    std::optional<std::string> refusal = apply_care_rules(n, c.act);
    EXPECT_EQ(refusal, c.refusal) << c.what;
    // Compares the written form of the needs, so a difference counts if write_needs shows it.
    EXPECT_EQ(write_needs(n), write_needs(c.after)) << c.what;
  }
}

TEST_F(PetMenuOut, FeedingFromTheMenuNeedsCareOn) {
  state->settings.lock()->care = false;
  run_pet_menu_action(app, "0a1b2c3d", "feed-meal");
  // With care off the page still gets an answer, a refusal, while the care store stays empty.
  EXPECT_EQ(received("pet-0a1b2c3d").back(), json::Json::parse(R"({"type":"care","event":{"kind":"refuse"}})"));
  EXPECT_TRUE(state->care.lock()->pets.empty()) << "care off changes nothing";

  state->settings.lock()->care = true;
  run_pet_menu_action(app, "0a1b2c3d", "feed-meal");
  // The pet hears what happened, then its new needs.
  auto heard = [&](const char* message) {
    // Searches everything the page has heard. Looking at the last message would not do, because
    // the new needs are sent after the event.
    const std::vector<json::Json> got = received("pet-0a1b2c3d");
    return std::find(got.begin(), got.end(), json::Json::parse(message)) != got.end();
  };
  EXPECT_TRUE(heard(R"({"type":"care","event":{"kind":"eat","food":"meal"}})"));
  // Needs are looked up by the library key, not by the id of the pet that was fed.
  EXPECT_EQ(needs_of_pet(*state, "l_ash")->food, 100);
  run_pet_menu_action(app, "0a1b2c3d", "play");
  EXPECT_TRUE(heard(R"({"type":"care","event":{"kind":"play"}})"));
  // Saving happens in the background, so the file can be checked only once the saver has finished.
  persist::wait_for_saver();
  EXPECT_TRUE(std::filesystem::exists(state->paths.care));
}

TEST_F(PetMenuOut, FlipRunMarksAGridPetAndTurnsAnAnimationPetsArtwork) {
  testing::LogCapture log;
  // Blocking work now queues until run_deferred. That lets the test look in between and see that
  // the click itself has changed nothing yet.
  app.defer_blocking = true;
  run_pet_menu_action(app, "0a1b2c3d", "flip-run");
  EXPECT_TRUE(state->settings.lock()->run_flipped.empty()) << "not on the main thread";
  app.run_deferred();
  EXPECT_EQ(state->settings.lock()->run_flipped, std::vector<std::string>{"l_ash"});
  EXPECT_EQ(received("pet-0a1b2c3d").back()["type"], "settings");
  EXPECT_EQ(app.events_named("settings-changed").size(), 1u);
  // The same action again takes the key back out of the list, so the entry is a toggle.
  run_pet_menu_action(app, "0a1b2c3d", "flip-run");
  app.run_deferred();
  EXPECT_TRUE(state->settings.lock()->run_flipped.empty());

  // An animation pet: its pet.json is rewritten with the other facing, every key kept and sorted.
  const auto folder = home.data_dir() / "pets" / "anim";
  std::filesystem::create_directories(folder);
  // One 8 × 8 frame, hence 64 pixel values. Cut into the 4 × 4 cells named in pet.json it gives
  // two columns and two rows, which matches the 4 frames and 4 delays there.
  testing::write_file(folder / "s.gif", testing::gif_bytes(8, 8, {{0, 0, 8, 8, std::vector<std::uint8_t>(64, 1)}}));
  testing::write_file(folder / "pet.json", R"({"spritesheetPath": "s.gif", "id": "a", "zz": [{"b": 1, "a": 2}],
    "tumbleden": {"animation": {"cellWidth": 4, "cellHeight": 4, "columns": 2, "frames": 4, "delays": [1, 2, 3, 4], "faces": "right"}}})");
  {
    // The inner block releases the library lock before the flip runs, since the flip needs the
    // library too.
    auto library = state->library.lock();
    library->pets_dir = home.data_dir() / "pets";
    library->pets["l_anim"] =
        library::load_pet(folder, folder / ".tumbleden", "l_anim", library::PetSource::Library).value();
  }
  put_out("0a1b2c3e", "l_anim");
  state->pet_windows.lock()->at("pet-0a1b2c3e").channel = app.channel("pet-0a1b2c3e", 2);
  run_pet_menu_action(app, "0a1b2c3e", "flip-run");
  app.run_deferred();
  // The exact text matters: keys are sorted at every level, even inside the "zz" array, while
  // array elements such as the delays keep their order. The unknown "zz" key survives, and the one
  // value changed is "faces", from right to left.
  EXPECT_EQ(testing::read_file(folder / "pet.json"), R"({
  "id": "a",
  "spritesheetPath": "s.gif",
  "tumbleden": {
    "animation": {
      "cellHeight": 4,
      "cellWidth": 4,
      "columns": 2,
      "delays": [
        1,
        2,
        3,
        4
      ],
      "faces": "left",
      "frames": 4
    }
  },
  "zz": [
    {
      "a": 2,
      "b": 1
    }
  ]
})");
  // The entry in memory must turn along with the file, and the page is told to reload, not just
  // sent new settings.
  EXPECT_EQ(state->library.lock()->pets.at("l_anim").animation->faces, library::Facing::Left);
  EXPECT_EQ(received("pet-0a1b2c3e").back()["type"], "reload");
  EXPECT_EQ(app.events_named("library-changed").size(), 1u);
  // This flip lives in pet.json, so the pet's key is not added to the settings list used for grid
  // pets.
  EXPECT_TRUE(state->settings.lock()->run_flipped.empty());

  // A pet gone from the library is only logged.
  state->library.lock()->pets.erase("l_anim");
  // The window record is still out and still names l_anim, so the action gets past the check for a
  // pet that is out and fails at the library lookup.
  run_pet_menu_action(app, "0a1b2c3e", "flip-run");
  app.run_deferred();
  EXPECT_THAT(log.lines(), ::testing::Contains("ERROR could not flip l_anim: pet not found: l_anim"));
}

}  // namespace
}  // namespace tumbleden::pets
