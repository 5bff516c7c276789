// Messages to the pet pages: the wire form of every variant, and who receives a send or a broadcast.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pets/pet.hpp"
#include "pets/pet_fixture.hpp"

namespace tumbleden::pets {
namespace {

using json::Json;

TEST(PetMessages, EveryVariantIsWrittenTypeFirstWithItsFieldsInOrder) {
  const double nan = std::nan("");
  Needs needs{80, 85, 70, 0, true};
  library::LibraryEntry pet;
  pet.key = "l_fox";
  pet.display_name = "Fox";
  DisplayInfo display{0, 0, 960, 540, 0, 0, 960, 520, 2, Dock{10, 20.5}};
  // A table row pairs a message with the JSON its page must get. Two rows per type appear where an
  // optional value may be absent, because the field then has to be written as null and not left
  // out.
  struct Case {
    PetMsg message;
    const char* json;
  };
  // JSON has no NaN or infinity, so the writer must turn them into null itself. Left as numbers
  // they would fail here, as a NaN in the written value equals nothing, null included.
  const Case cases[] = {
      {msg::Cursor{812.5, 40}, R"({"type":"cursor","x":812.5,"y":40.0})"},
      {msg::CursorLeave{}, R"({"type":"cursorLeave"})"},
      {msg::Near{true}, R"({"type":"near","on":true})"},
      {msg::Over{false}, R"({"type":"over","on":false})"},
      {msg::Displays{{display}},
       R"({"type":"displays","displays":[{"x":0,"y":0,"w":960,"h":540,"wx":0,"wy":0,"ww":960,"wh":520,"scale":2,
           "dock":{"left":10,"right":20.5}}]})"},
      {msg::Displays{}, R"({"type":"displays","displays":[]})"},
      {msg::SetScale{0.75}, R"({"type":"setScale","scale":0.75})"},
      {msg::SetScale{nan}, R"({"type":"setScale","scale":null})"},
      {msg::SetScale{std::numeric_limits<double>::infinity()}, R"({"type":"setScale","scale":null})"},
      {msg::SetLane{Lane::Bottom}, R"({"type":"setLane","lane":"bottom"})"},
      {msg::Needs{needs}, R"({"type":"needs","needs":{"food":80,"energy":85,"fun":70,"bond":0,"asleep":true}})"},
      {msg::Needs{}, R"({"type":"needs","needs":null})"},
      {msg::Care{{CareEvent::Kind::Eat, FoodKind::Treat}}, R"({"type":"care","event":{"kind":"eat","food":"treat"}})"},
      {msg::Care{{CareEvent::Kind::Eat, FoodKind::Meal}}, R"({"type":"care","event":{"kind":"eat","food":"meal"}})"},
      {msg::Care{{CareEvent::Kind::Play}}, R"({"type":"care","event":{"kind":"play"}})"},
      {msg::Care{{CareEvent::Kind::Refuse}}, R"({"type":"care","event":{"kind":"refuse"}})"},
      {msg::Attention{true}, R"({"type":"attention","on":true})"},
      {msg::Hat{"crown"}, R"({"type":"hat","hat":"crown"})"},
      {msg::Hat{}, R"({"type":"hat","hat":null})"},
      {msg::Stash{3}, R"({"type":"stash","step":3})"},
      {msg::Cheer{"Level 4!"}, R"({"type":"cheer","text":"Level 4!"})"},
      {msg::Nudge{buddy::NudgeIcon::Hourglass}, R"({"type":"nudge","icon":"hourglass"})"},
      {msg::Nudge{}, R"({"type":"nudge","icon":null})"},
      {msg::Quiet{true}, R"({"type":"quiet","on":true})"},
      {msg::Pen{Pen{0, 0, 300, 24, {{10, 20}}}},
       R"({"type":"pen","pen":{"x":0,"y":0,"w":300,"h":24,"gaps":[{"left":10,"right":20}]}})"},
      {msg::Pen{}, R"({"type":"pen","pen":null})"},
      {msg::Den{desktop::Den{1, 2, 3, 4, 5, 6, true, false, true}},
       R"({"type":"den","den":{"left":1,"right":2,"top":3,"floor":4,"hideLeft":5,"hideRight":6,"open":true,
           "duck":false,"hot":true}})"},
      {msg::Den{}, R"({"type":"den","den":null})"},
      {msg::Stay{true}, R"({"type":"stay","stay":true})"},
      {msg::Command{PetCommand::Bedtime}, R"({"type":"command","command":"bedtime"})"},
      {msg::Command{PetCommand::Dash}, R"({"type":"command","command":"dash"})"},
      {msg::Paused{true}, R"({"type":"paused","paused":true})"},
      {msg::Hidden{false}, R"({"type":"hidden","hidden":false})"},
      {msg::Dormant{true}, R"({"type":"dormant","on":true})"},
      {msg::Saver{false}, R"({"type":"saver","on":false})"},
      {msg::Walk{7, WalkState{1.5, 90, 2, 3, 16.5, 0, 1000}, WalkEnd::Wall},
       R"({"type":"walk","leg":7,"state":{"ax":1.5,"speed":90,"stride":2,"frame":3,"frameTime":16.5,"loops":0,
           "modeTime":1000},"end":"wall"})"},
      {msg::Walk{1, WalkState{nan}, std::nullopt},
       R"({"type":"walk","leg":1,"state":{"ax":null,"speed":0,"stride":0,"frame":0,"frameTime":0,"loops":0,
           "modeTime":0},"end":null})"},
  };
  // The comparison is made on parsed values, so the line breaks and spaces in the long
  // expectations do not matter, while the order of the keys does.
  for (const Case& c : cases) {
    // Parsed and compared with the keys in order; numbers by value ("40.0" and 40 alike).
    Json written = write_pet_message(c.message);
    EXPECT_EQ(written, Json::parse(c.json)) << written.dump();
    // begin() is the first key written because this Json type keeps the order of insertion.
    EXPECT_EQ(written.begin().key(), "type");
  }
  // The library's entry in its own form.
  Json reload = write_pet_message(msg::Reload{pet});
  EXPECT_EQ(reload, (Json{{"type", "reload"}, {"pet", library::write_library_entry(pet)}}));
  // The comparison above uses the library's own writer on both sides and would pass even if both
  // were wrong, so one field is checked against a literal.
  EXPECT_EQ(reload["pet"]["displayName"], "Fox");
  // Whole numbers of the unsigned fields are integers on the wire.
  Json walk = write_pet_message(msg::Walk{1, WalkState{0, 0, 0, 3, 0, 0, 0}, WalkEnd::Arrived});
  // The table above cannot see this: it compares numbers by value, so 3.0 would pass for 3 there.
  // These checks look at the stored type instead.
  EXPECT_TRUE(walk["state"]["frame"].is_number_integer());
  EXPECT_TRUE(walk["state"]["loops"].is_number_integer());
  EXPECT_EQ(walk["end"], "arrived");
  EXPECT_TRUE(write_pet_message(msg::Stash{2})["step"].is_number_integer());
}

// Here the text itself is compared, not the parsed value, so the settings inside the message must
// match serialize_settings() byte for byte, spacing and key order included. One setting is
// assigned by hand first, so the record is not simply a default one.
TEST(PetMessages, SettingsCarryTheWholeRecordInItsCompactForm) {
  Settings s;
  s.gravity = false;
  Json written = write_pet_message(msg::Settings{s});
  EXPECT_EQ(written.dump(), R"({"type":"settings","settings":)" + serialize_settings(s) + "}");
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class PetMessageSends : public testing::PetFixture {};

TEST_F(PetMessageSends, ReachOnlyPagesThatGaveAChannel) {
  // With no window out a broadcast has to be harmless, and the app must see no post at all.
  broadcast_pet_message(*state, msg::Paused{true});  // nobody out: nothing
  EXPECT_TRUE(app.channel_posts().empty());

  put_out("0000000a", "l_fox");
  put_out("0000000b", "l_owl");
  put_out("0000000c", "l_owl");  // its page has not called pet_init yet
  // The channels are put into the records by hand, in place of the pages' own pet_init calls. Each
  // has a different number, so a message posted to the wrong one would show up in the other
  // window's list.
  state->pet_windows.lock()->at("pet-0000000a").channel = app.channel("pet-0000000a", 4);
  state->pet_windows.lock()->at("pet-0000000b").channel = app.channel("pet-0000000b", 9);
  broadcast_pet_message(*state, msg::Paused{true});
  // A send goes to the one channel it is given, whereas the broadcast before it walks the windows.
  // The third record has no channel, and both kinds of message must accept that.
  send_pet_message(record("0000000b").channel, msg::Stay{true});
  send_pet_message(record("0000000c").channel, msg::Stay{true});

  // The first pet gets the broadcast alone. The second gets the broadcast and then its own
  // message, in the order they were sent.
  EXPECT_EQ(received("pet-0000000a"), std::vector<Json>{Json::parse(R"({"type":"paused","paused":true})")});
  EXPECT_EQ(received("pet-0000000b"), (std::vector<Json>{Json::parse(R"({"type":"paused","paused":true})"),
                                                         Json::parse(R"({"type":"stay","stay":true})")}));
  EXPECT_TRUE(received("pet-0000000c").empty()) << "dropped, never queued";
}

}  // namespace
}  // namespace tumbleden::pets
