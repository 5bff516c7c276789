// The hover card's commands as the pet and card pages call them: pet_hover opening and closing the
// card, card_init's replay, each card_action, card_fit, and what bad input gets.
#include "commands/card.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/card.hpp"
#include "pets/pet_fixture.hpp"
#include "support/care_needs.hpp"
#include "support/fake_clock.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A window's label is "pet-" followed by the id of its record: put_out and record take the bare
// id, while windows, channels and pet_hover go by the label.
constexpr const char* kA = "pet-0000000a";

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kB = "pet-0000000b";

// Starts each test with two different pets out, both with a connected page, and a card page that
// has connected as well. Tests drive the commands through hover and act, then look at the shared
// state, the fake windows and the messages each page received.
class CardCommands : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    app.monitor_list = {shell::Monitor{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}};
    add_pet("l_fox");
    add_pet("l_owl");
    put_out("0000000a", "l_fox");
    put_out("0000000b", "l_owl");
    for (const char* label : {kA, kB}) {
      state->pet_windows.lock()->at(label).channel = app.channel(label, 1);
      // Both pets get the same frame, 96 wide and 104 high with its corner at 100, 800. The card
      // positions expected below are worked out from it.
      state->pet_windows.lock()->at(label).frame = {100, 800, 96, 104};
    }
    // Connects the card's page before the test begins. Without it a card would be placed but stay
    // hidden until its page came.
    call("card", "card_init", Json{{"channel", "__CHANNEL__:9"}});
  }
  std::string hover(const char* pet, Json on) { return call(pet, "pet_hover", Json{{"on", on}}); }
  std::string act(const char* action) { return call("card", "card_action", Json{{"action", Json::parse(action)}}); }
  // Keeps the order of arrival, so back() is the latest message of that type and size() counts
  // those since the fixture was set up.
  std::vector<Json> of_type(const std::string& window, const std::string& type) {
    std::vector<Json> out;
    for (Json& m : received(window))
      if (m["type"] == type) out.push_back(std::move(m));
    return out;
  }
  Json needs_of(const std::string& key) { return testing::needs_json(*state, key); }
  void set_needs(const std::string& key, const char* needs) { testing::plant_needs(*state, key, needs); }
  // A copy, so that a check holds no lock on the card while the next command runs.
  CardState card() { return state->card.copy(); }
  // Gives null while no card window exists, which is why tests assert the pointer before they use
  // it.
  std::shared_ptr<testing::FakeWindow> card_window() {
    return std::static_pointer_cast<testing::FakeWindow>(app.window("card"));
  }
  // Goes straight to show_nudge_card instead of through a command. The ASSERT leaves only this
  // helper when it fails, so the calling test would carry on.
  void show_a_nudge(const char* pet) {
    buddy::Nudge n;
    n.key = {buddy::NudgeKind::Water, 0};
    n.text = "Drink";
    ASSERT_TRUE(show_nudge_card(app, pet, n, Theme::System, false));
  }

  // The clock has to be declared before the scope that refers to it: members are built in this
  // order and destroyed in reverse, so the scope never outlives its clock.
  FakeClock clock;
  ScopedClock scoped{clock};
};

TEST_F(CardCommands, HoverOpensTheCardAboveThePetWithWhatItShows) {
  *state->game.lock() = game::parse_game_file(R"({"heroes": {"l_fox": {"level": 7, "tier": 9}}})").value();
  EXPECT_EQ(hover(kA, true), "ok null");
  EXPECT_EQ(card().pet, kA);
  EXPECT_FALSE(card().nudge);
  // The pet's top edge, less the card's height and a gap of 4: 524.
  EXPECT_EQ(card().card_frame.y, 800 - 272 - 4);
  auto w = card_window();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->visible);
  // The card is centred over the pet: the pet's middle is at 100 + 96 / 2 = 148, and half the
  // card's width of 236 taken from that leaves 30.
  EXPECT_EQ(w->position, std::pair(30, 524));
  EXPECT_EQ(w->size, std::pair(236, 272));
  EXPECT_TRUE(state->cursor_wake.pending);

  std::vector<Json> shows = of_type("card", "show");
  ASSERT_EQ(shows.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : shows[0].items()) keys.push_back(k);
  // Compares the full list of keys in order, so a field that is added, dropped or moved fails here
  // and not first in the page.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"type", "pet", "instance", "needs", "care", "theme", "motion", "level", "tier"}));
  EXPECT_EQ(shows[0]["pet"]["key"], "l_fox");
  EXPECT_EQ(shows[0]["needs"], Json::parse(R"({"food":80,"energy":85,"fun":70,"bond":0,"asleep":false})"));
  EXPECT_EQ(needs_of("l_fox"), shows[0]["needs"]) << "a pet never cared for gets its entry";
  EXPECT_EQ(std::tuple(shows[0]["level"], shows[0]["tier"]), std::tuple(Json(7), Json(9)));
  EXPECT_EQ(of_type(kA, "attention").back()["on"], true);

  // Again from the same pet: rebuilt, restarted, no attention off.
  clock.advance(2s);
  // The clock moved before this call, so shown_at can match it only if the second hover restarted
  // the card's time.
  hover(kA, true);
  EXPECT_EQ(of_type("card", "show").size(), 2u);
  EXPECT_EQ(card().shown_at, clock.mono());
  for (const Json& m : of_type(kA, "attention")) EXPECT_EQ(m["on"], true);

  // Another pet takes the card; Quest off and no hero: no level.
  state->settings.lock()->quest = false;
  // The card passes from one pet to the other without a hover off in between, so the change itself
  // has to tell the first pet that it lost attention.
  hover(kB, true);
  EXPECT_EQ(card().pet, kB);
  EXPECT_EQ(of_type(kA, "attention").back()["on"], false);
  EXPECT_EQ(of_type(kB, "attention").back()["on"], true);
  EXPECT_EQ(of_type("card", "show").back()["level"], nullptr);

  // Off from the pet that does not have the card does nothing; from its own pet it closes.
  hover(kA, false);
  EXPECT_EQ(card().pet, kB);
  hover(kB, false);
  EXPECT_FALSE(card().pet);
  EXPECT_FALSE(w->visible);
}

TEST_F(CardCommands, HoverRespectsTheSettingsNudgesLanesAndBadInput) {
  {
    // The block gives the settings back before hover runs, since the command reads the same
    // settings.
    auto s = state->settings.lock();
    s->care = false;
  }
  state->pet_windows.lock()->at(kA).instance.lane = Lane::Top;
  hover(kA, true);
  // Without the care part the card is 132 high instead of 272. Under the pet it starts at 800 +
  // 104 + 4 = 908, so its height plays no part in that position.
  EXPECT_EQ(card_window()->size, std::pair(236, 132));
  EXPECT_EQ(card().card_frame.y, 908) << "a pet on the top lane gets the card under it";
  Json show = of_type("card", "show").back();
  // With Quest on, a pet that has no hero yet shows as level 1, tier 0. That differs from Quest
  // off, where the level is null.
  EXPECT_EQ(std::tuple(show["needs"], show["care"], show["level"], show["tier"]),
            std::tuple(Json(nullptr), Json(false), Json(1), Json(0)));

  state->settings.lock()->hover_card = false;
  hover(kB, true);
  EXPECT_EQ(card().pet, kA) << "hover cards off: no new card";
  hover(kA, false);
  EXPECT_FALSE(card().pet) << "but off still closes this pet's card";

  state->settings.lock()->hover_card = true;
  // The nudge belongs to the first pet, so the two hovers after it try both ways to lose it:
  // another pet asking for the card, and its own pet letting go.
  show_a_nudge(kA);
  hover(kB, true);
  EXPECT_TRUE(card().nudge) << "a nudge is never covered";
  hover(kA, false);
  EXPECT_TRUE(card().pet) << "nor closed by a hover off";

  EXPECT_TRUE(hover(kA, "yes").starts_with("err ")) << hover(kA, "yes");
  // A label with "pet-" twice names only its own record.
  put_out("pet-0000000a", "l_fox");
  // Takes the pet off the card by hand, because the nudge from above would otherwise still hold
  // it. The hover that follows must cut "pet-" from the label once only, to arrive at the record
  // put out under "pet-0000000a".
  state->card.lock()->pet.reset();
  hover("pet-pet-0000000a", true);
  EXPECT_EQ(card().pet, "pet-pet-0000000a");
}

TEST_F(CardCommands, InitReplaysTheLastShowOrNudgeThenSendsCurrentNeeds) {
  hover(kA, true);
  // Plants the needs in the state without telling the card. The last show therefore carries the
  // old values, and only the update after it can bring food down to 10.
  set_needs("l_fox", R"({"food":10,"energy":20,"fun":30,"bond":40,"asleep":false})");
  call("card", "card_init", Json{{"channel", "__CHANNEL__:10"}});
  std::vector<testing::SentEvent> posts = app.channel_posts();
  ASSERT_GE(posts.size(), 2u);
  // The replay has to come before the update: the other way round, the old needs in the show would
  // be the last the page hears.
  const Json replay = Json::parse(posts[posts.size() - 2].payload)["message"];
  const Json update = Json::parse(posts.back().payload)["message"];
  EXPECT_EQ(posts.back().event, "10");
  EXPECT_EQ(replay["type"], "show");
  EXPECT_EQ(update["type"], "update");
  EXPECT_EQ(update["needs"]["food"], 10);
}

// A web view shown before its page has drawn holds the main loop while the page needs it: the
// first card waits for its page, and a card closed meanwhile stays closed.
TEST_F(CardCommands, ACardAskedForBeforeItsPageConnectsShowsWhenItDoes) {
  *state->card_channel.lock() = nullptr;
  // With no channel the card is created and placed but not shown. Its show message is kept, and
  // card_init both sends it and makes the window visible.
  hover(kA, true);
  auto w = card_window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(w->position, std::pair(30, 524)) << "placed already";
  call("card", "card_init", Json{{"channel", "__CHANNEL__:10"}});
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(of_type("card", "show").size(), 1u) << "replayed to the page once";

  *state->card_channel.lock() = nullptr;
  hover(kA, false);
  // A card is opened and closed again while no page is connected. If closing left the waiting show
  // behind, the card_init below would bring up a card no pet asked for.
  hover(kB, true);
  hover(kB, false);
  call("card", "card_init", Json{{"channel", "__CHANNEL__:11"}});
  EXPECT_FALSE(w->visible) << "closed before its page came";
}

TEST_F(CardCommands, FeedPlaySleepAndWakeGoThroughCare) {
  hover(kA, true);
  // At food 96 a meal is refused. The command still answers ok: the card's notice carries the
  // reason and the pet plays a refusal.
  set_needs("l_fox", R"({"food":96,"energy":40,"fun":3,"bond":0,"asleep":false})");
  EXPECT_EQ(act(R"({"type":"feed","food":"meal"})"), "ok null");
  EXPECT_EQ(of_type("card", "notice").back()["text"], "Not hungry right now.");
  EXPECT_EQ(needs_of("l_fox")["food"], 96);
  EXPECT_EQ(of_type(kA, "care").back()["event"], Json::parse(R"({"kind":"refuse"})"));

  set_needs("l_fox", R"({"food":50,"energy":40,"fun":3,"bond":0,"asleep":false})");
  // A snack adds 15 food and 3 bond, and the unknown field "extra" is ignored. One accepted action
  // sends the reaction and the new needs to the pet, and an update to the card.
  act(R"({"type":"feed","food":"snack","extra":[1]})");
  EXPECT_EQ(needs_of("l_fox")["food"], 65.0);
  EXPECT_EQ(needs_of("l_fox")["bond"], 3.0);
  EXPECT_EQ(of_type(kA, "care").back()["event"], Json::parse(R"({"kind":"eat","food":"snack"})"));
  EXPECT_EQ(of_type(kA, "needs").back()["needs"]["food"], 65.0);
  EXPECT_EQ(of_type("card", "update").back()["needs"]["food"], 65.0) << "the card follows";

  act(R"({"type":"sleep"})");
  EXPECT_EQ(needs_of("l_fox")["asleep"], true);
  act(R"({"type":"play"})");
  EXPECT_EQ(of_type("card", "notice").back()["text"], "Shh… it's asleep.");
  act(R"({"type":"wake"})");
  // Fun was planted at 3 and ends at 1 after losing 5, so it had risen to 6 since then.
  EXPECT_EQ(needs_of("l_fox")["fun"], 1.0) << "woken below energy 50: 5 fun lost, not below 0";
  EXPECT_EQ(needs_of("l_fox")["asleep"], false);
  // Energy of exactly 50 is already enough: waking costs no fun here.
  set_needs("l_fox", R"({"food":50,"energy":50,"fun":3,"bond":0,"asleep":true})");
  act(R"({"type":"wake"})");
  EXPECT_EQ(needs_of("l_fox")["fun"], 3);

  set_needs("l_fox", R"({"food":50,"energy":14,"fun":3,"bond":0,"asleep":false})");
  act(R"({"type":"play"})");
  EXPECT_EQ(of_type("card", "notice").back()["text"], "Too tired to play.");
  // Play takes 3 food and 8 energy. Fun at 90 stops at 100 and bond at 149 stops at 150, so both
  // upper limits are reached in one action.
  set_needs("l_fox", R"({"food":50,"energy":60,"fun":90,"bond":149,"asleep":false})");
  act(R"({"type":"play"})");
  EXPECT_EQ(needs_of("l_fox"), Json::parse(R"({"food":47.0,"energy":52.0,"fun":100.0,"bond":150.0,"asleep":false})"))
      << "clamped";

  state->settings.lock()->care = false;
  // Counted before the actions, because with care off the card may still get notices but no
  // further update. Sleep does nothing at all, while feeding is answered with a refusal.
  const std::size_t updates = of_type("card", "update").size();
  const Json before = needs_of("l_fox");
  act(R"({"type":"sleep"})");
  act(R"({"type":"feed","food":"treat"})");
  EXPECT_EQ(needs_of("l_fox"), before);
  EXPECT_EQ(of_type("card", "notice").back()["text"], "Not hungry right now.") << "care off refuses too";
  EXPECT_EQ(of_type(kA, "care").back()["event"], Json::parse(R"({"kind":"refuse"})"));
  EXPECT_EQ(of_type("card", "update").size(), updates) << "care off: nothing changes";
}

TEST_F(CardCommands, WaveJumpStayHomeAndOpen) {
  hover(kA, true);
  act(R"({"type":"wave"})");
  act(R"({"type":"jump"})");
  std::vector<Json> commands = of_type(kA, "command");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(std::pair(commands[0]["command"], commands[1]["command"]), std::pair(Json("wave"), Json("jump")));

  // Each stay flips the flag on the record, and each flip sends one message to the pet, one
  // instances-changed event and one update to the card. Two flips therefore end where they began,
  // with two of each.
  const std::size_t updates = of_type("card", "update").size();
  act(R"({"type":"stay"})");
  EXPECT_TRUE(record("0000000a").instance.stay);
  act(R"({"type":"stay"})");
  EXPECT_FALSE(record("0000000a").instance.stay);
  EXPECT_EQ(of_type(kA, "stay").size(), 2u);
  EXPECT_EQ(app.events_named("instances-changed").size(), 2u);
  EXPECT_EQ(of_type("card", "update").size(), updates + 2);

  // Held before the pet goes home, since afterwards the app and the record no longer lead to this
  // window and its destroyed flag could not be read.
  auto pet = std::static_pointer_cast<testing::FakeWindow>(app.window(kA));
  act(R"({"type":"home"})");
  EXPECT_FALSE(card().pet);
  EXPECT_FALSE(card_window()->visible);
  EXPECT_TRUE(pet->destroyed);
  EXPECT_FALSE(state->pet_windows.lock()->contains(kA));
  EXPECT_EQ(app.events_named("instances-changed").size(), 3u);

  // An action for a pet that went meanwhile, or with no card, does nothing.
  state->card.lock()->pet = kA;
  EXPECT_EQ(act(R"({"type":"wave"})"), "ok null");
  state->card.lock()->pet.reset();
  EXPECT_EQ(act(R"({"type":"open"})"), "ok null");
  EXPECT_FALSE(app.window("manager"));
}

// An action is read in full before anything is done with it, so a bad one leaves the needs as they
// were and sends no message, not even a notice on the card.
TEST_F(CardCommands, BadActionsFailWithTheReadersWordsAndChangeNothing) {
  hover(kA, true);
  const Json before = needs_of("l_fox");
  const std::size_t posts = app.channel_posts().size();
  const struct {
    const char* action;
    const char* says;
  } bad[] = {
      {R"({"type":"Feed"})",
       "unknown variant `Feed`, expected one of `feed`, `play`, `sleep`, `wake`, `wave`, "
       "`jump`, `stay`, `home`, `open`"},
      {R"({"type":"feed"})", "missing field `food`"},
      {R"({"type":"feed","food":"cake"})", "unknown variant `cake`"},
      {R"(5)", "invalid type: integer `5`"},
      {R"("feed")", "invalid type: string"},
  };
  for (const auto& b : bad) {
    const std::string got = act(b.action);
    EXPECT_TRUE(got.starts_with("err ")) << b.action;
    EXPECT_NE(got.find(b.says), std::string::npos) << b.action << " → " << got;
  }
  EXPECT_EQ(needs_of("l_fox"), before);
  EXPECT_EQ(app.channel_posts().size(), posts);
}

// The manager's Care panel: care_action finds the pet out and goes through the same care rules.
TEST_F(CardCommands, CareActionActsOnThePetOutAndSaysWhyNot) {
  // A null action leaves the argument out altogether, which is how the last row below tests a
  // missing one. The key is Json so that a row can pass a number.
  auto care = [&](Json key, const char* action) {
    Json args = {{"key", key}};
    if (action) args["action"] = Json::parse(action);
    return call("manager", "care_action", args);
  };
  // A meal adds 40 food, 5 energy and 3 bond. Food would come to 105 and is held at 100, which the
  // fourth refusal below relies on: the pet is then too full for another meal.
  set_needs("l_fox", R"({"food":65,"energy":40,"fun":30,"bond":2,"asleep":false})");
  EXPECT_EQ(care("l_fox", R"({"type":"feed","food":"meal"})"), "ok null");
  EXPECT_EQ(needs_of("l_fox"), Json::parse(R"({"food":100.0,"energy":45.0,"fun":30.0,"bond":5.0,"asleep":false})"));
  EXPECT_EQ(of_type(kA, "care").back()["event"], Json::parse(R"({"kind":"eat","food":"meal"})"));
  // The save is written in the background, so the file can be read only after waiting for it.
  persist::wait_for_saver();
  EXPECT_NE(read_text(state->paths.care).find("\"food\": 100.0"), std::string::npos) << "saved at once";

  const struct {
    Json key;
    const char* action;
    const char* says;
  } refused[] = {
      {"l_cat", R"({"type":"feed","food":"snack"})", "err \"That pet isn't on the desktop.\""},
      {"l_cat", R"({"type":"sleep"})", "err \"That pet isn't on the desktop.\""},
      {"l_fox", R"({"type":"wave"})", "err \"not a care action\""},
      {"l_fox", R"({"type":"feed","food":"meal"})", "err \"Not hungry right now.\""},
      {5, R"({"type":"play"})", "invalid type: integer `5`"},
      {"l_fox", R"({"type":"Feed"})", "unknown variant `Feed`"},
      {"l_fox", R"({"type":"feed","food":"cake"})", "unknown variant `cake`"},
      {"l_fox", nullptr, "missing"},
  };
  // Unlike card_action, where a refusal is an ok answer with a notice, care_action returns the
  // reason as its error. The text is searched for, not compared whole, so rows can give just the
  // telling part.
  for (const auto& r : refused) {
    const Json before = needs_of("l_fox");
    const std::string got = care(r.key, r.action);
    EXPECT_NE(got.find(r.says), std::string::npos) << got;
    EXPECT_EQ(needs_of("l_fox"), before) << got;
  }

  // Waking costs 5 fun only below energy 50.
  for (const auto& [energy, fun] : {std::pair{49, 25.0}, std::pair{50, 30.0}}) {
    set_needs("l_fox", fmt::format(R"({{"food":50,"energy":{},"fun":30,"bond":0,"asleep":true}})", energy).c_str());
    EXPECT_EQ(care("l_fox", R"({"type":"wake"})"), "ok null");
    EXPECT_EQ(needs_of("l_fox")["fun"], fun) << energy;
    EXPECT_EQ(needs_of("l_fox")["asleep"], false);
  }
  // Leaves the pet asleep on purpose: the play and treat refusals further down are worded for a
  // sleeping pet.
  EXPECT_EQ(care("l_fox", R"({"type":"sleep"})"), "ok null");
  EXPECT_EQ(needs_of("l_fox")["asleep"], true);

  // The same pet out twice: the window of the lower id plays the reaction.
  put_out("00000009", "l_fox");
  state->pet_windows.lock()->at("pet-00000009").channel = app.channel("pet-00000009", 2);
  const std::size_t a_care = of_type(kA, "care").size();
  EXPECT_EQ(care("l_fox", R"({"type":"play"})"), "err \"Shh… it's asleep.\"");
  EXPECT_EQ(of_type("pet-00000009", "care").back()["event"], Json::parse(R"({"kind":"refuse"})"));
  EXPECT_EQ(of_type(kA, "care").size(), a_care);

  // Care off (a page out of date): nothing changes, the pet refuses, sleep and wake answer null.
  state->settings.lock()->care = false;
  // Lets the earlier saves finish first. Otherwise one of them could still change the file after
  // it was read, and the comparison at the end would fail for the wrong reason.
  persist::wait_for_saver();
  const std::string file = read_text(state->paths.care);
  const Json before = needs_of("l_fox");
  EXPECT_EQ(care("l_fox", R"({"type":"wake"})"), "ok null");
  EXPECT_EQ(care("l_fox", R"({"type":"feed","food":"treat"})"), "err \"Shh… it's asleep.\"");
  EXPECT_EQ(needs_of("l_fox"), before);
  persist::wait_for_saver();
  EXPECT_EQ(read_text(state->paths.care), file) << "nothing saved";
}

TEST_F(CardCommands, FitRefitsOnlyANudgeByAWholePixelOrMore) {
  hover(kA, true);
  call("card", "card_fit", Json{{"height", 300}});
  EXPECT_EQ(card().card_frame.h, 272) << "the hover card keeps its height";

  show_a_nudge(kA);
  // The reported height is rounded up to a whole pixel and held between 60 and 520: 59.2 gives 60,
  // 130.2 and 130.5 both give 131, and a negative or enormous height ends at the nearer limit. The
  // rows run on one card, so each starts from the height before it.
  const struct {
    Json height;
    double card;
  } cases[] = {{59.2, 60}, {600, 520}, {130.2, 131}, {130.5, 131}, {-5, 60}, {1e308, 520}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("card", "card_fit", Json{{"height", c.height}}), "ok null");
    EXPECT_EQ(card().card_frame.h, c.card) << c.height;
  }
  const std::size_t posts = app.channel_posts().size();
  // The last row left the card at 520, and 520.5 rounds up past the limit and comes back to 520,
  // so there is nothing to change or send.
  call("card", "card_fit", Json{{"height", 520.5}});
  EXPECT_EQ(app.channel_posts().size(), posts) << "within a pixel: nothing";
  EXPECT_TRUE(call("card", "card_fit", Json{{"height", "60"}}).starts_with("err "));
  EXPECT_TRUE(call("card", "card_fit", Json{{"height", nullptr}}).starts_with("err "));
}

}  // namespace
}  // namespace tumbleden
