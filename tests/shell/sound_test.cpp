// Waiting for a sound's end: the answer the end gave, and a stalled play cancelled at the limit
// without leaving anything behind for its late callback.
#include "shell/sound.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tumbleden::shell {
namespace {

using namespace std::chrono_literals;

TEST(PlayAndWait, AnswersWhatThePlayReported) {
  const struct {
    const char* name;
    bool starts;
    std::optional<bool> ends;  // none: never ends by itself
    bool answer, cancelled;
  } cases[] = {
      {"played to the end", true, true, true, false},
      {"failed while playing", true, false, false, false},
      {"could not start", false, std::nullopt, false, false},
      {"stalled", true, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool cancelled = false;
    std::function<void(bool)> late;
    auto start = [&](std::function<void(bool)> done) {
      if (!c.starts) return false;
      if (c.ends) done(*c.ends);
      else late = done;
      return true;
    };
    // A short limit stands in for the real 10 s; only the stalled case waits it out.
    EXPECT_EQ(play_and_wait(start, [&] { cancelled = true; }, 20ms), c.answer);
    EXPECT_EQ(cancelled, c.cancelled);
    if (late) late(false);  // the cancelled play's callback, after the wait returned
  }
}

}  // namespace
}  // namespace tumbleden::shell
