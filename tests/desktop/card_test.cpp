// The card beside a pet: where it goes, how tall a nudge bubble starts, which state a nudge keeps,
// and what the window and the pets are told.
#include "desktop/card.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "buddy/message.hpp"
#include "pets/pet_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// 40 points are reserved at the bottom, so a card's lower edge may not pass y 1040.
const std::vector<pets::DisplayInfo> kOne = {{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}};

TEST(CardPlacement, BesideThePetOnItsDisplayWithTheTailAtItsCentre) {
  struct Case {
    const char* what;
    std::vector<pets::DisplayInfo> displays;
    pets::Frame pet;
    Lane lane;
    double ch;
    CardPlacement card;
    double tail;
  };
  const std::vector<pets::DisplayInfo> two = {kOne[0], {1920, 0, 1280, 1024, 1920, 30, 1280, 994, 1}};
  // A card is centred on the pet and kept 4 inside the work area's sides. In the first row the
  // pet's centre is 100 + 48 = 148, so x is 148 − 118 = 30 and y is 800 − 132 − 4 = 664. Under the
  // pet, y is 800 + 104 + 4 = 908. Pulled up, 1008 would end at 1280, so y becomes 1040 − 272 =
  // 768. Without displays the right limit is 1440: 1440 − 4 − 236 = 1200.
  const Case cases[] = {
      {"above", kOne, {100, 800, 96, 104}, Lane::Bottom, 132, {30, 664, 236, 132, false}, 118},
      {"left margin", kOne, {0, 800, 96, 104}, Lane::Bottom, 132, {4, 664, 236, 132, false}, 44},
      {"top lane goes under", kOne, {100, 800, 96, 104}, Lane::Top, 132, {30, 908, 236, 132, true}, 118},
      {"notch lane goes under", kOne, {100, 800, 96, 104}, Lane::Notch, 132, {30, 908, 236, 132, true}, 118},
      // y − ch − 4 above the work area's top: under the pet, with the card's own height.
      {"no room above", kOne, {100, 100, 96, 104}, Lane::Bottom, 272, {30, 208, 236, 272, true}, 118},
      {"room above by a pixel", kOne, {100, 276, 96, 104}, Lane::Bottom, 272, {30, 0, 236, 272, false}, 118},
      {"under, pulled up to the bottom", kOne, {100, 900, 96, 104}, Lane::Top, 272, {30, 768, 236, 272, true}, 118},
      {"right margin", kOne, {1880, 800, 96, 104}, Lane::Bottom, 132, {1680, 664, 236, 132, false}, 216},
      {"second display", two, {2000, 500, 96, 104}, Lane::Bottom, 132, {1930, 364, 236, 132, false}, 118},
      {"centre on no display", two, {-500, 800, 96, 104}, Lane::Bottom, 132, {4, 664, 236, 132, false}, 20},
      {"no displays", {}, {1400, 800, 96, 104}, Lane::Bottom, 132, {1200, 664, 236, 132, false}, 216},
      {"halves away from zero", kOne, {100.5, 800.5, 96, 104}, Lane::Bottom, 132, {31, 665, 236, 132, false}, 118},
  };
  for (const Case& c : cases) {
    const CardPlacement p = place_card(c.displays, c.pet, c.lane, 236, c.ch);
    EXPECT_EQ(p, c.card) << c.what << ": " << p.x << "," << p.y << " below " << p.below;
    // The tail is measured from where the card ended up, so it still points at the pet after the
    // card was pushed inwards: 48 − 4 = 44 at the left margin. It stays 20 away from both ends, so
    // 1928 − 1680 = 248 is cut to 216.
    EXPECT_EQ(card_tail_x(c.pet.x, c.pet.w, p.x, p.w), c.tail) << c.what;
  }
  // For a width of 30 the upper limit, 10, lies below the lower limit, 20, and the lower one has
  // to win. std::clamp would not do here, since it is undefined when its limits cross.
  EXPECT_EQ(card_tail_x(0, 10, 0, 30), 20) << "a card narrower than 40 keeps the tail at 20";
  EXPECT_EQ(card_tail_x(500, 10, 0, 30), 20);
}

// Builds a nudge whose identity is the pair of kind and id. Only the first button has its flag
// set, and two buttons are the default because the plain height of 108 assumes them.
buddy::Nudge nudge_of(buddy::NudgeKind kind, std::uint32_t id, std::string text, std::size_t buttons = 2) {
  buddy::Nudge n;
  n.key = {kind, id};
  n.title = "Title that does not count";
  n.text = std::move(text);
  for (std::size_t i = 0; i < buttons; ++i)
    n.buttons.push_back({"Button", buddy::Close{}, i == 0});
  return n;
}

TEST(CardNudgeHeight, CountsCodePointsStepsAndButtons) {
  using buddy::NudgeKind;
  // A line holds 30 characters and each further line adds 18, so 45 characters need two lines: 108
  // + 18 = 126.
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, std::string(45, 'a'))), 126);
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, "")), 108) << "no text is one line";
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, std::string(30, 'a'))), 108);
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, std::string(31, 'a'))), 126);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "ü";  // 60 bytes, 30 characters
  // Counting bytes would make this two lines and 126.
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, thirty)), 108);
  EXPECT_EQ(estimate_nudge_height(nudge_of(NudgeKind::Water, 0, "", 3)), 146) << "three buttons take 74";
  buddy::Nudge routine = nudge_of(NudgeKind::Morning, 0, "");
  routine.steps = {{"0123456789", false}};
  // The single step adds 30 to the plain height: one line of 18, plus 6 and 6.
  EXPECT_EQ(estimate_nudge_height(routine), 108 + 18 + 6 + 6);
}

TEST(CardFit, ClampsRoundsUpAndRefusesWhatIsNotFinite) {
  // Heights are rounded up, so content is not cut by a fraction, and kept between 60 and 520.
  EXPECT_EQ(fitted_card_height(59.2), 60);
  EXPECT_EQ(fitted_card_height(600), 520);
  EXPECT_EQ(fitted_card_height(130.2), 131);
  EXPECT_EQ(fitted_card_height(-5), 60);
  // Huge but still finite, so it is limited like other tall content. Only NaN and infinity give no
  // height at all.
  EXPECT_EQ(fitted_card_height(1e308), 520);
  EXPECT_EQ(fitted_card_height(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(fitted_card_height(std::numeric_limits<double>::infinity()), std::nullopt);
}

// Puts two pets out and gives each of them, and the card, a channel of its own, so a test can tell
// which page was told what. Tests read the card's state through a copy, which holds no lock while
// the code under test runs, and time moves only when a test advances the fake clock.
class Card : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    app.monitor_list = {shell::Monitor{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}};
    add_pet("l_fox");
    put_out("0000000a", "l_fox");
    put_out("0000000b", "l_fox");
    // `at` throws when a label is absent, so a pet that was not put out stops the setup here.
    for (const char* label : {"pet-0000000a", "pet-0000000b"})
      state->pet_windows.lock()->at(label).channel = app.channel(label, 1);
    *state->card_channel.lock() = app.channel("card", 9);
  }
  std::vector<Json> to_card() { return received("card"); }
  std::vector<Json> to_pet(const std::string& label) { return received(label); }
  CardState card() { return state->card.copy(); }
  std::shared_ptr<testing::FakeWindow> card_window() {
    return std::static_pointer_cast<testing::FakeWindow>(app.window("card"));
  }

  FakeClock clock;
  // Declared after the clock it refers to, so it is built later and destroyed first.
  ScopedClock scoped{clock};
};

TEST_F(Card, TheWindowIsMadeOnceHiddenAndSetUpBeforeItIsShown) {
  // Set before the window exists, because the protection is applied while the window is being set
  // up.
  state->settings.lock()->hide_from_capture = true;
  ASSERT_TRUE(ensure_card_window(app).ok());
  // The second call has to find the window already there. Repeating the setup would also double
  // the recorded calls below.
  ASSERT_TRUE(ensure_card_window(app).ok());
  ASSERT_EQ(app.created.size(), 1u);
  const shell::WindowOptions& o = app.created[0];
  EXPECT_EQ(std::tuple(o.label, o.url, o.title, o.width, o.height),
            std::tuple(std::string("card"), std::string("card.html"), std::string("Tumbleden Card"), 236, 272));
  EXPECT_FALSE(o.visible || o.resizable || o.decorations || o.focusable);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.all_workspaces && o.skip_taskbar);
  EXPECT_EQ(o.related_to, "");
  auto w = card_window();
  EXPECT_EQ(w->calls, (std::vector<std::string>{"size_request", "override_redirect", "zoom"}));
  EXPECT_EQ(w->size_request, std::pair(236, 272));
  EXPECT_EQ(w->capture_protection, std::vector<bool>{true});
}

TEST_F(Card, AWindowThatCannotBeMadeIsLoggedAndLeavesTheStateAlone) {
  testing::LogCapture log;
  app.create_error = "no display";
  EXPECT_EQ(ensure_card_window(app).error(), "no display");
  // The window is needed before anything else changes, so a failure leaves no pet on the card and
  // posts nothing to its page.
  EXPECT_FALSE(show_nudge_card(app, "pet-0000000a", nudge_of(buddy::NudgeKind::Water, 0, "x"), Theme::Dark, false));
  EXPECT_EQ(log.lines().back(), "ERROR could not open the speech bubble: no display");
  EXPECT_FALSE(card().pet);
  EXPECT_TRUE(to_card().empty());
}

TEST_F(Card, ANudgeKeepsItsHeightAndStartOnlyWhileItStaysOnTheSamePet) {
  using buddy::NudgeKind;
  const auto t0 = clock.mono();
  ASSERT_TRUE(
      show_nudge_card(app, "pet-0000000a", nudge_of(NudgeKind::Reminder, 4, std::string(45, 'a')), Theme::Dark, false));
  EXPECT_EQ(card().card_frame.h, 126);
  EXPECT_EQ(card().shown_at, t0);
  // Differs from every estimate in this test, so a kept height can be told from a new estimate.
  state->card.lock()->card_frame.h = 150;  // as the page measured it

  clock.advance(5s);
  // Kind and id decide whether it is the same nudge, not the text: a new estimate for these ten
  // characters would give 108, yet 150 stays.
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(NudgeKind::Reminder, 4, "other text"), Theme::Dark, false));
  EXPECT_EQ(std::pair(card().card_frame.h, card().shown_at), std::pair(150.0, t0)) << "the same nudge";

  // A different id brings a new height, but the start time belongs to the stay on this pet and is
  // kept.
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(NudgeKind::Reminder, 5, ""), Theme::Dark, false));
  EXPECT_EQ(std::pair(card().card_frame.h, card().shown_at), std::pair(108.0, t0)) << "another nudge: new height";

  // The last argument forces a new start even though pet and nudge are unchanged.
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(NudgeKind::Reminder, 5, ""), Theme::Dark, true));
  EXPECT_EQ(card().shown_at, t0 + 5s) << "fresh starts again";

  clock.advance(1s);
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000b", nudge_of(NudgeKind::Reminder, 5, ""), Theme::Dark, false));
  EXPECT_EQ(card().shown_at, t0 + 6s) << "another pet starts again";
  EXPECT_EQ(card().pet, "pet-0000000b");
  // Moving the card releases the old pet's attention as well as claiming the new one's; otherwise
  // both pets would go on showing it.
  EXPECT_EQ(to_pet("pet-0000000a").back(), Json::parse(R"({"type":"attention","on":false})"));
  EXPECT_EQ(to_pet("pet-0000000b").back(), Json::parse(R"({"type":"attention","on":true})"));

  const Json last = to_card().back();
  EXPECT_EQ(last["type"], "nudge");
  EXPECT_EQ(last["theme"], "dark");
  // The fixture's pets stand at (10, 20): no room above, and the card keeps to the left margin.
  EXPECT_EQ(last["below"], true);
  // The pet's centre is 10 + 48 = 58 and the card starts at 4, which leaves 54.
  EXPECT_EQ(last["tailX"], 54.0);
  // Under the pet: 20 + 104 + 4 = 128.
  EXPECT_EQ(std::pair(card().card_frame.x, card().card_frame.y), std::pair(4.0, 128.0));
  auto w = card_window();
  EXPECT_TRUE(w->visible);
  EXPECT_GE(w->raises, 1);
  EXPECT_EQ(w->size, std::pair(236, 108));
}

TEST_F(Card, ANudgeForAPetThatIsNotOutChangesNothing) {
  EXPECT_FALSE(show_nudge_card(app, "pet-0000000f", nudge_of(buddy::NudgeKind::Water, 0, ""), Theme::Dark, false));
  // The pet is looked up before the window is made, so an unknown label does not even create the
  // card.
  EXPECT_FALSE(app.window("card"));
  EXPECT_FALSE(card().pet);
  EXPECT_TRUE(to_card().empty());
  EXPECT_FALSE(*state->last_card_message.lock());
}

TEST_F(Card, ClosingRefreshingAndWithdrawing) {
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(buddy::NudgeKind::Water, 0, ""), Theme::Light, false));
  const std::size_t sent = to_card().size();
  refresh_card_care(app);
  EXPECT_EQ(to_card().size(), sent) << "a nudge is not refreshed";

  state->card.lock()->pet = "pet-0000000b";  // the card now belongs to another pet
  withdraw_nudge(app, "pet-0000000a");
  EXPECT_FALSE(card().pet) << "a pet target closes whichever pet's card";
  EXPECT_FALSE(card_window()->visible);
  // The message goes to the pet that held the card, not to the one named in the call.
  EXPECT_EQ(to_pet("pet-0000000b").back(), Json::parse(R"({"type":"attention","on":false})"));

  // Counts posts on all channels, so a stray message to a pet would be noticed too.
  const std::size_t before = app.channel_posts().size();
  close_card(app);
  EXPECT_EQ(app.channel_posts().size(), before) << "closing twice does nothing";
  EXPECT_TRUE(*state->last_card_message.lock()) << "the last message stays for a reconnecting page";

  // A hover card whose pet went: refreshing closes it.
  {
    // The inner scope gives the lock back before refresh_card_care has to read the same state.
    auto c = state->card.lock();
    c->pet = "pet-0000000f";
    // Without a nudge the card counts as a hover card, which is the kind a refresh acts on.
    c->nudge.reset();
  }
  refresh_card_care(app);
  EXPECT_FALSE(card().pet);

  // The card's pet window closing closes even a nudge.
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(buddy::NudgeKind::Water, 0, ""), Theme::Light, false));
  // This call takes the bare id, while the card functions take the window label with its "pet-"
  // prefix.
  pets::close_pet_window(app, "0000000a");
  EXPECT_FALSE(card().pet);
}

TEST_F(Card, RefitFollowsThePetAndRewritesTheStoredNudge) {
  ASSERT_TRUE(show_nudge_card(app, "pet-0000000a", nudge_of(buddy::NudgeKind::Water, 0, ""), Theme::Light, false));
  // Moves only the stored pet frame; the card learns of it at the next refit.
  state->pet_windows.lock()->at("pet-0000000a").frame = {1000, 800, 96, 104};
  refit_card(app, 200);
  EXPECT_EQ(card().card_frame.h, 200);
  // 1000 + 48 − 118 = 930. Above the pet there is room for 200, so y is 800 − 200 − 4 = 596.
  EXPECT_EQ(card().card_frame.x, 930);
  EXPECT_EQ(card().pet_frame.x, 1000);
  const Json last = to_card().back();
  EXPECT_EQ(std::tuple(last["type"], last["tailX"], last["below"]),
            std::tuple(Json("nudge"), Json(118.0), Json(false)));
  // The stored message is what a reconnecting page gets, so it must carry the new tail and not the
  // one from the first showing. std::get throws if another kind of message is stored.
  const auto& stored = std::get<card_msg::Nudge>(**state->last_card_message.lock());
  EXPECT_EQ(stored.tail_x, 118);
  EXPECT_EQ(card_window()->position, std::pair(930, 596));

  // None keeps the height and follows the pet.
  state->pet_windows.lock()->at("pet-0000000a").frame = {1100, 800, 96, 104};
  refit_card(app, std::nullopt);
  // 1100 + 48 − 118 = 1030, with the 200 from the refit before.
  EXPECT_EQ(std::pair(card().card_frame.x, card().card_frame.h), std::pair(1030.0, 200.0));
}

}  // namespace
}  // namespace tumbleden
