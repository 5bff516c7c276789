// The cursor watcher: one pass as a pure function (intervals, radius, the pointer stream, near,
// over, the grip hold, the card, the Wayland overlay) and the loop around it with a fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "pets/cursor_pass.hpp"
#include "pets/dormancy.hpp"
#include "pets/layer.hpp"
#include "pets/pet_fixture.hpp"
#include "pets/watcher.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"

namespace tumbleden::pets {
namespace {

using namespace std::chrono_literals;

// Hours away from zero, so that kNow - 10s and the other subtractions below stay positive times.
const Mono kNow = Mono(std::chrono::hours(5));

// A 10 × 10 mask of one frame (cell 0) over a 100 × 100 cell, solid in its left half.
Masks half_solid() {
  // With scale 1 a mask pixel is a cell pixel. The bits run row by row, lowest bit first, in 1250
  // bytes: pixel (25, 50) is bit 50 * 100 + 25 = 5025, which is bit 1 of byte 628. The tests use x
  // = 25 as an opaque spot and x = 75 as a transparent one.
  auto m = std::make_shared<library::HitMasks>();
  m->scale = 1;
  m->cell_w = m->cell_h = 100;
  m->mask_w = m->mask_h = 100;
  library::FrameMask f;
  f.cell = 0;
  f.bits.assign(100 * 100 / 8, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) f.bits[(y * 100 + x) / 8] |= static_cast<std::uint8_t>(1 << ((y * 100 + x) % 8));
  m->frames.push_back(f);
  return m;
}

// Without posed the pet has no pose slot, so no mask to test pixels against; such a pet gets the
// pointer stream but no near or over message.
WatchedPet pet(std::string label, Frame frame, bool posed = false) {
  WatchedPet p;
  p.label = std::move(label);
  p.frame = frame;
  if (posed) {
    p.pose = PoseSlot{};
    p.pose->masks = half_solid();
    p.pose->pose.watches = true;
  }
  return p;
}

// The pointer last moved 10 s ago by default, well past the 600 ms that count as recent. moved is
// a separate flag and does not change last_activity, so a test of the waits has to set that
// itself.
PassInput at(double x, double y, std::vector<WatchedPet> pets, bool moved = true) {
  PassInput in;
  in.pets = std::move(pets);
  in.px = x;
  in.py = y;
  in.moved = moved;
  in.now = kNow;
  in.last_activity = kNow - 10s;
  return in;
}

std::vector<std::string> sent(const PassResult& r) {
  std::vector<std::string> out;
  for (const auto& [label, m] : r.messages) out.push_back(label + " " + write_pet_message(m).dump());
  return out;
}

// The wait follows the pointer's distance first and its last move second: 16 ms up to 24 px from a
// window, else 50 ms if it moved less than 600 ms ago, else 125 ms. An open card that stays brings
// it back to 16 ms. The saver doubles the result, so 125 ms becomes 250 ms.
TEST(CursorPass, WaitsByHowCloseAndHowRecentlyThePointerMovedAndTwiceThatWithTheSaver) {
  struct Case {
    const char* what;
    double px;
    std::chrono::milliseconds since_move;
    bool card_open;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {"within 24 px of a window", 100 + 24, 10s, false, 16ms},
      {"25 px away, moved 599 ms ago", 100 + 25, 599ms, false, 50ms},
      {"far, moved 600 ms ago", 900, 600ms, false, 125ms},
      {"far, still, the card stays open", 900, 10s, true, 16ms},
  };
  for (const Case& c : cases)
    for (bool saver : {false, true}) {
      PassInput in = at(c.px, 50, {pet("pet-a", {0, 0, 100, 100})});
      in.last_activity = kNow - c.since_move;
      in.saver = saver;
      // The card spans x 850 to 1086 and y 0 to 132, so the pointer at (900, 50) is on it though
      // far from the pet.
      if (c.card_open) {
        in.card.pet = "pet-a";
        in.card.card_frame = {850, 0, 236, 132};
        in.card.pet_frame = Frame{0, 0, 100, 100};
      }
      EXPECT_EQ(cursor_pass(in).sleep, saver ? c.wait * 2 : c.wait) << c.what << (saver ? " (saver)" : "");
    }
}

// 300 px is the floor: it holds with looking off, for a pose that does not watch, and for Near.
// For this 100 × 120 frame Normal gives 101 * 3.5 = 353.5 and Far gives 606. Distance is measured
// to the nearest edge and is 0 inside: (103, 124) lies 3 px right and 4 px below, so 5.
TEST(CursorPass, TheRadiusIsTheWindowsOrTheLookRadiusForPetsThatWatch) {
  const Frame frame{0, 0, 100, 120};
  struct Case {
    const char* what;
    std::optional<double> look;
    bool watches;
    double radius;
  };
  const Case cases[] = {
      {"looking off", std::nullopt, true, 300},
      {"near", look_factor_of(LookRange::Near), true, 300},
      {"normal", look_factor_of(LookRange::Normal), true, 101 * 3.5},
      {"far", look_factor_of(LookRange::Far), true, 606},
      {"far, a pose that does not watch", look_factor_of(LookRange::Far), false, 300},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(pet_radius(frame, c.look, c.watches), c.radius) << c.what;
  EXPECT_DOUBLE_EQ(distance_to(frame, 50, 50), 0);
  EXPECT_DOUBLE_EQ(distance_to(frame, 103, 124), 5);
}

// cursor_pass() keeps nothing between calls. What a pet was last told travels in the returned
// pets, so a test that wants a second pass must feed it the result of the first; passing p again
// would start the stream anew.
TEST(CursorPass, APetWithoutAPoseHearsThePointerOnceAStreamStartsAndTheLeaveOnce) {
  WatchedPet p = pet("pet-a", {0, 0, 100, 100});
  PassResult first = cursor_pass(at(150, 50, {p}, true));
  EXPECT_EQ(sent(first), std::vector<std::string>{R"(pet-a {"type":"cursor","x":150.0,"y":50.0})"});
  // Still: nothing more; moved within the radius: the new position.
  EXPECT_TRUE(cursor_pass(at(150, 50, first.pets, false)).messages.empty());
  PassResult moved = cursor_pass(at(160, 50, first.pets, true));
  EXPECT_EQ(sent(moved), std::vector<std::string>{R"(pet-a {"type":"cursor","x":160.0,"y":50.0})"});
  // x = 900 is 800 px from the frame's right edge, beyond the 300 px radius; 150 and 160 are
  // within it.
  PassResult gone = cursor_pass(at(900, 50, moved.pets, true));
  EXPECT_EQ(sent(gone), std::vector<std::string>{R"(pet-a {"type":"cursorLeave"})"});
  EXPECT_TRUE(cursor_pass(at(950, 50, gone.pets, true)).messages.empty());
  // Hidden pets are out of every radius.
  PassInput hidden = at(50, 50, moved.pets, true);
  hidden.hidden = true;
  EXPECT_EQ(sent(cursor_pass(hidden)), std::vector<std::string>{R"(pet-a {"type":"cursorLeave"})"});
}

// near, over and the input state are reported on change, while the stream goes on with every move.
// The first pass reports false for input even though nothing was on before, so the window starts
// out letting clicks through.
TEST(CursorPass, APosedPetIsToldNearAndOverAndTakesInputOnlyOnItsPixels) {
  WatchedPet p = pet("pet-a", {0, 0, 100, 100}, true);
  // Near, on a transparent pixel: near, the stream, and the window lets clicks through.
  PassResult r = cursor_pass(at(75, 50, {p}));
  EXPECT_EQ(sent(r), (std::vector<std::string>{R"(pet-a {"type":"near","on":true})",
                                               R"(pet-a {"type":"cursor","x":75.0,"y":50.0})"}));
  EXPECT_EQ(r.input_changes, (std::vector<std::pair<std::string, bool>>{{"pet-a", false}}));
  // On an opaque pixel: over, once, and the window takes input, once.
  r = cursor_pass(at(25, 50, r.pets));
  EXPECT_EQ(sent(r), (std::vector<std::string>{R"(pet-a {"type":"over","on":true})",
                                               R"(pet-a {"type":"cursor","x":25.0,"y":50.0})"}));
  EXPECT_EQ(r.input_changes, (std::vector<std::pair<std::string, bool>>{{"pet-a", true}}));
  PassResult still = cursor_pass(at(25, 50, r.pets, false));
  EXPECT_TRUE(still.messages.empty());
  EXPECT_TRUE(still.input_changes.empty());
  // A hit with a still pointer sends nothing but still sets over_until to 500 ms from now, which
  // is what the grip hold below counts from.
  EXPECT_EQ(still.pets[0].pose->over_until, kNow + 500ms);
}

// The margin shifts the grip down by 20 px in the window: its 16 px square covers x 80 to 96 and y
// 100 to 116. The first pass hits an opaque pixel at (25, 70), sprite row 50, and so starts the
// hold.
TEST(CursorPass, TheGripKeepsInputForHalfASecondAfterTheLastPixelHit) {
  WatchedPet p = pet("pet-a", {0, 0, 100, 120}, true);
  p.pose->pose.margin = 20;
  p.pose->pose.grip = GripArea{80, 80, 16};  // sprite-area pixels: over transparent ones
  PassInput in = at(25, 70, {p});
  PassResult hit = cursor_pass(in);
  ASSERT_EQ(hit.input_changes, (std::vector<std::pair<std::string, bool>>{{"pet-a", true}}));
  struct Case {
    const char* what;
    double px, py;
    std::chrono::milliseconds later;
    bool takes_input;
  };
  // The grip reaches 2 px past its edges, so (98, 118) counts and x = 99 does not. The time limit
  // includes its end: 500 ms still holds, 501 ms does not.
  const Case cases[] = {
      {"on the grip at once", 88, 108, 0ms, true},
      {"2 px beyond its corner, 500 ms on", 98, 118, 500ms, true},
      {"3 px beyond it", 99, 108, 100ms, false},
      {"on the grip 501 ms on", 88, 108, 501ms, false},
  };
  for (const Case& c : cases) {
    // Starting from hit.pets again keeps the cases independent; over_until stays at kNow + 500ms
    // while now moves on.
    PassInput next = at(c.px, c.py, hit.pets);
    next.now = kNow + c.later;
    PassResult r = cursor_pass(next);
    EXPECT_FALSE(r.pets[0].pose->over) << c.what;
    EXPECT_EQ(r.pets[0].pose->interactive, c.takes_input) << c.what;
  }
}

// The pet covers x 100 to 196 and the card x 200 to 436. Off Wayland a 14 px margin around them
// counts as inside, so x = 86 stays and x = 85 leaves. On Wayland there is no margin, so x = 199,
// in the gap between the two, is already outside.
TEST(CursorPass, TheCardStaysWhileThePointerIsNearItAndItsPetAndClosesAfter400ms) {
  PassInput in = at(0, 0, {pet("pet-a", {100, 100, 96, 104})});
  in.card.pet = "pet-a";
  in.card.card_frame = {200, 100, 236, 132};
  in.card.pet_frame = Frame{100, 100, 96, 104};
  struct Case {
    const char* what;
    double px, py;
    bool wayland;
    std::optional<Mono> left_at;
    CardStep step;
  };
  const Case cases[] = {
      {"14 px left of the pet", 86, 150, false, std::nullopt, CardStep::Stays},
      {"15 px left of it: leaving from now", 85, 150, false, std::nullopt, CardStep::Leaving},
      {"outside, left 399 ms ago", 85, 150, false, kNow - 399ms, CardStep::Leaving},
      {"outside, left 400 ms ago", 85, 150, false, kNow - 400ms, CardStep::Close},
      {"back inside after leaving", 300, 150, false, kNow - 399ms, CardStep::Stays},
      {"Wayland: the margin does not count", 199, 150, true, std::nullopt, CardStep::Leaving},
      {"Wayland: inside the card", 200, 100, true, std::nullopt, CardStep::Stays},
  };
  for (const Case& c : cases) {
    PassInput i = in;
    i.px = c.px;
    i.py = c.py;
    i.wayland = c.wayland;
    i.card.left_at = c.left_at;
    PassResult r = cursor_pass(i);
    EXPECT_EQ(r.card, c.step) << c.what;
    // The first pass outside stores now as the leave time and later ones keep it; restarting it
    // each pass would put off the 400 ms forever. Coming back inside clears it.
    if (c.step == CardStep::Leaving) {
      EXPECT_EQ(r.card_left_at, c.left_at.value_or(kNow)) << c.what;
    }
    if (c.step == CardStep::Stays) {
      EXPECT_FALSE(r.card_left_at) << c.what;
    }
  }
  PassInput nudge = in;
  nudge.card.nudge = true;
  nudge.px = 900;
  EXPECT_EQ(cursor_pass(nudge).card, CardStep::Closed);  // a nudge card is never closed here
  // Without a frame for its pet the card closes at once: left_at is empty here, so the 400 ms wait
  // is skipped.
  PassInput gone = in;
  gone.card.pet_frame.reset();
  EXPECT_EQ(cursor_pass(gone).card, CardStep::Close);
}

// One whole-window pet under the pointer brings up the rectangles of both such pets, not just its
// own, and leaves the shaped pet out. The result has three states: a filled list shows the
// overlay, an empty list hides it, and no value off Wayland means there is nothing to do.
TEST(CursorPass, WaylandShowsTheOverlayOnlyWhileThePointerIsOnAWholeWindowPet) {
  WatchedPet shaped = pet("pet-a", {500, 0, 100, 100});
  WatchedPet whole = pet("pet-b", {0, 300, 100, 100});
  whole.no_shape = true;
  WatchedPet whole2 = pet("pet-c", {0, 0, 100, 100});
  whole2.no_shape = true;
  PassInput in = at(50, 350, {shaped, whole, whole2});
  in.wayland = true;
  PassResult r = cursor_pass(in);
  ASSERT_TRUE(r.overlay);
  EXPECT_EQ(*r.overlay, (std::vector<OverlayRect>{{0, 0, 100, 100}, {0, 300, 100, 100}}));  // by x, then y
  in.px = 550;
  in.py = 50;  // on the shaped pet only
  EXPECT_EQ(cursor_pass(in).overlay, std::vector<OverlayRect>{});
  in.wayland = false;
  EXPECT_FALSE(cursor_pass(in).overlay);
}

// Fractions round outward so the hole covers the whole rectangle. Here x runs from 100.5 to 150.5:
// the hole goes from 100 to 151, 51 wide, and the overlay from floor(-139.5) = -140 to ceil(390.5)
// = 391, 531 wide. Rings and holes are relative to the overlay's own corner, so the hole starts at
// 100 + 140 = 240.
TEST(CursorOverlay, IsARingOf240PxAroundEachRectangleWithHolesWhereTheyAre) {
  OverlayShape s = overlay_shape({{100.5, 200, 50, 60}});
  EXPECT_EQ(std::tuple(s.x, s.y, s.w, s.h), std::tuple(-140, -40, 531, 540));
  EXPECT_EQ(s.rings, (std::vector<shell::InputRect>{{0, 0, 531, 540}}));
  EXPECT_EQ(s.holes, (std::vector<shell::InputRect>{{240, 240, 51, 60}}));
  OverlayShape two = overlay_shape({{0, 0, 10, 10}, {1000, 0, 10, 10}});
  EXPECT_EQ(std::tuple(two.x, two.y, two.w, two.h), std::tuple(-240, -240, 1490, 490));
  EXPECT_EQ(two.holes[1], (shell::InputRect{1240, 240, 10, 10}));
  // Values past the 32-bit range are cut to it.
  OverlayShape far = overlay_shape({{1e12, -1e12, 1e13, 10}});
  EXPECT_EQ(far.x, INT32_MAX);
  EXPECT_EQ(far.y, INT32_MIN);
}

// ---- the loop, with a fake clock and the fake app --------------------------------------------------

class CursorWatcher : public testing::PetFixture {
 protected:
  // The fake clock goes in before start_watcher_local(), so any time taken there is on the same
  // clock as the passes. The layer records overlay lists instead of drawing them.
  void SetUp() override {
    PetFixture::SetUp();
    set_clock(&clock_);
    layer->apply_overlay = [this](const std::vector<OverlayRect>& rects) { overlays.push_back(rects); };
    app.manage(layer);
    local = start_watcher_local();
  }
  // The clock is a member of this fixture, so the global pointer to it must be cleared before the
  // fixture is destroyed.
  void TearDown() override {
    set_clock(nullptr);
    PetFixture::TearDown();
  }
  // A ready pet with its page's channel.
  void ready(const std::string& id) {
    // put_out() has to come first: at() throws for a label that is not in the map. The map's lock
    // is held until the function returns, so no pass can see the pet ready but without its
    // channel.
    put_out(id, "l_fox");
    auto windows = state->pet_windows.lock();
    windows->at("pet-" + id).ready = true;
    windows->at("pet-" + id).channel = app.channel("pet-" + id, 1);
  }

  FakeClock clock_;
  std::shared_ptr<WindowLayer> layer = std::make_shared<WindowLayer>();
  std::vector<std::vector<OverlayRect>> overlays;
  WatcherLocal local;
};

TEST_F(CursorWatcher, IdlesWithoutReadyPetsOrWhilePetsAreHiddenAndNoCardIsOpen) {
  // A readable pointer is set up front, so the idle results below come from the pets and not from
  // a missing pointer.
  app.set_pointer(std::pair{50.0, 50.0});
  put_out("0000000a", "l_fox");  // not ready yet
  WatcherWait w = watcher_pass(app, local);
  EXPECT_TRUE(w.idle);
  EXPECT_EQ(w.sleep, 2000ms);
  EXPECT_EQ(app.pointer_queries, 0);
  ready("0000000b");
  state->hidden = true;
  EXPECT_TRUE(watcher_pass(app, local).idle);
  EXPECT_TRUE(app.channel_posts().empty());
  // With a card open the pass stays active, and hidden pets hear that the pointer left.
  state->card.lock()->pet = "pet-0000000b";
  EXPECT_FALSE(watcher_pass(app, local).idle);
  state->hidden = false;
  EXPECT_TRUE(overlays.empty());  // the empty list was never shown, so never posted
}

// Positions are divided by the primary's scale: (100, 100) becomes (50, 50), which is inside the
// pet's window and gives the 16 ms wait. While the pointer cannot be read, the pass asks for 200
// ms and sends nothing.
TEST_F(CursorWatcher, StreamsThePointerInLogicalPointsAndRetriesWhenItCannotBeRead) {
  ready("0000000a");  // at (10, 20), 96 × 104
  state->display.lock()->primary_scale = 2;
  EXPECT_EQ(watcher_pass(app, local).sleep, 200ms);  // no pointer
  app.set_pointer(std::pair{100.0, 100.0});
  WatcherWait w = watcher_pass(app, local);
  EXPECT_EQ(w.sleep, 16ms);
  ASSERT_EQ(received("pet-0000000a").size(), 1u);
  EXPECT_EQ(received("pet-0000000a")[0].dump(), R"({"type":"cursor","x":50.0,"y":50.0})");
  EXPECT_TRUE(state->pet_windows.lock()->at("pet-0000000a").near);
  clock_.advance(700ms);
  app.set_pointer(std::pair{5000.0, 100.0});
  // This pass sees the jump and counts it as movement. The next one finds the pointer unchanged
  // 700 ms later, past the 600 ms limit, hence 125 ms.
  watcher_pass(app, local);
  clock_.advance(700ms);
  EXPECT_EQ(watcher_pass(app, local).sleep, 125ms);  // still for 700 ms, far away
  EXPECT_EQ(received("pet-0000000a").back().dump(), R"({"type":"cursorLeave"})");
  EXPECT_EQ(received("pet-0000000a").size(), 2u);
}

// The first pass does not query, since the watcher has just started. After 2001 ms one pass does,
// and the pass right behind it finds the list fresh again.
TEST_F(CursorWatcher, RefreshesTheDisplaysAtMostEvery2Seconds) {
  ready("0000000a");
  app.set_pointer(std::pair{900.0, 900.0});
  watcher_pass(app, local);
  EXPECT_EQ(app.monitor_queries, 0);
  clock_.advance(2001ms);
  watcher_pass(app, local);
  watcher_pass(app, local);
  EXPECT_EQ(app.monitor_queries, 1);
}

TEST_F(CursorWatcher, FlipsAPosedWindowsInputWithAnEmptyShapeAndGivesItBack) {
  ready("0000000a");
  auto window = std::static_pointer_cast<testing::FakeWindow>(app.window("pet-0000000a"));
  window->visible = true;
  {
    auto windows = state->pet_windows.lock();
    PetWindow& w = windows->at("pet-0000000a");
    w.frame = {0, 0, 100, 100};
    w.pose = PoseSlot{};
    w.pose->masks = half_solid();
  }
  app.set_pointer(std::pair{25.0, 50.0});
  watcher_pass(app, local);
  app.set_pointer(std::pair{75.0, 50.0});
  // 600 ms takes the pass beyond the 500 ms hold that follows a pixel hit.
  clock_.advance(600ms);
  watcher_pass(app, local);
  ASSERT_EQ(window->input_shapes.size(), 2u);
  EXPECT_FALSE(window->input_shapes[0]);                                // the whole window
  EXPECT_EQ(window->input_shapes[1], std::vector<shell::InputRect>{});  // not one pixel left
}

// The reasons are bits, here 1 and 4. Going from none to some, and from some to none, is what gets
// logged and broadcast; the steps between change the stored value alone. A pass that finds a bit
// still set clears it and wakes the loop, yet is itself idle.
TEST_F(CursorWatcher, TwoReasonsToRestLogOnceBroadcastOnceAndTheNextPassEndsThem) {
  testing::LogCapture log;
  ready("0000000a");
  set_pets_dormant(app, 1, true);
  set_pets_dormant(app, 4, true);
  set_pets_dormant(app, 1, false);  // one reason is left: nothing visible changes
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO nobody can see the screen: pets rest"});
  EXPECT_EQ(received("pet-0000000a"), std::vector<json::Json>{json::Json::parse(R"({"type":"dormant","on":true})")});
  app.set_pointer(std::pair{50.0, 50.0});
  EXPECT_TRUE(watcher_pass(app, local).idle);
  EXPECT_EQ(state->dormancy.load(), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO nobody can see the screen: pets rest",
                                                   "INFO pets rest for a reason that has ended (4): carrying on",
                                                   "INFO the screen is seen again: pets carry on"}));
  EXPECT_EQ(received("pet-0000000a").back().dump(), R"({"type":"dormant","on":false})");
  std::lock_guard lock(state->cursor_wake.mu);
  EXPECT_TRUE(state->cursor_wake.pending);  // woken for the next pass
}

TEST_F(CursorWatcher, KeepsTheCardsLeftTimeAndClosesItsCardBeforeTakingTheMap) {
  ready("0000000a");
  {
    auto card = state->card.lock();
    card->pet = "pet-0000000a";
    card->card_frame = {120, 20, 236, 132};
  }
  app.set_pointer(std::pair{900.0, 900.0});
  watcher_pass(app, local);
  EXPECT_EQ(state->card.lock()->left_at, clock_.mono());
  // The card's lock is always taken before the map's: holding the card, then the map, never
  // deadlocks against a pass.
  std::thread pass;
  {
    // If a pass took the map first and the card second, this thread and the pass could each wait
    // for the other, and the test would hang instead of failing. The join has to stay outside the
    // block, as the pass cannot finish while the card is held here.
    auto card = state->card.lock();
    pass = std::thread([&] { watcher_pass(app, local); });
    auto windows = state->pet_windows.lock();
  }
  pass.join();
}

TEST_F(CursorWatcher, RemembersAnOverlayListOnceItWasPostedEvenWhenThePostFailed) {
  set_input_overlay(local.overlay, app, {{1, 2, 3, 4}});
  set_input_overlay(local.overlay, app, {{1, 2, 3, 4}});
  EXPECT_EQ(overlays.size(), 1u);
  // With the main thread closed the post fails, but {5, 6, 7, 8} is remembered all the same, so
  // the repeat after reopening is not posted. The empty list differs from it and goes through,
  // which leaves two entries in overlays.
  app.main_closed = true;
  set_input_overlay(local.overlay, app, {{5, 6, 7, 8}});
  app.main_closed = false;
  set_input_overlay(local.overlay, app, {{5, 6, 7, 8}});
  set_input_overlay(local.overlay, app, {});
  EXPECT_EQ(overlays, (std::vector<std::vector<OverlayRect>>{{{1, 2, 3, 4}}, {}}));
}

}  // namespace
}  // namespace tumbleden::pets
