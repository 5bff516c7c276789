#include "pets/pets.hpp"

#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/state.hpp"
#include "shell/app.hpp"
#include "shell/log.hpp"

namespace tumbleden::pets {

// The displays are measured once the pets walk on them; until then the snapshot only has its time.
DisplaySnapshot build_display_snapshot(shell::App&) {
  DisplaySnapshot s;
  s.taken = std::chrono::steady_clock::now();
  return s;
}

Result<void> open_pet_window(shell::App& app, const Instance& instance) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("the program is not set up yet");
  shell::WindowOptions o;
  o.label = "pet-" + instance.id;
  o.url = std::getenv("TUMBLEDEN_DEBUG") ? "pet.html?debug=1" : "pet.html";
  o.title = "Tumbleden";
  o.width = 128;
  o.height = 128;
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.focusable = false;
  o.all_workspaces = true;
  // Pet pages share one web process.
  for (const std::string& label : app.window_labels())
    if (label.starts_with("pet-")) {
      o.related_to = label;
      break;
    }
  Result<void> made;
  app.run_on_main_sync([&] {
    auto w = app.create_window(o);
    if (!w) made = make_error(w.error());
  });
  if (!made) return made;
  state->pet_windows.lock()->insert_or_assign(o.label, PetWindow{instance, instance.pet_key});
  return {};
}

void close_pet_window(shell::App& app, const std::string& instance_id) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const std::string label = "pet-" + instance_id;
  state->pet_windows.lock()->erase(label);
  app.run_on_main([&app, label] {
    if (auto w = app.window(label)) w->destroy();
  });
}

void bring_out_saved_pets(shell::App& app, const std::vector<Instance>& saved) {
  for (const Instance& instance : saved) {
    if (Result<void> r = open_pet_window(app, instance); !r)
      shell::log::error("tumbleden_lib", "could not restore a pet: {}", r.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // One word to the pages once every saved pet is out, not one per pet.
  if (!saved.empty()) emit_instances_changed(app);
}

bool detect_wayland_once() {
  static const bool wayland = [] {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return std::getenv("WAYLAND_DISPLAY") != nullptr || (session && std::string_view(session) == "wayland");
  }();
  return wayland;
}

// Nothing is drawn on the desktop yet, so a new resolution or a missing compositor changes nothing.
void watch_screen_resolution(shell::App&) {}
void watch_compositor(shell::App&) {}

}  // namespace tumbleden::pets
