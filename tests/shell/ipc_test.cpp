// One-time replies and responders, and push-channel indexes.
#include "shell/ipc.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace tumbleden::shell {
namespace {

// Each command must get exactly one answer. Copies of a reply share that one answer, and if none
// was given when the reply is gone, an error is sent in its place.
TEST(Ipc, ReplyAnswersOnceAndADroppedOneAnswersWithAnError) {
  std::vector<std::string> sent;
  {
    Reply r([&](bool ok, std::string v) { sent.push_back((ok ? "ok " : "err ") + v); });
    Reply copy = r;
    std::thread t([copy] { copy.ok(json::Json::object({{"a", 1}})); });
    // Joining first makes the copy's answer certain to come before the call to err, which is then
    // ignored without a message.
    t.join();
    r.err("late");
    EXPECT_TRUE(r.answered());
  }
  {
    Reply dropped([&](bool ok, std::string v) { sent.push_back((ok ? "ok " : "err ") + v); });
  }
  EXPECT_EQ(sent, (std::vector<std::string>{R"(ok {"a":1})", R"(err "the command ended without an answer")"}));
}

TEST(Ipc, ChannelNumbersMessagesAndEndsOnce) {
  std::vector<std::string> posts;
  Channel ch("pet-1", 4, [&](std::string d) { posts.push_back(std::move(d)); });
  ch.send(json::Json::object({{"type", "hidden"}, {"hidden", true}}));
  ch.send(json::Json(1));
  // The end takes the next index like a message would, here 2 after 0 and 1. After it, another end
  // or send posts nothing.
  ch.end();
  ch.end();
  ch.send(json::Json(2));
  EXPECT_EQ(posts, (std::vector<std::string>{R"({"index":0,"message":{"type":"hidden","hidden":true}})",
                                             R"({"index":1,"message":1})", R"({"index":2,"end":true})"}));
}

TEST(Ipc, ChannelReferences) {
  EXPECT_EQ(parse_channel_ref(json::Json("__CHANNEL__:42")), 42u);
  // The prefix must match in case, digits alone must follow it, and the number must fit its type.
  // A bare number is refused as well.
  for (json::Json bad : {json::Json("__CHANNEL__:"), json::Json("__CHANNEL__:4x"), json::Json("__channel__:4"),
                         json::Json(42), json::Json("__CHANNEL__:99999999999999999999999")})
    EXPECT_FALSE(parse_channel_ref(bad).has_value()) << bad.dump();
}

TEST(Ipc, ResponderAnswersOnce) {
  std::vector<int> statuses;
  {
    Responder r([&](SchemeResponse res) { statuses.push_back(res.status); });
    // The first response wins, so 200 is never delivered. A responder dropped without a response
    // answers with status 500.
    r.respond({404});
    r.respond({200});
  }
  {
    Responder dropped([&](SchemeResponse res) { statuses.push_back(res.status); });
  }
  EXPECT_EQ(statuses, (std::vector<int>{404, 500}));
}

}  // namespace
}  // namespace tumbleden::shell
