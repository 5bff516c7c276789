// The completion sound: the theme's event first, the file when it fails, silence when both fail.
#include "buddy/sound.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tumbleden::buddy {
namespace {

// Notes each call as one line of text with its arguments and limit in milliseconds, so a single
// comparison covers order, values and number of attempts. The two flags set what the calls report
// back.
struct FakePlayer final : SoundPlayer {
  bool event_ok = false, file_ok = false;
  std::vector<std::string> played;
  bool play_event(std::string_view event, std::string_view description, std::chrono::milliseconds limit) override {
    // The views are copied into strings, so the record doesn't depend on the caller's text after
    // the call.
    played.push_back("event " + std::string(event) + " " + std::string(description) + " " +
                     std::to_string(limit.count()));
    return event_ok;
  }
  bool play_file(const std::string& path, std::chrono::milliseconds limit) override {
    played.push_back("file " + path + " " + std::to_string(limit.count()));
    return file_ok;
  }
};

// A played event ends the search. A failed one leads to the file, whose own result changes nothing
// more, so the last two cases expect the same calls.
TEST(CompletionSound, TheEventThenTheFileThenSilence) {
  const std::string event = "event complete Tumbleden 10000";
  const std::string file = "file /usr/share/sounds/freedesktop/stereo/complete.oga 10000";
  const struct {
    bool event_ok, file_ok;
    std::vector<std::string> played;
  } cases[] = {
      {true, true, {event}},
      {false, true, {event, file}},
      {false, false, {event, file}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event_ok << c.file_ok);
    FakePlayer player;
    player.event_ok = c.event_ok;
    player.file_ok = c.file_ok;
    play_completion_sound(player);
    EXPECT_EQ(player.played, c.played);
  }
}

}  // namespace
}  // namespace tumbleden::buddy
