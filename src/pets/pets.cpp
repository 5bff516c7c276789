/*
 * Keeps the list of displays in logical pixels and brings pets out, sends them home and resizes
 * them by library key. Display readings are stored in the app's state with a time stamp:
 * current_displays answers from there while the reading is fresh, and refresh_displays replaces it
 * and tells the pet pages when the list differs. The summoning functions share summon_one, which
 * opens a window but announces nothing; its callers send the instances event and rebuild the tray
 * menu. Locks on the shared state are released before windows are opened or closed or events are
 * sent.
 */
#include "pets/pets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "app/events.hpp"
#include "app/run_state.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "pets/pet.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::pets {
using json::Json;

// ---- displays ----------------------------------------------------------------------------------------

namespace {

// A stored reading is used while it is younger than this: at 2.9 seconds it still serves, at 3
// seconds the monitors are read again.
constexpr std::chrono::seconds kDisplaysFresh{3};

// Divides the monitor's pixels by its scale: a width of 3840 at scale 2 becomes 1920. The reported
// scale stays as the monitor gave it, even when 1 was used for dividing.
DisplayInfo logical(const shell::Monitor& m) {
  // A scale the display cannot have would turn every value into infinity.
  const double s = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1;
  return DisplayInfo{m.x / s,      m.y / s,          m.width / s,       m.height / s, m.work_x / s,
                     m.work_y / s, m.work_width / s, m.work_height / s, m.scale,      std::nullopt};
}

// JSON has no way to write infinity or NaN, so these become null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

// Puts the primary display first, which readers of the list can rely on, and keeps the others in
// order: A, B, C with B primary becomes B, A, C. Positions are compared before scaling. Without a
// primary the order is unchanged.
DisplaySnapshot snapshot_of(const std::vector<shell::Monitor>& monitors, const std::optional<shell::Monitor>& primary) {
  std::vector<shell::Monitor> list = monitors;
  DisplaySnapshot s;
  if (primary) {
    s.primary_scale = primary->scale;
    // Monitors mirroring the primary share its position: they all come first.
    std::stable_partition(list.begin(), list.end(),
                          [&](const shell::Monitor& m) { return m.x == primary->x && m.y == primary->y; });
  }
  for (const shell::Monitor& m : list) s.displays.push_back(logical(m));
  // The monotonic clock keeps the age right when the wall clock is set.
  s.stamp = clock().mono();
  return s;
}

DisplaySnapshot build_display_snapshot(shell::App& app) {
  std::vector<shell::Monitor> monitors = app.monitors();
  return snapshot_of(monitors, app.primary_monitor());
}

// Waits for the main thread to read the monitors. Callers must hold neither the display lock nor
// the pet-window lock, since both are taken on the way.
Displays refresh_displays(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  std::optional<DisplaySnapshot> fresh;
  app.run_on_main_sync([&] { fresh = build_display_snapshot(app); });
  bool changed = false;
  {
    auto stored = state->display.lock();
    // Without a new reading the stored one is answered unchanged, and its stamp is not renewed.
    if (!fresh) return {stored->displays, stored->primary_scale};
    // Only the list decides whether pages are told; a new stamp or primary scale alone is stored
    // silently.
    changed = stored->displays != fresh->displays;
    *stored = *fresh;
  }
  if (changed) broadcast_pet_message(*state, msg::Displays{fresh->displays});
  return {std::move(fresh->displays), fresh->primary_scale};
}

Displays current_displays(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  {
    // The inner block ends the lock before refresh_displays, which takes the same one.
    auto stored = state->display.lock();
    if (clock().mono() - stored->stamp < kDisplaysFresh) return {stored->displays, stored->primary_scale};
  }
  return refresh_displays(app);
}

Json write_display_info(const DisplayInfo& d) {
  Json j = Json::object();
  j["x"] = number(d.x);
  j["y"] = number(d.y);
  j["w"] = number(d.w);
  j["h"] = number(d.h);
  j["wx"] = number(d.wx);
  j["wy"] = number(d.wy);
  j["ww"] = number(d.ww);
  j["wh"] = number(d.wh);
  j["scale"] = number(d.scale);
  // The key is always written, as null when there is no dock, so each display has the same fields.
  j["dock"] = d.dock ? Json{{"left", number(d.dock->left)}, {"right", number(d.dock->right)}} : Json(nullptr);
  return j;
}

Json write_display_list(const std::vector<DisplayInfo>& displays) {
  Json list = Json::array();
  for (const DisplayInfo& d : displays) list.push_back(write_display_info(d));
  return list;
}

// ---- summoning and sending home -------------------------------------------------------------------------

Result<std::string> summon_one(shell::App& app, const std::string& key) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting. Try again in a moment.");
  if (!state->library.lock()->pets.contains(key)) return make_error(fmt::format("pet not found: {}", key));
  // A size remembered for this key by set_pet_scale wins over the default.
  double scale = kDefaultPetScale;
  {
    auto settings = state->settings.lock();
    if (auto it = settings->pet_scales.find(key); it != settings->pet_scales.end()) scale = it->second;
  }
  Instance pet;
  pet.id = new_pet_id();
  pet.pet_key = key;
  pet.scale = scale;
  Result<std::string> id = open_pet_window(app, std::move(pet));
  if (!id) return id;
  const std::size_t out = state->pet_windows.lock()->size();
  // The order of the two tests matters: the flag is only set once the count is over the limit, so
  // smaller counts do not use up the single warning.
  if (out > kManyPets && !state->warned_many_pets.exchange(true))
    notify_user(app, fmt::format("That's {} pets out. Each one uses about 60 MB of memory, so this many can slow your "
                                 "computer down.",
                                 out));
  return id;
}

// Hidden pets are brought back first, before it is known whether the summon succeeds. A failure
// returns without an event or a tray rebuild.
Result<std::string> summon_pet(shell::App& app, const std::string& key) {
  unhide_for_summon(app);
  Result<std::string> id = summon_one(app, key);
  if (!id) return id;
  emit_instances_changed(app);
  rebuild_tray_menu(app);
  return id;
}

// Opens one pet per distinct key: a, b, a gives two. The first failure ends the run and is
// returned, while pets opened before it stay out.
std::optional<std::string> summon_many(shell::App& app, const std::vector<std::string>& keys, const Pause& pause) {
  unhide_for_summon(app);
  std::set<std::string> met;
  std::optional<std::string> failure;
  for (const std::string& key : keys) {
    if (!met.insert(key).second) continue;
    Result<std::string> id = summon_one(app, key);
    if (!id) {
      failure = id.error();
      break;
    }
    // Announced pet by pet, so listeners see each arrival during the pauses.
    emit_instances_changed(app);
    pause(std::chrono::milliseconds(150));
  }
  // Reached after a failure too, so the tray menu also shows the pets that did come out.
  emit_instances_changed(app);
  rebuild_tray_menu(app);
  return failure;
}

// Blocks the calling thread for the whole time, so a long list passed with this pause must not run
// on the main thread.
void sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Sends home every pet whose key is listed, however many share it. The ids are collected before
// the first window closes, and when none match nothing is announced.
void dismiss_pets(shell::App& app, const std::vector<std::string>& keys) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::vector<std::string> ids;
  for (const Instance& pet : snapshot_instances(*state))  // ordered by id
    if (std::find(keys.begin(), keys.end(), pet.pet_key) != keys.end()) ids.push_back(pet.id);
  if (ids.empty()) return;
  for (const std::string& id : ids) close_pet_window(app, id);
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

// Sets the size for pets of this key already out and for those summoned later. The value is
// clamped once, so the settings, records and pages all get the same number.
void set_pet_scale(shell::App& app, const std::string& key, double scale) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  scale = clamp_pet_scale(scale);
  // The settings lock ends with this statement, before the pet-window lock is taken.
  state->settings.lock()->pet_scales[key] = scale;
  {
    auto windows = state->pet_windows.lock();
    for (auto& [label, w] : *windows) {
      if (w.instance.pet_key != key) continue;
      w.instance.scale = scale;
      send_pet_message(w.channel, msg::SetScale{scale});  // the page resizes its own window
    }
  }
  save_and_broadcast_settings(app);
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

// A pet that cannot be restored is logged and skipped, so one bad entry does not keep the rest
// from coming out, unlike in summon_many.
void bring_out_saved_pets(shell::App& app, const std::vector<Instance>& saved, const Pause& pause) {
  for (const Instance& instance : saved) {
    if (Result<std::string> r = open_pet_window(app, instance); !r)
      log::error("tumbleden_lib", "could not restore a pet: {}", r.error());
    pause(std::chrono::milliseconds(150));
  }
  // One word to the pages once every saved pet is out, not one per pet.
  if (saved.empty()) return;
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

}  // namespace tumbleden::pets
