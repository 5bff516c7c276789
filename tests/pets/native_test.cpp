// Pets drawn by the program against the tests' fake app: what a pet's window is drawn, shaped and
// outlined with, when the one clock wakes, and what the pointer and the program's messages do.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/masks.hpp"
#include "pets/native.hpp"
#include "support/fake_app.hpp"

namespace {

namespace pets = tumbleden::pets;
using tumbleden::Result;
using tumbleden::json::Json;
using tumbleden::library::RgbaImage;
using tumbleden::testing::FakeApp;
using tumbleden::testing::FakeTimer;
using tumbleden::testing::FakeWindow;

// A sheet of 8 × 11 cells, 1536 × 2288 pixels in all. Most tests show it at scale 0.5, which makes
// a cell 96 × 104 in the window.
constexpr std::uint32_t kCellW = 192, kCellH = 208, kCols = 8, kRows = 11;
// The frames in use in each row. Rows with fewer than 8 leave their last cells unused.
const int kFrames[kRows] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};

// The bounds given for each row are those of the block grid_sheet() paints, so the entry and the
// pixels describe the same body. Change one and the other has to follow.
Json grid_entry() {
  Json rows = Json::array();
  for (int f : kFrames) rows.push_back({{"frames", f}, {"top", 40}, {"bottom", 200}, {"left", 50}, {"right", 140}});
  return {{"key", "l_test"}, {"version", 2}, {"layout", {{"kind", "zarvo"}}}, {"rows", rows}};
}

// Every cell an opaque block over [50, 140) × [40, 200).
pets::SheetPixels grid_sheet() {
  pets::SheetPixels s;
  s.image = RgbaImage(kCellW * kCols, kCellH * kRows);
  for (std::uint32_t cy = 0; cy < kRows; ++cy)
    for (std::uint32_t cx = 0; cx < kCols; ++cx)
      for (std::uint32_t y = 40; y < 200; ++y)
        for (std::uint32_t x = 50; x < 140; ++x) {
          // Pixels are four bytes each, row by row over the whole sheet and not cell by cell.
          // Pixel (50, 40) of the second cell in the top row starts at (40 × 1536 + 192 + 50) × 4
          // = 246728.
          std::uint8_t* p = &s.image.pixels[((cy * kCellH + y) * std::size_t(s.image.width) + cx * kCellW + x) * 4];
          p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
        }
  s.cell_w = kCellW;
  s.cell_h = kCellH;
  s.cols = kCols;
  // A cell's number is its row times 8 plus its column, so row 0 lists 0 to 5 and row 1 starts at
  // 8. Cells past a row's frames are painted but not listed.
  for (std::uint32_t r = 0; r < kRows; ++r)
    for (int f = 0; f < kFrames[r]; ++f) s.cells.push_back(r * kCols + f);
  return s;
}

// Tiny pictures with just enough variety for the tests, which count pictures and measure widths
// rather than look at them. Each letter is a palette key, and every row of a picture has to be as
// long as its width.
pets::engine::PetArt test_art() {
  pets::engine::PetArt a;
  a.palette = {{'k', 0x102030}, {'y', 0xfbf236}};
  const pets::engine::Picture coin{2, 2, {"yy", "ky"}};
  a.small_coin = a.heart = a.sparkle = coin;
  for (int i = 0; i < 4; ++i) a.coins[i] = pets::engine::Picture{2 + i, 2, {std::string(2 + i, 'y'), std::string(2 + i, 'k')}};
  a.nudge_icons["bell"] = coin;
  a.hats["crown"] = pets::engine::Picture{4, 2, {"yyyy", "kkkk"}};
  return a;
}

// The boxes of one colour wider than a pixel a draw holds (the bubble's box; not the grip's dots).
std::size_t boxes(const std::vector<tumbleden::shell::Layer>& layers) {
  return std::count_if(layers.begin(), layers.end(), [](const auto& l) { return !l.picture && l.w > 1; });
}
std::size_t pictures(const std::vector<tumbleden::shell::Layer>& layers) {
  return std::count_if(layers.begin(), layers.end(), [](const auto& l) { return l.picture != nullptr; });
}

// The fake program around the native pets: a clock that moves only when a test moves it, hooks
// that note their calls as text, and the channels through which a test plays the program. The
// hooks capture `this`, so a Life must not be copied or moved. `app` is declared before `native`,
// so it outlives the pets that use it.
struct Life {
  FakeApp app;
  double now = 1000;
  std::vector<std::string> calls;
  bool sheet_fails = false;
  int sheet_loads = 0;
  std::vector<std::shared_ptr<tumbleden::shell::Channel>> channels;
  std::shared_ptr<const tumbleden::library::HitMasks> masks;
  std::shared_ptr<pets::NativePets> native;

  bool start_hidden = false;
  // The start's settings: idle in place unless it wanders.
  Json settings = {{"wander", false}, {"hoverCard", true}};
  // The coins' answers, held until a test gives them.
  std::vector<std::function<void(double, double)>> answers;

  explicit Life(bool with_art = false) {
    // The masks come from the same pixels the sheet hook serves, so what is drawn and what can be
    // hit agree.
    pets::SheetPixels sheet = grid_sheet();
    masks = std::make_shared<const tumbleden::library::HitMasks>(
        tumbleden::library::build_hit_masks(sheet.image, sheet.cells, kCellW, kCellH, kCols, {}));
    pets::NativeHooks h;
    h.start = [this](const std::string& label, std::shared_ptr<tumbleden::shell::Channel> channel) -> Result<Json> {
      // Kept so that a test can send messages to the pet later. Channels stand in the order the
      // pets were put out, so the first pet's is channels[0].
      channels.push_back(channel);
      return Json{{"pet", grid_entry()},
                  {"instance", {{"scale", 0.5}}},
                  {"settings", settings},
                  {"displays", Json::array({{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}, {"wx", 0}, {"wy", 0},
                                             {"ww", 1920}, {"wh", 1040}}})},
                  {"x", 600},
                  {"y", 900},
                  {"hidden", start_hidden}};
    };
    h.ready = [this](const std::string& label) { calls.push_back("ready " + label); };
    h.persist = [this](const std::string&, double x, double y) {
      calls.push_back("persist " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
    h.hover = [this](const std::string&, bool on) { calls.push_back(on ? "hover on" : "hover off"); };
    h.menu = [this](const std::string&) { calls.push_back("menu"); };
    h.scale = [this](const std::string&, double s) { calls.push_back("scale"); };
    h.log = [this](const std::string&, std::string_view level, std::string_view) {
      calls.push_back("log " + std::string(level));
    };
    h.sheet = [this](const std::string&) -> Result<pets::SheetPixels> {
      // Counted before the failure is decided, so a test sees how often the sheet was asked for
      // even when it was never served.
      ++sheet_loads;
      if (sheet_fails) return tumbleden::make_error("gone");
      return grid_sheet();
    };
    h.masks = [this](const std::string&) { return masks; };
    h.collect = [this](const std::string&, std::function<void(double, double)> answer) {
      calls.push_back("collect");
      // The coins are not answered here. Holding the answer lets a test look at the time in
      // between, or answer after the pet is gone.
      answers.push_back(std::move(answer));
    };
    h.nudge = [this](const std::string&) { calls.push_back("nudge"); };
    h.coins = [this](const std::string&, int step, double volume) {
      calls.push_back("chime " + std::to_string(step) + " " + std::to_string(int(volume)));
    };
    // Without art the hook stays null, and the plain tests get the sprite alone.
    if (with_art) h.art = std::make_shared<const pets::engine::PetArt>(test_art());
    h.now = [this] { return now; };
    native = std::make_shared<pets::NativePets>(app, std::move(h));
  }

  // The window is made first and then attached, as the pet draws into it at once. Its height of
  // 139 is the 104 px cell and a margin of 35 above it.
  std::shared_ptr<FakeWindow> out(const std::string& label) {
    auto made = app.create_drawn_window({label, "Tumbleden Pet", 600, 900, 96, 139});
    EXPECT_TRUE(made);
    EXPECT_TRUE(native->attach(label, *made));
    return std::static_pointer_cast<FakeWindow>(app.window(label));
  }
  // at(0) throws when no timer was made, so a test that needs one cannot run on without it.
  FakeTimer& timer() { return *app.timers.at(0); }
  // Fires the one timer at its time until `until`.
  void run_until(double until, const std::function<void()>& after_each = {}) {
    // The armed value is a delay counted from `now`, not a time of day. It is cleared before
    // firing because the callback arms the next wake itself, and clearing afterwards would lose
    // that. A callback that kept asking for a delay of 0 would never let this loop end.
    while (timer().armed && now + *timer().armed <= until) {
      now += *timer().armed;
      timer().armed.reset();
      timer().fire();
      if (after_each) after_each();
    }
    now = until;
  }
  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
  void pointer(FakeWindow& w, tumbleden::shell::PointerEvent::Kind kind, double x, double y, int button = 1) {
    tumbleden::shell::PointerEvent e;
    e.kind = kind;
    e.button = button;
    e.x = x;
    e.y = y;
    // Root coordinates are worked out from where the window stands at this moment. A drag moves
    // the window, so the same x and y give other root values later.
    e.root_x = w.position.first + x;
    e.root_y = w.position.second + y;
    w.pointer(e);
  }
};

using Kind = tumbleden::shell::PointerEvent::Kind;

TEST(NativePets, StartsDrawnShapedAndReadyWithOneWake) {
  Life life;
  auto w = life.out("pet-0000000a");
  ASSERT_EQ(w->drawn.size(), 1u);
  ASSERT_EQ(w->drawn[0].size(), 1u);
  EXPECT_EQ(w->drawn[0][0].picture->width(), 96);
  EXPECT_EQ(w->size, (std::pair{96, 104 + 35}));  // the cell and the margin above it
  // The shape is the body's rectangle, not the whole window and not nothing.
  ASSERT_FALSE(w->input_shapes.empty());
  // Two cases have to be told apart: no value means the whole window takes input, an empty list
  // means none of it does.
  ASSERT_TRUE(w->input_shapes.back().has_value());
  EXPECT_FALSE(w->input_shapes.back()->empty());
  EXPECT_EQ(life.count("ready pet-0000000a"), 1);
  ASSERT_EQ(life.app.timers.size(), 1u);
  EXPECT_TRUE(life.timer().armed);
}

// What a view shows wherever the window stands.
bool same_look(pets::engine::Shown a, pets::engine::Shown b) {
  // Both arguments are copies, so overwriting the position harms nothing. Only the position is
  // levelled: a window that changed its size still counts as a changed look.
  a.window.x = b.window.x;
  a.window.y = b.window.y;
  return a == b;
}

TEST(NativePets, DrawsOnlyWhenWhatItShowsChanged) {
  const Json lively = {{"wander", true}, {"activity", "lively"}, {"walkSpeed", "fast"}};
  // An idle pet and a lively one run through the same minute. The first shows that frames alone
  // cause draws, the second that moving about adds none.
  for (const Json& settings : {Json{{"wander", false}}, lively}) {
    SCOPED_TRACE(settings.dump());
    Life life;
    life.settings = settings;
    auto w = life.out("pet-0000000a");
    const pets::engine::Controller* c = life.native->controller("pet-0000000a");
    pets::engine::Shown last = c->shown();
    // These counts start after the first draw made on attaching, so each wake is judged by what it
    // added itself.
    std::size_t draws = w->drawn.size(), wakes = 0, changes = 0, moves = 0;
    std::set<double> cells{last.cell};
    life.run_until(life.now + 60000, [&] {
      ++wakes;
      const bool changed = !same_look(c->shown(), last);
      changes += changed;
      moves += c->shown().window.x != last.window.x || c->shown().window.y != last.window.y;
      // A move alone draws nothing: the window is only placed.
      EXPECT_EQ(w->drawn.size(), draws + (changed ? 1 : 0)) << "wake " << wakes;
      // Taken afresh at each wake, so one failed wake does not make all the later ones fail too.
      draws = w->drawn.size();
      last = c->shown();
      cells.insert(last.cell);
    });
    EXPECT_GT(changes, 10u) << "even an idle pet changes frames";
    if (settings.value("wander", false)) {
      EXPECT_GT(moves, 0u) << "a wandering pet walks";
    }
    // Pictures are made once per cell shown, never per draw.
    EXPECT_LE(life.app.pictures_made, static_cast<int>(cells.size()));
    EXPECT_EQ(life.sheet_loads, 1);
  }
}

TEST(NativePets, WalkingPetsShareTheirWakes) {
  Life life;
  life.settings = {{"wander", true}, {"activity", "lively"}, {"walkSpeed", "fast"}};
  life.out("pet-0000000a");
  // The second pet starts 7 ms late, so two pets on clocks of their own would keep waking 7 ms
  // apart. The test needs this offset: started together, they would look shared by chance.
  life.run_until(life.now + 7);  // out of step with the first
  life.out("pet-0000000b");
  const pets::engine::Controller* a = life.native->controller("pet-0000000a");
  const pets::engine::Controller* b = life.native->controller("pet-0000000b");
  // While both tick with the display, one wake a display frame serves both: no wake comes a few
  // milliseconds after the other pet's.
  std::optional<double> last;
  int together = 0, close = 0;
  life.run_until(life.now + 60000, [&] {
    const bool both = a->next().frames && b->next().frames;
    if (both && last) {
      ++together;
      // A display frame at 60 Hz is about 16.7 ms, so a gap under 12 ms means a wake in between,
      // made for one pet only.
      close += life.now - *last < 12;
    }
    // Forgotten as soon as either pet leaves the display's rhythm, so a gap is measured only
    // between two neighbouring wakes that both share.
    last = both ? std::optional(life.now) : std::nullopt;
  });
  EXPECT_GT(together, 30) << "the two walked at the same time";
  // A few close wakes are allowed, fewer than one in ten, for the moments when a pet joins or
  // leaves the rhythm.
  EXPECT_LT(close * 10, together);
}

TEST(NativePets, HiddenPetsNeverWake) {
  Life life;
  auto w = life.out("pet-0000000a");
  life.channels[0]->send(Json{{"type", "hidden"}, {"hidden", true}});
  // Disarmed by the message itself, without waiting for one more wake. The run below then has
  // nothing to fire and only moves the clock.
  EXPECT_FALSE(life.timer().armed);
  const std::size_t draws = w->drawn.size();
  life.run_until(life.now + 10000);
  EXPECT_EQ(w->drawn.size(), draws);
  life.channels[0]->send(Json{{"type", "hidden"}, {"hidden", false}});
  EXPECT_TRUE(life.timer().armed);
}

TEST(NativePets, APetThatStartsHiddenNeverWakesUntilShown) {
  Life life;
  life.start_hidden = true;
  auto w = life.out("pet-0000000a");
  EXPECT_EQ(w->drawn.size(), 1u) << "drawn once, ready for when it shows";
  EXPECT_FALSE(life.timer().armed);
  life.channels[0]->send(Json{{"type", "hidden"}, {"hidden", false}});
  EXPECT_TRUE(life.timer().armed);
  // A delay of 0 would fire again at the same instant without end, so being armed is not enough
  // here.
  EXPECT_GT(*life.timer().armed, 0) << "not at once and again for ever";
}

TEST(NativePets, DragAndThrowGrabsThePointerAndKeepsTheRestingPlace) {
  Life life;
  auto w = life.out("pet-0000000a");
  const auto start = w->position;
  life.pointer(*w, Kind::Press, 48, 90);
  EXPECT_TRUE(w->grabbed);
  life.run_until(life.now + 20);
  EXPECT_FALSE(w->input_shapes.back().has_value()) << "the whole window takes input while pressed";
  // Taken after the press has had time to act, since the window may have moved by then. The drag
  // is measured from this point.
  const double x0 = w->position.first + 48, y0 = w->position.second + 90;
  // Ten steps of 30 px left and 20 px up, 300 and 200 in all. The clock moves 16 ms between them,
  // because a throw needs a speed, and steps at one instant would give none.
  for (int i = 1; i <= 10; ++i) {
    tumbleden::shell::PointerEvent e;
    e.kind = Kind::Motion;
    e.root_x = x0 - 30.0 * i;
    e.root_y = y0 - 20.0 * i;
    w->pointer(e);
    life.run_until(life.now + 16);
  }
  life.pointer(*w, Kind::Release, 48, 90);
  EXPECT_FALSE(w->grabbed);
  EXPECT_NE(w->position, start);
  life.run_until(life.now + 10000);
  // What is kept is the top of the cell, not of the window, so the margin of 35 is added to the
  // window's y. Counting exactly one such call also shows that the places passed in flight were
  // not kept over it.
  EXPECT_EQ(life.count("persist " + std::to_string(w->position.first) + "," +
                       std::to_string(w->position.second + 35)),
            1)
      << "the place it came to rest, once";
}

TEST(NativePets, TapRightClickAndWheel) {
  Life life;
  auto w = life.out("pet-0000000a");
  life.pointer(*w, Kind::Press, 48, 90, 3);
  EXPECT_EQ(life.count("menu"), 1);
  tumbleden::shell::PointerEvent wheel;
  wheel.kind = Kind::Scroll;
  wheel.scroll = -1;
  wheel.ctrl = true;
  w->pointer(wheel);
  life.run_until(life.now + 1000);
  EXPECT_GT(w->size.first, 96) << "Ctrl and the wheel up make the pet bigger";
  EXPECT_EQ(life.count("scale"), 1) << "the size is kept once it settles";
  // The margin is read from the controller here because the size has changed, and the 35 used for
  // half size no longer need hold.
  EXPECT_TRUE(std::any_of(life.calls.begin(), life.calls.end(), [&](const std::string& c) {
    return c == "persist " + std::to_string(w->position.first) + "," +
                    std::to_string(w->position.second + life.native->controller("pet-0000000a")->shown().margin);
  })) << "and with it the place at the new size";
  wheel.ctrl = false;
  const auto size = w->size;
  w->pointer(wheel);
  life.run_until(life.now + 1000);
  EXPECT_EQ(w->size, size) << "the wheel alone leaves the size";
}

TEST(NativePets, HoverFromThePointerOnTheBody) {
  Life life;
  auto w = life.out("pet-0000000a");
  life.pointer(*w, Kind::Enter, 2, 2);  // a clear corner
  life.run_until(life.now + 1000);
  EXPECT_EQ(life.count("hover on"), 0);
  // The point is on the body: 90 - 35 = 55 below the margin is 110 in the cell at full size, and
  // 48 is 96 across, inside the painted 50 to 140 by 40 to 200. The corner tried before lies in
  // the margin.
  life.pointer(*w, Kind::Motion, 48, 90);
  life.run_until(life.now + 1000);
  EXPECT_EQ(life.count("hover on"), 1);
  EXPECT_FALSE(w->input_shapes.back().has_value()) << "hovered, the whole window takes input";
  life.pointer(*w, Kind::Leave, 0, 0);
  life.run_until(life.now + 2000);
  EXPECT_TRUE(w->input_shapes.back().has_value());
}

TEST(NativePets, OutlineFollowsTheCompositor) {
  Life life;
  auto w = life.out("pet-0000000a");
  // With a compositor the window needs no outline, whether none was ever set or the last one was
  // taken back.
  EXPECT_TRUE(w->bounding_shapes.empty() || !w->bounding_shapes.back().has_value());
  life.native->set_composited(false);
  ASSERT_FALSE(w->bounding_shapes.empty());
  ASSERT_TRUE(w->bounding_shapes.back().has_value());
  // The block of 90 × 160 cell pixels at half size, below the margin.
  ASSERT_EQ(w->bounding_shapes.back()->size(), 1u);
  const tumbleden::shell::InputRect r = w->bounding_shapes.back()->front();
  // 90 × 0.5 = 45 across and 160 × 0.5 = 80 down. A single rectangle is enough, as every row of
  // the block has the same run.
  EXPECT_EQ(r.width, 45);
  EXPECT_EQ(r.height, 80);
  EXPECT_GE(r.y, 35);
  life.native->set_composited(true);
  EXPECT_FALSE(w->bounding_shapes.back().has_value());
}

TEST(NativePets, AMissingSheetDrawsAPlaceholderAndLogsOnce) {
  Life life;
  life.sheet_fails = true;
  auto w = life.out("pet-0000000a");
  life.run_until(life.now + 5000);
  ASSERT_FALSE(w->drawn.empty());
  ASSERT_EQ(w->drawn.back().size(), 1u);
  // The placeholder is as high as the cell at this scale, 208 × 0.5 = 104, so the pet keeps its
  // size without its sheet.
  EXPECT_EQ(w->drawn.back()[0].picture->height(), 104);
  EXPECT_EQ(life.count("log error"), 1);
}

TEST(NativePets, ACoinPileShowsAndATapTakesItWithTheChime) {
  Life life(true);
  // Needed for the end of this test, where the window is destroyed and its label is used again.
  life.app.destroy_removes = true;
  auto w = life.out("pet-0000000a");
  const pets::engine::Controller* c = life.native->controller("pet-0000000a");
  life.channels[0]->send(Json{{"type", "stash"}, {"step", 3}});
  life.run_until(life.now + 100);
  ASSERT_GT(boxes(w->drawn.back()), 0u) << "the pile's bubble";

  // A waiting nudge takes the first tap: no coins, no chime.
  life.channels[0]->send(Json{{"type", "nudge"}, {"icon", "bell"}});
  // A press and a release at one spot, 30 ms apart with no motion between, so it counts as a tap
  // and not as a drag. The second wait lets what the tap changed be drawn.
  auto tap = [&] {
    life.pointer(*w, Kind::Press, 48, 90);
    life.run_until(life.now + 30);
    life.pointer(*w, Kind::Release, 48, 90);
    life.run_until(life.now + 30);
  };
  tap();
  EXPECT_EQ(life.count("nudge"), 1);
  EXPECT_EQ(life.count("collect"), 0);
  EXPECT_EQ(life.count("chime 3 70"), 0);

  // The next tap: the chime at the pile's size, the coins asked for, the bubble gone and the
  // burst flying before the answer comes.
  tap();
  EXPECT_EQ(life.count("chime 3 70"), 1);
  ASSERT_EQ(life.count("collect"), 1);
  EXPECT_EQ(boxes(w->drawn.back()), 0u);
  EXPECT_TRUE(c->overlay().burst);
  EXPECT_FALSE(c->overlay().gold);
  // Remembered before the answer arrives, so the texts can be recognised as pictures added to
  // those already flying.
  const std::size_t layers = pictures(w->drawn.back());
  EXPECT_GT(layers, 1u) << "coins above the sprite";
  life.answers[0](1234, 2);
  ASSERT_TRUE(c->overlay().gold);
  EXPECT_EQ(c->overlay().gold->amount, 1234);
  EXPECT_EQ(c->overlay().gold->ore, 2);
  life.run_until(life.now + 50);
  EXPECT_GT(pictures(w->drawn.back()), layers) << "the gold and ore texts";
  life.run_until(life.now + 3000);
  EXPECT_EQ(pictures(w->drawn.back()), 1u) << "all played out: the sprite alone";

  // Nothing left to take: a tap neither chimes nor asks.
  tap();
  EXPECT_EQ(life.count("collect"), 1);

  // An answer that comes after its pet went, or when another pet has its label, is dropped.
  life.channels[0]->send(Json{{"type", "stash"}, {"step", 1}});
  life.run_until(life.now + 100);
  tap();
  ASSERT_EQ(life.count("collect"), 2);
  // The pet goes while its second answer is still held, and a new one takes the same label. A
  // lookup by label alone would hand the old coins to the new pet, so the answer must be tied to
  // the pet that asked.
  life.native->detach("pet-0000000a");
  w->destroy();
  auto again = life.out("pet-0000000a");
  life.answers[1](50, 0);
  EXPECT_FALSE(life.native->controller("pet-0000000a")->overlay().gold);
}

TEST(NativePets, TheHatIsDrawnOnTheHeadAndTurnsWithTheSprite) {
  Life life(true);
  auto w = life.out("pet-0000000a");
  life.channels[0]->send(Json{{"type", "hat"}, {"hat", "crown"}});
  life.run_until(life.now + 100);
  // This refers to the last entry in the list of draws, and a further draw may move that list. It
  // is therefore not used once the clock runs again below.
  const auto& layers = w->drawn.back();
  ASSERT_EQ(layers.size(), 2u);
  // The crown is 4 art pixels wide and 96 / 64 = 1.5 rounds to 2, which gives 8.
  EXPECT_EQ(layers[1].picture->width(), 8) << "two pixels per art pixel at this width (96 / 64, rounded)";
  EXPECT_EQ(layers[1].tilt, layers[0].tilt);
  // The head starts 20 px below the margin, as the block's top at 40 is halved, so the hat must
  // begin no lower than 55.
  EXPECT_LT(layers[1].y, 35 + 20 + 1) << "over the head, not the body";
  life.channels[0]->send(Json{{"type", "hat"}, {"hat", nullptr}});
  life.run_until(life.now + 100);
  EXPECT_EQ(w->drawn.back().size(), 1u);
}

TEST(NativePets, ManyOutAndHomeLeaveNothingBehind) {
  Life life;
  life.app.destroy_removes = true;
  // Seven labels are used in turn and all of them go home after every third pet, so a label is
  // never put out twice at once, yet each comes back many times.
  for (int i = 0; i < 120; ++i) {
    const std::string label = "pet-" + std::to_string(10000000 + i % 7);
    life.out(label);
    if (i % 3 == 2)
      for (int j = 0; j < 7; ++j) {
        const std::string l = "pet-" + std::to_string(10000000 + j);
        // All seven are detached though only three are out, so detaching a label that has no pet
        // must do nothing. The pet is detached before its window is destroyed.
        life.native->detach(l);
        if (auto w = life.app.window(l)) w->destroy();
      }
  }
  for (int j = 0; j < 7; ++j) life.native->detach("pet-" + std::to_string(10000000 + j));
  EXPECT_EQ(life.native->count(), 0u);
  // The pictures are shared between pets of one sheet, so they may go only with the last pet, and
  // then they have to.
  EXPECT_EQ(life.native->pictures(), 0u);
  EXPECT_FALSE(life.timer().armed);
}

}  // namespace
