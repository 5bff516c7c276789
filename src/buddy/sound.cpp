#include "buddy/sound.hpp"

#include <atomic>

#include "base/log.hpp"

namespace tumbleden::buddy {

void play_completion_sound(SoundPlayer& player) {
  if (player.play_event(kCompletionEvent, kSoundDescription, kSoundLimit)) return;
  if (player.play_file(std::string(kCompletionFile), kSoundLimit)) return;
  // No sound server and no device is an ordinary desktop too: the timer's nudge still comes.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) log::debug("tumbleden_lib::buddy", "the completion sound could not play");
}

}  // namespace tumbleden::buddy
