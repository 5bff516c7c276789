#pragma once
// The sound of a countdown timer that ran out: the sound theme's event "complete", else the
// freedesktop theme's file, else silence. Played on a short thread of its own; the round never waits.
#include <chrono>
#include <string>
#include <string_view>

namespace tumbleden::buddy {

inline constexpr std::string_view kCompletionEvent = "complete";
inline constexpr std::string_view kSoundDescription = "Tumbleden";
inline constexpr std::string_view kCompletionFile = "/usr/share/sounds/freedesktop/stereo/complete.oga";
// A play that has not ended by then (a stalled sound server) is cancelled.
inline constexpr std::chrono::seconds kSoundLimit{10};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Each answers true only when the sound played to its end within the limit.
  virtual bool play_event(std::string_view event, std::string_view description, std::chrono::milliseconds limit) = 0;
  virtual bool play_file(const std::string& path, std::chrono::milliseconds limit) = 0;
};

// The event, then the file when the event failed; when both fail, one debug line a run.
void play_completion_sound(SoundPlayer& player);

}  // namespace tumbleden::buddy
