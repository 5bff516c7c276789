// The Quest end to end in the program's own shell with a fixture game.json: the manager's game view
// with its keys in order, game_seen clearing the away report and banking the coins, a refusal that
// leaves game.json as it was, a level-up saved at once; and a pet out holding coins shows them, and a
// click on its body banks them into game.json and the manager's gold chip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "base/json.hpp"
#include "base/persist.hpp"
#include "desktop/manager.hpp"
#include "shell/paths.hpp"
#include "gui/gui_support.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include "gui/pets_on_screen.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Runs the program's shell over a temporary home and checks what the manager page is told against
// what lands in game.json. Each test writes a fixture save, starts the shell through run_driven,
// and from inside the driving lambda sends commands as JavaScript or clicks with the real pointer.
// Replies are gathered in variables outside the lambda and mostly checked after the shell has
// ended. Before a direct read of the file the tests call persist::wait_for_saver, since a save
// still queued would make the comparison meaningless. The script text here is put in front of most
// page scripts and unwraps a reply into its value or an object holding err.
constexpr const char* kCall = R"JS(
const call = async (cmd, args = {}) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd, json: JSON.stringify(args)}));
  return "err" in reply ? {err: reply.err} : reply.ok;
};
)JS";

// Parsing with exceptions off turns a missing or half-written file into a discarded value, so a
// polling caller can look again instead of being thrown out of its wait.
Json game_on_disk(const TempHome& home) {
  return Json::parse(read_file(home.data_dir() / "game.json"), nullptr, false);
}

// Returns a pointer, so it can only use EXPECT: the ASSERT macros need a void function. Callers
// therefore have to assert the result themselves before they dereference it.
std::shared_ptr<shell::Window> open_manager(shell::App& app) {
  show_manager_window(app);
  std::shared_ptr<shell::Window> w;
  // The lookup assigns w on each pass, so after a timeout it may hold a window that exists but
  // never became visible, or null.
  EXPECT_TRUE(testing::spin_until([&] { return (w = app.window("manager")) && w->is_visible(); }, testing::kPageWait));
  if (w) {
    EXPECT_TRUE(testing::page_loaded(*w));
  }
  return w;
}

TEST(QuestGameProgram, TheViewSeenRefusalsAndALevelUpAsTheManagerCallsThem) {
  TempHome home;
  testing::saved_fox_pets(home, "[]");
  // Gold 1000 and a stash of 40 make 1040 the least gold once the coins are banked. The away
  // figures are all above zero, so a cleared report can be told from an untouched one.
  write_file(home.data_dir() / "game.json",
             R"({"version": 6, "salt": 5, "gold": 1000.0, "stash": {"l_fox": 40.0},
                 "away": {"gold": 12.5, "minutes": 3.0, "treasures": 1, "treasureGold": 4.0}})");
  auto context = std::make_shared<const AppContext>(generated_context());
  Json got;
  std::string before_refusal, after_refusal;
  // An ASSERT that fails inside the driving lambda leaves only that lambda; the checks below it
  // still run, on whatever was gathered until then.
  ASSERT_EQ(testing::run_driven(shell_options(context),
                                [&](shell::App& app) {
                                  std::shared_ptr<shell::Window> w = open_manager(app);
                                  ASSERT_TRUE(w);
                                  // The order matters: game_view has to see the away report before
                                  // the first game_seen clears it, and the call with looking false
                                  // has to come before the one that banks the stash, or 40 could
                                  // no longer be seen there.
                                  got = testing::run_js(*w, std::string(kCall) + R"JS(
const view = await call("game_view");
const unseen = await call("game_seen", {looking: false});
const seen = await call("game_seen", {looking: true});
return {keys: Object.keys(view), away: view.away, unseenAway: unseen.away, unseenStash: unseen.stashed,
        seenGold: seen.gold, seenStash: seen.stashed, rev: [view.rev, unseen.rev, seen.rev]};
)JS");
                                  // The banking above changes the save. Were its write still
                                  // queued, it would land between the two snapshots and look as if
                                  // a refusal had written it.
                                  persist::wait_for_saver();
                                  before_refusal = read_file(home.data_dir() / "game.json");
                                  // Two kinds of refusal: stat 4 is read as a number and then
                                  // turned down by the game, while count -1 already fails when the
                                  // arguments are read.
                                  got["refused"] = testing::run_js(*w, std::string(kCall) + R"JS(
return [await call("game_train", {key: "l_fox", stat: 4}),
        await call("game_level_up", {key: "l_fox", count: -1})];
)JS");
                                  persist::wait_for_saver();
                                  after_refusal = read_file(home.data_dir() / "game.json");
                                  // The fixture names no heroes, so l_fox starts from its default
                                  // level and one step is expected to bring it to 2.
                                  got["up"] = testing::run_js(*w, std::string(kCall) + R"JS(
const v = await call("game_level_up", {key: "l_fox", count: 1});
return v.heroes.l_fox.level;
)JS");
                                  persist::wait_for_saver();
                                }),
            0);
  // Object.keys gives the keys in the order they were sent and JSON arrays compare by position, so
  // a moved key fails here just as a missing one does.
  EXPECT_EQ(got["keys"], Json::parse(R"(["gold","income","earners","idleRate","idleNext","heroes","cleared","record",
    "stars","rebirths","starGain","nextStarAt","nextStars","hats","party","reserve","lucky","special","away","rev",
    "account","bag","bagCap","bagUpgrades","bagUpgrade","shop","book","bookBonus","board","potions","alchemy","ore",
    "stranded","stashed","mine"])"))
      << got.dump();
  EXPECT_EQ(got["away"]["gold"], 12.5);
  // The report is emptied even with looking false; only the stash waits for a call with looking
  // true.
  EXPECT_EQ(got["unseenAway"]["gold"], 0);
  EXPECT_EQ(got["unseenAway"]["treasures"], 0);
  EXPECT_EQ(got["unseenStash"], 40) << "not looking: the coins stay with the pet";
  EXPECT_EQ(got["seenStash"], 0);
  // A lower bound, because idle gold may be earned while the script runs.
  EXPECT_GE(got["seenGold"].get<double>(), 1040);
  // Both game_seen calls must raise rev, the first too although it banks nothing, as it has
  // cleared the away report.
  EXPECT_LT(got["rev"][0], got["rev"][1]);
  EXPECT_LT(got["rev"][1], got["rev"][2]);
  EXPECT_EQ(got["refused"][0], Json({{"err", "Unknown stat."}}));
  // rfind with position 0 tests for a prefix: it gives 0 only when the text starts with these
  // words. What follows them is left open.
  EXPECT_EQ(got["refused"][1]["err"].get<std::string>().rfind("invalid args `count` for command `game_level_up`", 0),
            0u);
  EXPECT_EQ(before_refusal, after_refusal) << "a refusal writes nothing";
  EXPECT_EQ(got["up"], 2);
  EXPECT_EQ(game_on_disk(home)["heroes"]["l_fox"]["level"], 2) << "saved at once";
}

// The Mine from the manager: closed below account level 6 (xp 275), then taps, orders, a new shaft.
TEST(QuestGameProgram, TheMineOpensAtLevelSixAndTakesTapsAndOrders) {
  // Both runs share this home. That works because run writes game.json anew each time, so the
  // second does not inherit the first one's state.
  TempHome home;
  testing::saved_fox_pets(home, "[]");
  // Takes the xp as its only difference, so the two runs show the gate and nothing else. It
  // returns a value, hence EXPECT and not ASSERT around the shell.
  const auto run = [&](std::uint32_t xp) {
    write_file(home.data_dir() / "game.json",
               fmt::format(R"({{"version": 6, "salt": 5, "xp": {}, "mine": {{"depth": 260, "maxDepth": 260,
                               "seed": 9, "crystals": 30.0}}}})",
                           xp));
    auto context = std::make_shared<const AppContext>(generated_context());
    Json got;
    EXPECT_EQ(testing::run_driven(shell_options(context),
                                  [&](shell::App& app) {
                                    std::shared_ptr<shell::Window> w = open_manager(app);
                                    ASSERT_TRUE(w);
                                    // The script leaves early when the first taps are refused, so
                                    // a closed mine answers only first and order. Otherwise it
                                    // sinks a shaft, tries a second at once, then sends 20 more
                                    // batches of 10 taps about 10 ms apart, far faster than taps
                                    // are credited. The clock starts before the first call, so the
                                    // measured time covers the whole span in which taps can be
                                    // earned.
                                    got = testing::run_js(*w, std::string(kCall) + R"JS(
const start = performance.now();
const first = await call("game_mine", {taps: 10, weak: 0, seq: 7});
const order = await call("game_act", {action: {type: "mine", order: {type: "digger", tier: 7, count: 1}}});
if ("err" in first) return {first, order};
const shaft = await call("game_act", {action: {type: "mine", order: {type: "newShaft"}}});
const again = await call("game_act", {action: {type: "mine", order: {type: "newShaft"}}});
let last = first;
for (let i = 0; i < 20; ++i) {
  await new Promise((done) => setTimeout(done, 10));
  last = await call("game_mine", {taps: 10, weak: 0, seq: 8 + i});
}
const seconds = (performance.now() - start) / 1000;
return {first, order, shaft: shaft.mine, again, seq: last.seq, later: last.mine.stats.taps - first.mine.stats.taps,
        seconds};
)JS");
                                    persist::wait_for_saver();
                                  }),
              0);
    return got;
  };

  // 274 is one xp short of level 6, so this and the run with 275 test both sides of the border.
  const Json closed = run(274);
  EXPECT_EQ(closed["first"], Json({{"err", "The Mine isn't open yet."}})) << closed.dump();
  EXPECT_EQ(closed["order"], Json({{"err", "The Mine isn't open yet."}}));

  const Json open = run(275);
  // Asserted, because a refusal here would leave the later keys absent and bury the real reason
  // under a row of failures.
  ASSERT_TRUE(open["first"].contains("mine")) << open.dump();
  EXPECT_EQ(open["first"]["seq"], 7);
  // The opening batch of 10 is credited in full; the limit shows only in the batches that follow
  // it.
  EXPECT_EQ(open["first"]["mine"]["stats"]["taps"], 10);
  EXPECT_EQ(open["order"], Json({{"err", "There's no such digger."}}));
  EXPECT_EQ(open["shaft"]["relics"], 160);
  // The first new shaft replaced the one at depth 260, so the second order, sent straight after
  // it, finds too little depth and is refused.
  EXPECT_EQ(open["again"], Json({{"err", "A new shaft opens past 100 m."}}));
  // The loop counts i from 0 to 19 and sends 8 + i, so the last batch carries 8 + 19 = 27 and the
  // reply must echo it.
  EXPECT_EQ(open["seq"], 27);
  // At most 15 taps a second, however the batches are cut (the first's fraction can add one).
  EXPECT_LE(open["later"].get<double>(), std::floor(15 * open["seconds"].get<double>()) + 1) << open.dump();
  // Reads the second run's file, as that run wrote over the first. The relics must match the 160
  // the page was told.
  const Json mine = game_on_disk(home)["mine"];
  EXPECT_EQ(mine.size(), 31u);
  EXPECT_EQ(mine["relics"], 160);
}

// The coin pile's gold edge, #d9a020, counted in the pet window's pixels.
int coin_pixels(Display* d, const testing::PetWindowSeen& s) {
  XImage* image = XGetImage(d, s.id, 0, 0, s.w, s.h, AllPlanes, ZPixmap);
  if (!image) return 0;
  // The mask drops whatever lies above the 24 colour bits, such as alpha in a 32-bit window. The
  // match is exact, so pixels blended with a neighbour are not counted.
  int n = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if ((XGetPixel(image, x, y) & 0xffffff) == 0xd9a020) ++n;
  XDestroyImage(image);
  return n;
}

// The window's distinct colours, for a failure's message.
std::string colours(Display* d, const testing::PetWindowSeen& s) {
  XImage* image = XGetImage(d, s.id, 0, 0, s.w, s.h, AllPlanes, ZPixmap);
  if (!image) return "none";
  // The set removes repeats and sorts, which keeps the message short and in a steady order.
  std::set<unsigned long> seen;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) seen.insert(XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  std::string out;
  for (unsigned long c : seen) out += fmt::format(" {:06x}", c);
  return out;
}

TEST(QuestGameProgram, APetHoldingCoinsShowsThemAndAClickOnItBanksThem) {
  TempHome home;
  testing::saved_fox_pets(home, R"([{"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500,
                                     "stay": false, "lane": "bottom"}])");
  // Without wandering the pet stays where it lands, so the wait for stillness can end and the
  // click position stays true.
  write_file(home.config_dir() / "settings.json", R"({"wander": false})");
  // 1000 in hand and 500 with the pet: at least 1500 once the click has banked them.
  write_file(home.data_dir() / "game.json", R"({"version": 6, "salt": 5, "gold": 1000.0, "stash": {"l_fox": 500.0}})");
  // The pets' pictures from the build's resources, beside the program's binary one folder up.
  std::error_code ec;
  // The override outlives this test's locals, so it is taken back at the end; tests that follow in
  // the same process would otherwise look for resources here.
  shell::set_resource_dir_override(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path());
  // Parks the pointer far from the pet, which starts at x 300, so that it does not rest on it
  // while the pile is being looked for.
  ASSERT_EQ(std::system("xdotool mousemove 1900 10"), 0);
  // A connection of the test's own, used to read windows and pixels from outside the shell.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  auto context = std::make_shared<const AppContext>(generated_context());
  // after starts at -1, a count no picture can give, so a wait that never counted cannot pass for
  // an empty pile.
  int shown = 0, after = -1;
  Json saved, chip;
  ASSERT_EQ(testing::run_driven(
                shell_options(context),
                [&](shell::App& app) {
                  testing::PetWindowSeen s;
                  // -1 stands for no earlier look, so stillness takes two looks that agree.
                  int last_y = -1;
                  // Landed and still (the same place twice running): the pile shows above the pet.
                  ASSERT_TRUE(testing::spin_until(
                      [&] {
                        // No pet window yet just means another look. The save puts out a single
                        // pet, so the last window in the list is the one wanted.
                        std::vector<testing::PetWindowSeen> pets = testing::pet_windows_on_screen(d);
                        if (pets.empty()) return false;
                        s = pets.back();
                        shown = coin_pixels(d, s);
                        // The second half keeps a pet that has not begun to fall from passing as
                        // landed: it is saved at y 500, and only a window whose bottom edge is
                        // below 1000 counts.
                        const bool still = s.y == last_y && s.y + s.h > 1000;
                        last_y = s.y;
                        return shown > 0 && still;
                      },
                      std::chrono::seconds(20)))
                      << "at " << s.x << "," << s.y << " " << s.w << "x" << s.h << ", colours " << colours(d, s);
                  // The body, as the pet's own tests click it: the middle across, 69 above the
                  // window's bottom edge (its feet are 14 above it).
                  const int body_x = s.x + s.w / 2, body_y = s.y + s.h - 69;
                  // Move and click go out in one xdotool command, so the click lands where the
                  // pointer was just put.
                  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {} click 1", body_x, body_y).c_str()), 0);
                  ASSERT_EQ(std::system("xdotool mousemove 1900 10"), 0);
                  // The click is handled by the shell's own loop, so the file is polled. is_object
                  // has to come first: a discarded parse has no members, and indexing it would
                  // throw.
                  ASSERT_TRUE(testing::spin_until([&] {
                    saved = game_on_disk(home);
                    return saved.is_object() && !saved["stash"].contains("l_fox");
                  }));
                  // The emptiness test guards back(), and the count is stored as it is compared,
                  // so after holds the last one seen when the wait ends.
                  ASSERT_TRUE(testing::spin_until([&] {
                    std::vector<testing::PetWindowSeen> pets = testing::pet_windows_on_screen(d);
                    return !pets.empty() && (after = coin_pixels(d, pets.back())) == 0;
                  }));
                  // Opened only after the stash has gone from the file, so the chip has the banked
                  // sum to show.
                  std::shared_ptr<shell::Window> w = open_manager(app);
                  ASSERT_TRUE(w);
                  ASSERT_TRUE(testing::page_until(*w, R"(document.querySelector(".gold-chip"))"));
                  chip = testing::run_js(*w, R"JS(return document.querySelector(".gold-chip").textContent;)JS");
                }),
            0);
  XCloseDisplay(d);
  shell::set_resource_dir_override(std::nullopt);
  EXPECT_GT(shown, 0);
  EXPECT_EQ(after, 0) << "the pile went with the click";
  EXPECT_GE(saved["gold"].get<double>(), 1500.0) << saved.dump();
  EXPECT_LT(saved["gold"].get<double>(), 1600.0) << "the coins and a few ticks of idle gold";
  ASSERT_TRUE(chip.is_string()) << chip.dump();
  // Keeping only the digits removes signs and group separators: 1,503 becomes 1503. An empty
  // result is read as 0, because stoi throws on text without a number.
  std::string digits;
  for (char c : chip.get<std::string>())
    if (c >= '0' && c <= '9') digits += c;
  EXPECT_GE(std::stoi(digits.empty() ? "0" : digits), 1500) << chip.dump();
}


// game_act as the Quest tab calls it: each message that does not read answers the reader's words,
// the ones that read are refused by their rules or until their rules come, and none of them rewrites
// game.json.
TEST(QuestGameProgram, GameActAnswersTheReadersWordsAndWritesNothing) {
  TempHome home;
  testing::saved_fox_pets(home, "[]");
  write_file(home.data_dir() / "game.json", R"({"version": 6, "salt": 5, "gold": 1000.0})");
  auto context = std::make_shared<const AppContext>(generated_context());
  Json got;
  std::string before, after;
  ASSERT_EQ(testing::run_driven(shell_options(context),
                                [&](shell::App& app) {
                                  std::shared_ptr<shell::Window> w = open_manager(app);
                                  ASSERT_TRUE(w);
                                  // A write left over from start-up would otherwise land after the
                                  // first snapshot and be blamed on a refusal.
                                  persist::wait_for_saver();
                                  before = read_file(home.data_dir() / "game.json");
                                  // JSON.stringify would spoil these cases: it writes 5.0 as 5,
                                  // turns 1e400 into null and cannot repeat a key. send therefore
                                  // takes finished text, and act is used only where the value
                                  // survives. The order of the list is the order of the expected
                                  // answers below.
                                  got = testing::run_js(*w, R"JS(
// The argument text as written, so that 5.0 and a repeated key reach the program as they stand.
const send = async (json) => {
  const reply = JSON.parse(await webkit.messageHandlers.tumbleden.postMessage({cmd: "game_act", json}));
  return "err" in reply ? reply.err : reply.ok;
};
const act = (action) => send(JSON.stringify({action}));
const mine = (order) => act({type: "mine", order});
let deep = "1";
for (let i = 0; i < 200; i++) deep = `{"type":"sell","items":${deep}}`;
return [
  await send("{}"),
  await act({type: "Sell"}),
  await act({type: 3}),
  await act("sell"),
  await act({type: "lock", item: 1}),
  await act({type: "socketStone", key: "a", colour: 300, size: 1}),
  await send('{"action":{"type":"sell","items":[5.0]}}'),
  await mine({type: 10}),
  await mine({type: "digger"}),
  await mine({type: "claim", slot: -1}),
  await act({type: "enhance", item: 1}),
  await mine({type: "takeOre", junk: {}}),
  await act({type: "unsocketStone", key: "l_fox", colour: 7}),
  await send(`{"action":${deep}}`),
  await send('{"action":{"type":"sell","type":"lock"}}'),
  await send('{"action":{"type":"sell","items":[1e400]}}'),
  await send('{"action":{"type":"sell","items":[18446744073709551616]}}'),
];
)JS");
                                  persist::wait_for_saver();
                                  after = read_file(home.data_dir() / "game.json");
                                }),
            0);
  // Put before the messages about an action that could not be read. The last three expected
  // answers go without it, because those actions did read and were then refused by the game's
  // rules.
  const std::string bad = "invalid args `action` for command `game_act`: ";
  // One answer for each of the first 13 calls. Some pairs mark the line between reading and rules:
  // colour 300 does not fit a u8 and fails as it is read, colour 7 fits and is refused as no such
  // stone. The needless junk field on takeOre is passed over, so that call gets as far as the
  // Mine's own refusal.
  const Json want = Json::array({
      bad + "command game_act missing required key action",
      bad + "unknown variant `Sell`, expected one of `equipItem`, `equipMany`, `unequip`, `upgradeBag`, `sell`, "
            "`lock`, `enhance`, `reforge`, `salvage`, `shopBuy`, `shopReroll`, `addTalent`, `removeTalent`, "
            "`resetTalents`, `setReserve`, `setFx`, `claimBounty`, `dropBounty`, `openChest`, `buyPotion`, "
            "`merge`, `socketStone`, `unsocketStone`, `combineStones`, `reclaimGear`, `mine`",
      bad + "invalid type: number, expected variant identifier",
      bad + "invalid type: string \"sell\", expected internally tagged enum GameAction",
      bad + "missing field `locked`",
      bad + "invalid value: integer `300`, expected u8",
      bad + "invalid type: floating point `5.0`, expected u32",
      bad + "invalid value: integer `10`, expected variant index 0 <= i < 10",
      bad + "missing field `tier`",
      bad + "invalid value: integer `-1`, expected u64",
      "Enhancing gear isn't open yet.",
      "The Mine isn't open yet.",
      "No such stone.",
  });
  ASSERT_TRUE(got.is_array()) << got.dump();
  // 13 exact answers and 4 checked separately make 17, the number of calls in the script.
  // Asserted, since the loops below index by these sizes.
  ASSERT_EQ(got.size(), want.size() + 4) << got.dump();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
  // Too deep, a key given twice, a number past every double: the shell's strict reading refuses them.
  for (std::size_t i = want.size(); i < want.size() + 3; ++i)
    EXPECT_TRUE(got[i].get<std::string>().starts_with("invalid args for command `game_act`: ")) << got[i];
  // 18446744073709551616 is 2 to the 64th, one more than a u64 holds. It still fits a double, so
  // it passes the strict reading and is refused later as a floating point number.
  EXPECT_EQ(got.back(), bad + "invalid type: floating point `1.8446744073709552e+19`, expected u32");
  // Two empty texts would be equal as well, so the comparison below means something only if the
  // file had content.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before) << "no refusal rewrites game.json";
}

// The bag as the Quest tab works it: refused sales leave game.json as it was; a sale and an equip are
// saved at once; an action that fills nothing answers every result key with its default.
TEST(QuestGameProgram, SellingAndEquippingAreSavedAtOnceAndResultsCarryEveryKey) {
  TempHome home;
  testing::saved_fox_pets(home, "[]");
  // Items 1 and 2 differ only in the lock, so a different outcome in the sale can come from
  // nothing else. Item 3 is left for the equip.
  write_file(home.data_dir() / "game.json", R"({"version": 6, "salt": 5, "gold": 1000.0, "nextItem": 10, "bag": [
      {"id": 1, "slot": "ring", "rarity": "common", "ilvl": 1, "base": 10, "quality": 50, "locked": true},
      {"id": 2, "slot": "ring", "rarity": "common", "ilvl": 1, "base": 10, "quality": 50},
      {"id": 3, "slot": "helmet", "rarity": "common", "ilvl": 1, "base": 10, "quality": 50}]})");
  auto context = std::make_shared<const AppContext>(generated_context());
  Json refused, sold, worn, reserve;
  std::string before, after;
  ASSERT_EQ(testing::run_driven(shell_options(context),
                                [&](shell::App& app) {
                                  std::shared_ptr<shell::Window> w = open_manager(app);
                                  ASSERT_TRUE(w);
                                  persist::wait_for_saver();
                                  before = read_file(home.data_dir() / "game.json");
                                  // An empty list and a list holding only a locked item both come
                                  // down to nothing sold, and get the same refusal.
                                  refused = testing::run_js(*w, std::string(kCall) + R"JS(
return [await call("game_act", {action: {type: "sell", items: []}}),
        await call("game_act", {action: {type: "sell", items: [1]}})];
)JS");
                                  persist::wait_for_saver();
                                  after = read_file(home.data_dir() / "game.json");
                                  // A mixed sale is not refused: item 1 is passed over and item 2
                                  // goes for 18, so 1000 becomes 1018.
                                  sold = testing::run_js(*w, std::string(kCall) + R"JS(
return await call("game_act", {action: {type: "sell", items: [1, 2]}});
)JS");
                                  persist::wait_for_saver();
                                  // The file is copied beside the reply now, because the equip
                                  // that follows rewrites it.
                                  sold["disk"] = game_on_disk(home);
                                  worn = testing::run_js(*w, std::string(kCall) + R"JS(
return await call("game_act", {action: {type: "equipItem", key: "l_fox", item: 3}});
)JS");
                                  persist::wait_for_saver();
                                  worn["disk"] = game_on_disk(home);
                                  // The keys are taken before view is deleted, so the list still
                                  // names it while rest keeps just the result fields.
                                  reserve = testing::run_js(*w, std::string(kCall) + R"JS(
const r = await call("game_act", {action: {type: "setReserve", key: null}});
const keys = Object.keys(r);
delete r.view;
return {keys, rest: r};
)JS");
                                }),
            0);
  const Json nothing = {{"err", "Nothing to sell (locked items stay)."}};
  // The array is spelled out with Json::array because a braced list of pairs that begin with text,
  // like the one above, becomes an object.
  EXPECT_EQ(refused, Json::array({nothing, nothing}));
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before) << "a refused sale writes nothing";
  EXPECT_EQ(sold["gold"], 18) << sold.dump();
  EXPECT_EQ(sold["view"]["gold"], 1018);
  // Asserted, so that the element read next is sure to exist.
  ASSERT_EQ(sold["disk"]["bag"].size(), 2u) << "saved at once";
  EXPECT_EQ(sold["disk"]["bag"][0]["id"], 1) << "the locked one stays";
  EXPECT_EQ(sold["disk"]["gold"], 1018);
  EXPECT_EQ(worn["item"]["id"], 3) << worn.dump();
  EXPECT_EQ(worn["disk"]["heroes"]["l_fox"]["gear"]["helmet"]["id"], 3) << "saved at once";
  ASSERT_EQ(worn["disk"]["bag"].size(), 1u) << "out of the bag";
  EXPECT_EQ(reserve["keys"], Json::parse(R"(["view","gold","item","xp","accountUp","unlocks","enhanced","made",
    "madeCount","stone","ore","rolled","sold","chestFilled","streakUp","lucky","mine"])"));
  const Json defaults = Json::parse(R"({"gold":0,"item":null,"xp":0,"accountUp":null,"unlocks":[],
    "enhanced":null,"made":null,"madeCount":0,"stone":null,"ore":0,"rolled":null,"sold":0,"chestFilled":false,
    "streakUp":false,"lucky":false,"mine":null})");
  // Indexing an absent key gives null, which would match the null defaults; the key list checked
  // above is what rules that out.
  for (const auto& [key, value] : defaults.items()) EXPECT_EQ(reserve["rest"][key], value) << key;
}

}  // namespace
}  // namespace tumbleden
