// Sounds the program makes itself, through the PulseAudio simple API (PipeWire serves it too).
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>

#include "base/log.hpp"
#include "shell/gtk/drawn_window.hpp"

namespace tumbleden::shell::gtk {

void play_samples(const std::vector<std::int16_t>& samples, int rate) {
  if (samples.empty() || rate <= 0) return;
  // Without a sound server the program stays silent; once said is enough.
  static std::atomic<bool> told{false};
  pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate), 1};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "Tumbleden", PA_STREAM_PLAYBACK, nullptr, "coins", &spec, nullptr, nullptr, &error);
  if (!s) {
    if (!told.exchange(true)) log::warn("tumbleden_lib::sound", "no sound: {}", pa_strerror(error));
    return;
  }
  if (pa_simple_write(s, samples.data(), samples.size() * sizeof(std::int16_t), &error) < 0 ||
      pa_simple_drain(s, &error) < 0) {
    if (!told.exchange(true)) log::warn("tumbleden_lib::sound", "sound failed: {}", pa_strerror(error));
  }
  pa_simple_free(s);
}

}  // namespace tumbleden::shell::gtk
