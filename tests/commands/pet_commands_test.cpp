// The pet pages' commands through the dispatcher, as a pet page calls them: the start state, showing
// a drawn page, moving, sizing and shaping the window, what a pet reports, and what bad input gets.
#include "commands/pet.hpp"

#include <gtest/gtest.h>

#include "pets/pet.hpp"
#include "pets/pet_fixture.hpp"
#include "support/care_needs.hpp"
#include "support/log_capture.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::FakeWindow;

// Calls commands under a window's label and compares the whole answer text, "ok " or "err "
// followed by JSON. The effects are then read from the fake window, its record in
// state->pet_windows, the care book and the events sent. SetUp puts one fox out under this label;
// "pet-0000000f" stands for a window that has no record. The table tests run their rows in order
// on that single window, so a row's expected values include what earlier rows left behind, and a
// refused call must leave them as they were.
constexpr const char* kPet = "pet-0000000a";

class PetCommands : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    add_pet("l_fox");
    window = put_out("0000000a", "l_fox");
  }
  // The channel travels as text with its id after the colon, so this page's channel has id 7.
  std::string init() { return call(kPet, "pet_init", Json{{"channel", "__CHANNEL__:7"}}); }
  Json needs_of(const std::string& key) { return testing::needs_json(*state, key); }
  void set_needs(const std::string& key, const char* needs) { testing::plant_needs(*state, key, needs); }
  // Held by the test as well, so `destroyed` can still be read after the app has closed the
  // window.
  std::shared_ptr<FakeWindow> window;
};

TEST_F(PetCommands, InitAnswersTheStartStateInItsOrderAndTakesTheChannel) {
  state->paused = true;
  state->quiet = true;
  *state->game.lock() = game::parse_game_file(R"({"heroes": {"l_fox": {"hat": "crown"}}, "stash": {"l_fox": 90},
                                               "cleared": 0, "stars": 0})").value();
  // Planted true because init has to clear it; the check on the record below would prove nothing
  // from a false start.
  state->pet_windows.lock()->at(kPet).near = true;
  std::string answer = init();
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  Json start = Json::parse(answer.substr(3));
  std::vector<std::string> keys;
  for (const auto& [k, v] : start.items()) keys.push_back(k);
  // Compared as a list, so the order of the keys counts as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"pet", "instance", "settings", "displays", "x", "y", "paused", "hidden",
                                            "dormant", "pen", "den", "needs", "hat", "stash", "quiet", "saver", "mover",
                                            "hits"}));
  EXPECT_EQ(start["pet"]["key"], "l_fox");
  EXPECT_EQ(start["instance"], write_instance_json(record("0000000a").instance));
  // Compared as text, so the page gets exactly what the settings serializer writes.
  EXPECT_EQ(start["settings"].dump(), serialize_settings(state->settings.copy()));
  EXPECT_EQ(std::tuple(start["x"], start["y"]), std::tuple(Json(10.0), Json(20.0)));
  EXPECT_EQ(start["paused"], true);
  EXPECT_EQ(start["hidden"], false);
  EXPECT_EQ(start["pen"], nullptr);
  EXPECT_EQ(start["den"], nullptr);
  EXPECT_EQ(start["needs"], Json::parse(R"({"food":80,"energy":85,"fun":70,"bond":0,"asleep":false})"));
  EXPECT_EQ(needs_of("l_fox"), start["needs"]) << "the default entry is kept in the care book";
  EXPECT_EQ(start["hat"], "crown");
  // The answer carries a step and not the coins: 90 coins give 1 here, and 0 stands for no stash
  // once the switches are off.
  EXPECT_EQ(start["stash"], 1) << "90 coins is 2.5 times the base of 36";
  EXPECT_EQ(start["quiet"], true);
  EXPECT_EQ(std::tuple(start["mover"], start["hits"]), std::tuple(Json(false), Json(false)));

  PetWindow r = record("0000000a");
  ASSERT_TRUE(r.channel);
  EXPECT_EQ(r.channel->id(), 7u);
  EXPECT_FALSE(r.near);

  // Care, Quest and coins off; the window's own hide mark.
  {
    // The guard ends with this block, so the settings are free again when init reads them.
    auto s = state->settings.lock();
    s->care = s->quest = false;
  }
  state->pet_windows.lock()->at(kPet).hidden = true;
  Json again = Json::parse(init().substr(3));
  // The game still holds the crown and the 90 coins, and the care book its entry, so the nulls and
  // the 0 come from the switches and not from missing data.
  EXPECT_EQ(std::tuple(again["needs"], again["hat"], again["stash"], again["hidden"]),
            std::tuple(Json(nullptr), Json(nullptr), Json(0), Json(true)));
  EXPECT_EQ(record("0000000a").channel->id(), 7u);
}

// The two failures differ in what they name and do. A window without a record is named by its
// label; a pet gone from the library is named by its key, and its window is destroyed, its record
// dropped and the change announced once.
TEST_F(PetCommands, InitFailsForAWindowWithoutRecordAndClosesAPetGoneFromTheLibrary) {
  EXPECT_EQ(call("pet-0000000f", "pet_init", Json{{"channel", "__CHANNEL__:1"}}),
            R"(err "pet not found: pet-0000000f")");
  state->library.lock()->pets.clear();
  EXPECT_EQ(init(), R"(err "pet not found: l_fox")");
  EXPECT_TRUE(window->destroyed);
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  EXPECT_EQ(app.events_named("instances-changed").size(), 1u);
}

TEST_F(PetCommands, ASecondInitReplacesTheChannelAndEmptiesTheWalk) {
  init();
  // An empty slot is enough: the check is only that the record has no walk after the next init.
  state->pet_windows.lock()->at(kPet).walk = pets::WalkSlot{};
  call(kPet, "pet_init", Json{{"channel", "__CHANNEL__:8"}});
  pets::broadcast_pet_message(*state, pets::msg::Paused{true});
  std::vector<testing::SentEvent> posts = app.channel_posts();
  // Exactly one post: had the first channel been kept beside the new one, the broadcast would have
  // gone out on 7 too.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].event, "8") << "only the new page hears";
  EXPECT_FALSE(record("0000000a").walk);
}

TEST_F(PetCommands, ReadyShowsTheWindowRaisedUnlessThePetsAreHidden) {
  // While the pets are hidden, ready is still recorded and the cursor wake still set; only the
  // showing is held back.
  state->hidden = true;
  EXPECT_EQ(call(kPet, "pet_ready"), "ok null");
  EXPECT_TRUE(record("0000000a").ready);
  EXPECT_FALSE(window->visible);
  EXPECT_TRUE(state->cursor_wake.pending);

  state->hidden = false;
  call(kPet, "pet_ready");
  EXPECT_TRUE(window->visible);
  // One raise after two calls, so the call made while hidden raised nothing.
  EXPECT_EQ(window->raises, 1);

  // The window exists but has no record, so ready answers ok and leaves it unshown.
  auto stray = app.add_window("pet-0000000f");  // its record is gone: it is on its way out
  EXPECT_EQ(call("pet-0000000f", "pet_ready"), "ok null");
  EXPECT_FALSE(stray->visible);
}

TEST_F(PetCommands, SetFrameMovesSizesAndRecordsWhatThePageAsked) {
  // What the window and its record hold after the call. A size of {0, 0} and a request of {-1, -1}
  // mean that no size has been set on the window yet.
  struct Case {
    const char* args;
    const char* answer;
    std::pair<int, int> position, size, request;
    // The record keeps the numbers as the page sent them, fractions included, while the window
    // gets whole pixels.
    pets::Frame frame;
  };
  // Row by row: x 10.6 places the window at 11 but is recorded as 10.6. A width without a height
  // is recorded, yet the window isn't sized. With both, 100.5 by 50.5 becomes 101 by 51. 1e308 is
  // held to the int range, and a null width counts as left out, so 100.5 stays. The later rows are
  // refused, and a valid x and y beside a bad size move nothing.
  const Case cases[] = {
      {R"({"x": 10.6, "y": 20})", "ok null", {11, 20}, {0, 0}, {-1, -1}, {10.6, 20, 96, 104}},
      {R"({"x": 1, "y": 2, "w": 100})", "ok null", {1, 2}, {0, 0}, {-1, -1}, {1, 2, 100, 104}},
      {R"({"x": 1, "y": 2, "w": 100.5, "h": 50.5})", "ok null", {1, 2}, {101, 51}, {101, 51}, {1, 2, 100.5, 50.5}},
      {R"({"x": 1e308, "y": -1e308, "w": null})",
       "ok null",
       {INT_MAX, INT_MIN},
       {101, 51},
       {101, 51},
       {1e308, -1e308, 100.5, 50.5}},
      {R"({"x": 0, "y": 0, "w": 0, "h": 50})",
       R"(err "invalid args `w` for command `pet_set_frame`: invalid value: 0, expected a size from 1 to 16384")",
       {INT_MAX, INT_MIN},
       {101, 51},
       {101, 51},
       {1e308, -1e308, 100.5, 50.5}},
      {R"({"x": 0, "y": 0, "w": 10, "h": 16385})",
       R"(err "invalid args `h` for command `pet_set_frame`: invalid value: 16385, expected a size from 1 to 16384")",
       {INT_MAX, INT_MIN},
       {101, 51},
       {101, 51},
       {1e308, -1e308, 100.5, 50.5}},
      {R"({"x": "1", "y": 0})",
       R"(err "invalid args `x` for command `pet_set_frame`: invalid type: string \"1\", expected f64")",
       {INT_MAX, INT_MIN},
       {101, 51},
       {101, 51},
       {1e308, -1e308, 100.5, 50.5}},
      {R"({"y": 0})",
       R"(err "invalid args `x` for command `pet_set_frame`: command pet_set_frame missing required key x")",
       {INT_MAX, INT_MIN},
       {101, 51},
       {101, 51},
       {1e308, -1e308, 100.5, 50.5}},
  };
  // One window serves all rows, so reordering or inserting a row changes what the ones after it
  // must expect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(kPet, "pet_set_frame", Json::parse(c.args)), c.answer);
    EXPECT_EQ(window->position, c.position);
    EXPECT_EQ(window->size, c.size);
    EXPECT_EQ(window->size_request, c.request);
    pets::Frame f = record("0000000a").frame;
    EXPECT_EQ(std::tuple(f.x, f.y, f.w, f.h), std::tuple(c.frame.x, c.frame.y, c.frame.w, c.frame.h));
  }
  EXPECT_EQ(call("pet-0000000f", "pet_set_frame", Json{{"x", 1}, {"y", 1}}), R"(err "window not found: pet-0000000f")");
}

TEST_F(PetCommands, SetShapeLetsClicksThroughOutsideItsRectangles) {
  struct Case {
    const char* args;
    const char* answer;
    // An empty list and no list differ: the first is a shape with no rectangles, so every click
    // passes through; nullopt means that no shape is set, and the record says so in no_shape.
    std::optional<std::vector<shell::InputRect>> shape;  // the last one applied
    bool no_shape;
  };
  // A zero width is accepted but a size of -1 isn't; the refusal names -1 and not the -5 before
  // it, so positions may be negative. 1.5 is refused rather than rounded, and 4294967296, which is
  // 2^32, is refused rather than wrapped to 0.
  const Case cases[] = {
      {R"({"rects": [[0, 0, 10, 20], [5, 5, 0, 3]]})", "ok null",
       std::vector<shell::InputRect>{{0, 0, 10, 20}, {5, 5, 0, 3}}, false},
      {R"({"rects": []})", "ok null", std::vector<shell::InputRect>{}, false},
      {R"({"rects": null})", "ok null", std::nullopt, true},
      {R"({})", "ok null", std::nullopt, true},
      {R"({"rects": [[0, 0, 10]]})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid length 3, expected a rectangle [x, y, w, h]")",
       std::nullopt, true},
      {R"({"rects": [[0, 0, 10, 20, 1]]})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid length 5, expected a rectangle [x, y, w, h]")",
       std::nullopt, true},
      {R"({"rects": [[0, 0, 1.5, 2]]})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid type: floating point `1.5`, expected i32")",
       std::nullopt, true},
      {R"({"rects": [[0, 0, 4294967296, 2]]})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid value: integer `4294967296`, expected i32")",
       std::nullopt, true},
      {R"({"rects": [[-5, -5, 10, -1]]})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid value: integer `-1`, expected a size of 0 or more")",
       std::nullopt, true},
      {R"({"rects": {"x": 0}})",
       R"(err "invalid args `rects` for command `pet_set_shape`: invalid type: map, expected a sequence")",
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(kPet, "pet_set_shape", Json::parse(c.args)), c.answer);
    ASSERT_FALSE(window->input_shapes.empty());
    // The refused rows follow two that took the shape away, so they expect nullopt still.
    EXPECT_EQ(window->input_shapes.back(), c.shape);
    EXPECT_EQ(record("0000000a").no_shape, c.no_shape);
  }
  // 100 000 rectangles are refused before any is read.
  Json many = Json::array();
  for (int i = 0; i < 100000; ++i) many.push_back(Json::array({0, 0, 1, 1}));
  // Counted before the oversized call, so an equal count afterwards shows that the window was
  // given no new shape.
  const std::size_t applied = window->input_shapes.size();
  EXPECT_EQ(
      call(kPet, "pet_set_shape", Json{{"rects", many}}),
      R"(err "invalid args `rects` for command `pet_set_shape`: invalid length 100000, expected at most 4096 rectangles")");
  EXPECT_EQ(window->input_shapes.size(), applied);
}

TEST_F(PetCommands, ScaleAndRestingPlaceAreKeptAndSaved) {
  struct Case {
    double scale, stored;
  };
  // The scale is held between 0.25 and 1.5: 0.1 is raised, 3 is lowered and 0.8 is kept.
  for (Case c : {Case{0.1, 0.25}, Case{3, 1.5}, Case{0.8, 0.8}}) {
    EXPECT_EQ(call(kPet, "pet_set_scale", Json{{"scale", c.scale}}), "ok null");
    EXPECT_EQ(record("0000000a").instance.scale, c.stored);
  }
  EXPECT_TRUE(state->settings.lock()->pet_scales.empty()) << "the key's size is the menu's business";

  // Halves round away from zero, so 10.5 becomes 11 and -3.5 becomes -4. The lane `top` is
  // accepted as an argument, but the record keeps Bottom.
  EXPECT_EQ(call(kPet, "pet_persist", Json{{"x", 10.5}, {"y", -3.5}, {"lane", "top"}}), "ok null");
  Instance i = record("0000000a").instance;
  EXPECT_EQ(std::tuple(*i.x, *i.y, i.lane), std::tuple(11.0, -4.0, Lane::Bottom));
  EXPECT_EQ(
      call(kPet, "pet_persist", Json{{"x", 1}, {"y", 1}, {"lane", "left"}}),
      R"(err "invalid args `lane` for command `pet_persist`: unknown variant `left`, expected one of `bottom`, `top`, `notch`")");
  EXPECT_EQ(record("0000000a").instance.x, 11.0);
  // Three scale changes and one resting place make four; the refused lane announces nothing.
  EXPECT_EQ(app.events_named("instances-changed").size(), 4u);
  persist::wait_for_saver();
  // Looked up in the file's text to show that a whole number is still written with its decimal,
  // 11.0.
  EXPECT_NE(testing::read_file(state->paths.instances).find("\"x\": 11.0"), std::string::npos);
}

TEST_F(PetCommands, CareEffectsOfPettingAndWaking) {
  struct Case {
    const char* action;
    const char* before;
    const char* after;
  };
  // Petting adds 6 fun and 1 bond: 10 and 3 become 16 and 4, while fun stops at 100 and a bond of
  // 150 stays there. The bare name and the name with a null mean the same action. Waking changes
  // nothing for a pet already awake; it costs fun at energy 40, where 3 falls to 0 and not below,
  // but none at energy 50.
  const Case cases[] = {
      {R"("petted")", R"({"food":50,"energy":50,"fun":98,"bond":150,"asleep":false})",
       R"({"food":50,"energy":50,"fun":100,"bond":150,"asleep":false})"},
      {R"({"petted":null})", R"({"food":50,"energy":50,"fun":10,"bond":3,"asleep":false})",
       R"({"food":50,"energy":50,"fun":16,"bond":4,"asleep":false})"},
      {R"("wake")", R"({"food":50,"energy":60,"fun":30,"bond":3,"asleep":false})",
       R"({"food":50,"energy":60,"fun":30,"bond":3,"asleep":false})"},
      {R"("wake")", R"({"food":50,"energy":40,"fun":3,"bond":3,"asleep":true})",
       R"({"food":50,"energy":40,"fun":0,"bond":3,"asleep":false})"},
      {R"("wake")", R"({"food":50,"energy":50,"fun":30,"bond":3,"asleep":true})",
       R"({"food":50,"energy":50,"fun":30,"bond":3,"asleep":false})"},
  };
  for (const Case& c : cases) {
    set_needs("l_fox", c.before);
    EXPECT_EQ(call(kPet, "pet_care", Json{{"action", Json::parse(c.action)}}), "ok null");
    EXPECT_EQ(needs_of("l_fox"), Json::parse(c.after)) << c.action << " on " << c.before;
  }
  persist::wait_for_saver();
  EXPECT_TRUE(std::filesystem::exists(state->paths.care)) << "saved after each";

  // Unknown actions, care off and a window without a record change nothing.
  set_needs("l_fox", R"({"food":50,"energy":50,"fun":30,"bond":3,"asleep":false})");
  EXPECT_EQ(
      call(kPet, "pet_care", Json{{"action", "feed"}}),
      R"(err "invalid args `action` for command `pet_care`: unknown variant `feed`, expected `petted` or `wake`")");
  EXPECT_EQ(call(kPet, "pet_care", Json{{"action", Json{{"petted", 1}}}}),
            R"(err "invalid args `action` for command `pet_care`: invalid type: integer `1`, expected unit")");
  EXPECT_EQ(call("pet-0000000f", "pet_care", Json{{"action", "petted"}}), "ok null");
  // The guard is a temporary, gone at the end of this statement, so the settings aren't held
  // during the next call.
  state->settings.lock()->care = false;
  EXPECT_EQ(call(kPet, "pet_care", Json{{"action", "petted"}}), "ok null");
  // A single petting that got through would have left 36.
  EXPECT_EQ(needs_of("l_fox")["fun"], 30);
  EXPECT_FALSE(state->care.lock()->pets.contains("l_owl"));
}

TEST_F(PetCommands, LogWritesThePagesTextAsOneBoundedLine) {
  testing::LogCapture log;
  // A page could otherwise fake a second log line: the line break, tab, escape character and the
  // two-byte control character U+009B all have to come out as visible text.
  call(kPet, "pet_log", Json{{"level", "error"}, {"message", "boom\r\n[FAKE][ERROR] x\x1b[31m\tend\xc2\x9b"}});
  call(kPet, "pet_log", Json{{"level", "warn"}, {"message", std::string(2500, 'e')}});
  // 2001 characters in 2003 bytes. The cut at 2000 characters keeps the first é whole, where a cut
  // at 2000 bytes would split it.
  call(kPet, "pet_log", Json{{"level", "info"}, {"message", std::string(1999, 'a') + "éé"}});
  call(kPet, "pet_log", Json{{"level", "info"}, {"message", std::string(10 * 1024 * 1024, 'z')}});
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ERROR [pet-0000000a] boom\\r\\n[FAKE][ERROR] x\\u{1b}[31m\\tend\\u{9b}");
  // The `warn` level is written as INFO, and 2500 characters are cut to 2000.
  EXPECT_EQ(lines[1], "INFO [pet-0000000a] " + std::string(2000, 'e'));
  EXPECT_EQ(lines[2], "INFO [pet-0000000a] " + std::string(1999, 'a') + "é") << "characters, not bytes";
  EXPECT_EQ(lines[3].size(), std::string("INFO [pet-0000000a] ").size() + 2000);
}

TEST_F(PetCommands, TheRestAnswerAsTheirPartsSayUntilTheyAreBuilt) {
  EXPECT_EQ(call(kPet, "pet_nudge"), "ok null");
  {
    // The fields are read under their own mutex, which the block releases before the next command
    // is called.
    std::lock_guard lock(state->buddy_wake.mu);
    EXPECT_EQ(state->buddy_wake.show_on, kPet);
    EXPECT_TRUE(state->buddy_wake.woken);
  }
  // With nothing to collect the answer is still a full object, gold as a decimal and ore as an
  // integer.
  EXPECT_EQ(call(kPet, "pet_collect"), R"(ok {"gold":0.0,"ore":0})");
  EXPECT_EQ(call(kPet, "pet_hover", Json{{"on", true}}), "ok null");
  EXPECT_EQ(call(kPet, "pet_hover", Json{{"on", 1}}),
            R"(err "invalid args `on` for command `pet_hover`: invalid type: integer `1`, expected a boolean")");
  EXPECT_EQ(call(kPet, "pet_pose", Json{{"pose", Json{{"frame", 3}}}}),
            R"(err "invalid args `pose` for command `pet_pose`: missing field `cell`")");
  EXPECT_EQ(call(kPet, "pet_pose"),
            R"(err "invalid args `pose` for command `pet_pose`: command pet_pose missing required key pose")");

  // A complete leg, so that the first call gets past the argument checks and fails on the window
  // instead.
  Json leg = Json::parse(R"({"id": 1, "state": [0, 0, 0, 0, 0, 0, 0], "target": 1, "dir": 1, "top": 1,
    "frames": 1, "animated": true, "perFrame": 1, "rowMs": 1, "left": 0, "right": 9, "extLeft": 0, "extRight": 0,
    "halfW": 1, "y": 0})");
  EXPECT_EQ(call(kPet, "pet_walk", Json{{"leg", leg}}), R"(err "the pet has no window")");
  leg.erase("halfW");
  // The same call without halfW gets the argument error, so the leg is read in full before the
  // window is looked for.
  EXPECT_EQ(call(kPet, "pet_walk", Json{{"leg", leg}}),
            R"(err "invalid args `leg` for command `pet_walk`: missing field `halfW`")");
  // Stopping when no walk is under way is no error and answers null.
  EXPECT_EQ(call(kPet, "pet_walk_stop", Json{{"leg", 1}, {"rewind", false}}), "ok null");
  EXPECT_EQ(call(kPet, "pet_walk_stop", Json{{"leg", -1}, {"rewind", false}}),
            R"(err "invalid args `leg` for command `pet_walk_stop`: invalid value: integer `-1`, expected u32")");
  EXPECT_EQ(
      call(kPet, "pet_walk_stop", Json{{"leg", 4294967296}, {"rewind", false}}),
      R"(err "invalid args `leg` for command `pet_walk_stop`: invalid value: integer `4294967296`, expected u32")");

  // A leg a backend walker would have kept comes back with its start or its latest state.
  pets::WalkSlot slot;
  // The start (ax 1) and the latest state (ax 9) differ so that the answer shows which of the two
  // was used.
  slot.leg.id = 4;
  slot.leg.state.ax = 1;
  slot.now.ax = 9;
  state->pet_windows.lock()->at(kPet).walk = slot;
  // Leg 5 isn't the one in the slot, so nothing is stopped and leg 4 is still there for the next
  // call.
  EXPECT_EQ(call(kPet, "pet_walk_stop", Json{{"leg", 5}, {"rewind", true}}), "ok null");
  // With rewind on, the answer carries the start, ax 1, and not the latest 9. Stopping also
  // empties the slot.
  EXPECT_EQ(
      call(kPet, "pet_walk_stop", Json{{"leg", 4}, {"rewind", true}}),
      R"(ok {"leg":4,"state":{"ax":1.0,"speed":0.0,"stride":0.0,"frame":0,"frameTime":0.0,"loops":0,"modeTime":0.0},"end":null})");
  EXPECT_FALSE(record("0000000a").walk);
}

TEST_F(PetCommands, TheManagersCommandsBringPetsOutAndSendThemHome) {
  add_pet("l_owl");
  std::string id = call("manager", "summon", Json{{"key", "l_owl"}});
  ASSERT_TRUE(id.starts_with("ok \"")) << id;
  EXPECT_EQ(call("manager", "summon", Json{{"key", "l_nobody"}}), R"(err "pet not found: l_nobody")");
  EXPECT_EQ(call("manager", "summon", Json{{"key", 5}}),
            R"(err "invalid args `key` for command `summon`: invalid type: integer `5`, expected a string")");
  EXPECT_EQ(call("manager", "set_pet_scale", Json{{"key", "l_owl"}, {"scale", 2}}), "ok null");
  EXPECT_EQ(call("manager", "set_pet_scale", Json{{"key", "l_owl"}, {"scale", "big"}}),
            R"(err "invalid args `scale` for command `set_pet_scale`: invalid type: string \"big\", expected f64")");
  // This covers the fox from SetUp as well as the owl just summoned, so no window is left.
  EXPECT_EQ(call("manager", "dismiss_many", Json{{"keys", Json::array({"l_owl", "l_fox"})}}), "ok null");
  EXPECT_TRUE(state->pet_windows.lock()->empty());
  // An unknown key gives an ok answer that carries the sentence, not an err.
  EXPECT_EQ(call("manager", "summon_many", Json{{"keys", Json::array({"l_fox", "l_nobody", "l_owl"})}}),
            R"(ok "pet not found: l_nobody")");
  EXPECT_EQ(call("manager", "dismiss_pet", Json{{"key", "l_fox"}}), "ok null");
  // Only the fox was dismissed, yet no window is left: summon_many stopped at l_nobody and never
  // reached the owl after it.
  EXPECT_TRUE(state->pet_windows.lock()->empty());
}

}  // namespace
}  // namespace tumbleden
