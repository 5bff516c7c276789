// Sounds the program makes itself, through the PulseAudio simple API (PipeWire serves it too), and
// the desktop's sound-theme events through libcanberra (PulseAudio, or ALSA without a server).
#include <canberra.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <map>
#include <mutex>

#include "shell/sound.hpp"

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

namespace {

// One context for the program; libcanberra locks it itself. It connects at the first play.
ca_context* sound_context() {
  static ca_context* context = [] {
    ca_context* c = nullptr;
    if (ca_context_create(&c) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
    ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Tumbleden", nullptr);
    return c;
  }();
  return context;
}

// The ends still awaited, by play id: a callback for an id no longer here (a play that failed to
// start) is ignored, so no callback ever runs on something freed.
std::mutex ends_mu;
std::map<std::uint32_t, std::function<void(bool)>> ends;
std::atomic<std::uint32_t> next_play{1};

void play_ended(ca_context*, std::uint32_t id, int error, void*) {
  std::function<void(bool)> done;
  {
    std::lock_guard lock(ends_mu);
    auto it = ends.find(id);
    if (it == ends.end()) return;
    done = std::move(it->second);
    ends.erase(it);
  }
  done(error == CA_SUCCESS);
}

bool play_props(const std::vector<std::pair<const char*, std::string>>& props, std::chrono::milliseconds limit) {
  ca_context* c = sound_context();
  if (!c) return false;
  const std::uint32_t id = next_play.fetch_add(1);
  auto start = [&](std::function<void(bool)> done) {
    ca_proplist* p = nullptr;
    if (ca_proplist_create(&p) != CA_SUCCESS) return false;
    for (const auto& [key, value] : props) ca_proplist_sets(p, key, value.c_str());
    // Nothing stays cached in the server between sounds.
    ca_proplist_sets(p, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    {
      std::lock_guard lock(ends_mu);
      ends[id] = std::move(done);
    }
    const int r = ca_context_play_full(c, id, p, play_ended, nullptr);
    ca_proplist_destroy(p);
    if (r == CA_SUCCESS) return true;
    std::lock_guard lock(ends_mu);
    ends.erase(id);
    return false;
  };
  auto cancel = [&] {
    ca_context_cancel(c, id);
    std::lock_guard lock(ends_mu);
    ends.erase(id);
  };
  return play_and_wait(start, cancel, limit);
}

}  // namespace

bool play_theme_event(std::string_view event, std::string_view description, std::chrono::milliseconds limit) {
  return play_props({{CA_PROP_EVENT_ID, std::string(event)},
                     {CA_PROP_EVENT_DESCRIPTION, std::string(description)},
                     {CA_PROP_MEDIA_ROLE, "event"}},
                    limit);
}

bool play_sound_file(const std::string& path, std::chrono::milliseconds limit) {
  return play_props({{CA_PROP_MEDIA_FILENAME, path}, {CA_PROP_MEDIA_ROLE, "event"}}, limit);
}

}  // namespace tumbleden::shell::gtk
