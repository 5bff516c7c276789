/*
 * Opens, places and closes the pets' windows and writes the messages sent to them. Opening settles
 * id, size and position, enters a record in the shared pet_windows map, and then builds the window
 * and starts its pet in one job on the main thread; a failed build takes the record out again.
 * Closing drops the record first and leaves pet and window to a later main-thread job. The map's
 * lock is held for looking up, changing and broadcasting, but not while a window is built.
 * Messages go through one visitor that turns them into JSON for the channel kept in the record.
 */
#include "pets/pet.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "pets/cursor.hpp"
#include "pets/native.hpp"
#include "shell/drawn_window.hpp"

namespace tumbleden::pets {
using json::Json;

namespace {

// JSON has no NaN or infinity, so these are written as null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

template <class T>
Json or_null(const std::optional<T>& v, Json (*write)(const T&)) {
  return v ? write(*v) : Json(nullptr);
}

std::string_view food_name(FoodKind f) {
  switch (f) {
    case FoodKind::Meal:
      return "meal";
    case FoodKind::Treat:
      return "treat";
    case FoodKind::Snack:
      break;
  }
  return "snack";
}

// The command's value is the index, so the names must stay in the enum's order; a value of 6 or
// more would read past the end.
std::string_view command_name(PetCommand c) {
  static constexpr std::array<std::string_view, 6> kNames = {"wave", "jump", "dash", "sleep", "wake", "bedtime"};
  return kNames[static_cast<std::size_t>(c)];
}

Json write_needs_or_null(const std::optional<Needs>& needs) { return needs ? write_needs(*needs) : Json(nullptr); }

// The fields after "type", in order.
struct Fields {
  // The caller's object, filled in place. std::visit needs an overload for each kind of message,
  // so a new kind does not compile until it is added here.
  Json& j;
  void operator()(const msg::Cursor& m) {
    j["type"] = "cursor";
    j["x"] = number(m.x);
    j["y"] = number(m.y);
  }
  void operator()(const msg::CursorLeave&) { j["type"] = "cursorLeave"; }
  void operator()(const msg::Near& m) {
    j["type"] = "near";
    j["on"] = m.on;
  }
  void operator()(const msg::Over& m) {
    j["type"] = "over";
    j["on"] = m.on;
  }
  void operator()(const msg::Settings& m) {
    j["type"] = "settings";
    j["settings"] = settings_to_json(m.settings);
  }
  void operator()(const msg::Displays& m) {
    j["type"] = "displays";
    j["displays"] = write_display_list(m.displays);
  }
  void operator()(const msg::SetScale& m) {
    j["type"] = "setScale";
    j["scale"] = number(m.scale);
  }
  void operator()(const msg::SetLane& m) {
    j["type"] = "setLane";
    j["lane"] = lane_name(m.lane);
  }
  void operator()(const msg::Needs& m) {
    j["type"] = "needs";
    j["needs"] = write_needs_or_null(m.needs);
  }
  void operator()(const msg::Care& m) {
    j["type"] = "care";
    j["event"] = write_care_event(m.event);
  }
  void operator()(const msg::Attention& m) {
    j["type"] = "attention";
    j["on"] = m.on;
  }
  void operator()(const msg::Hat& m) {
    j["type"] = "hat";
    // Without a hat the key is still written, as null, so taking the hat off is a message of its
    // own.
    j["hat"] = m.hat ? Json(*m.hat) : Json(nullptr);
  }
  void operator()(const msg::Stash& m) {
    j["type"] = "stash";
    j["step"] = m.step;
  }
  void operator()(const msg::Cheer& m) {
    j["type"] = "cheer";
    j["text"] = m.text;
  }
  void operator()(const msg::Nudge& m) {
    j["type"] = "nudge";
    j["icon"] = m.icon ? Json(buddy::nudge_icon_name(*m.icon)) : Json(nullptr);
  }
  void operator()(const msg::Quiet& m) {
    j["type"] = "quiet";
    j["on"] = m.on;
  }
  void operator()(const msg::Pen& m) {
    j["type"] = "pen";
    j["pen"] = or_null(m.pen, write_pen);
  }
  void operator()(const msg::Den& m) {
    j["type"] = "den";
    j["den"] = desktop::write_den(m.den);
  }
  void operator()(const msg::Stay& m) {
    j["type"] = "stay";
    j["stay"] = m.stay;
  }
  void operator()(const msg::Command& m) {
    j["type"] = "command";
    j["command"] = command_name(m.command);
  }
  void operator()(const msg::Reload& m) {
    j["type"] = "reload";
    j["pet"] = library::write_library_entry(m.pet);
  }
  void operator()(const msg::Paused& m) {
    j["type"] = "paused";
    j["paused"] = m.paused;
  }
  void operator()(const msg::Hidden& m) {
    j["type"] = "hidden";
    j["hidden"] = m.hidden;
  }
  void operator()(const msg::Dormant& m) {
    j["type"] = "dormant";
    j["on"] = m.on;
  }
  void operator()(const msg::Saver& m) {
    j["type"] = "saver";
    j["on"] = m.on;
  }
  void operator()(const msg::Walk& m) {
    j["type"] = "walk";
    j["leg"] = m.leg;
    j["state"] = write_walk_state(m.state);
    j["end"] = m.end ? Json(walk_end_name(*m.end)) : Json(nullptr);
  }
};

Json gap_json(const Gap& g) { return Json{{"left", number(g.left)}, {"right", number(g.right)}}; }

}  // namespace

Json write_pet_message(const PetMsg& message) {
  Json j = Json::object();
  std::visit(Fields{j}, message);
  return j;
}

Json write_pen(const Pen& pen) {
  // Made an array at once, so a pen without gaps is written with an empty list.
  Json gaps = Json::array();
  for (const Gap& g : pen.gaps) gaps.push_back(gap_json(g));
  return Json{{"x", number(pen.x)},
              {"y", number(pen.y)},
              {"w", number(pen.w)},
              {"h", number(pen.h)},
              {"gaps", std::move(gaps)}};
}

Json write_care_event(const CareEvent& e) {
  switch (e.kind) {
    case CareEvent::Kind::Eat:
      return Json{{"kind", "eat"}, {"food", food_name(e.food)}};
    case CareEvent::Kind::Play:
      return Json{{"kind", "play"}};
    case CareEvent::Kind::Refuse:
      break;
  }
  return Json{{"kind", "refuse"}};
}

void send_pet_message(const std::shared_ptr<shell::Channel>& channel, const PetMsg& message) {
  // Without a channel the message is dropped, not kept for later.
  if (channel) channel->send(write_pet_message(message));
}

void broadcast_pet_message(AppState& state, const PetMsg& message) {
  // The lock is held until the last send, so no record can come or go in between. Windows whose
  // record has no channel yet are passed over.
  auto windows = state.pet_windows.lock();
  if (windows->empty()) return;
  // Written once; every page gets the same text.
  const Json text = write_pet_message(message);
  for (const auto& [label, window] : *windows)
    if (window.channel) window.channel->send(text);
}

// ---- geometry ------------------------------------------------------------------------------------

WindowSize pet_window_size(double scale) {
  // The size at scale 1 is 192 × 208; a scale of 1.5 gives 288 × 312.
  const double s = clamp_pet_scale(scale);
  return {static_cast<int>(std::round(192 * s)), static_cast<int>(std::round(208 * s))};
}

namespace {

// The id read as a hexadecimal number ("+" allowed in front); 0 when it is none or passes 64 bits.
std::uint64_t id_seed(std::string_view id) {
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : id) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // Tested before the shift, while the top four bits can still be checked. Sixteen digits fit; a
    // further one gives 0 for the whole id, unless the number has leading zeros.
    if (digit < 0 || n > (UINT64_MAX >> 4)) return 0;
    n = n << 4 | static_cast<std::uint64_t>(digit);
  }
  return n;
}

}  // namespace

std::pair<double, double> start_position(const std::vector<DisplayInfo>& displays, std::string_view id, bool gravity,
                                         int w, int h) {
  // Without a known display there is nothing to measure against, so a fixed point is used.
  if (displays.empty()) return {200, 200};
  const DisplayInfo& d = displays.front();
  // The id decides the place across the first display, so the same pet starts at the same spot. Id
  // 000004d2 is 1234, which gives 0.234; in an area 1920 wide from 0, a window of 192 starts at
  // 0.234 × 1728, rounded to 404. An area narrower than the window counts as one pixel of room.
  const double across = static_cast<double>(id_seed(id) % 1000) / 1000.0;
  const double x = d.wx + across * std::max(d.ww - w, 1.0);
  // With gravity the pet starts a third of the way down the area, otherwise with its window on the
  // lower edge.
  const double y = gravity ? d.wy + d.wh / 3 : d.wy + d.wh - h;
  return {std::round(x), std::round(y)};
}

// Converting a double outside int's range is undefined in C++, so large values and infinities stop
// at the limits and NaN becomes 0.
int saturate_int(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

// Stricter than id_seed: exactly eight digits, and capitals do not pass.
bool is_pet_id(std::string_view id) {
  return id.size() == 8 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first eight digits of a version 4 UUID are all random, but 32 bits can repeat, so
// open_pet_window checks the id against those in use.
std::string new_pet_id() { return uuid_hex(random_uuid_v4(), false).substr(0, 8); }

// ---- window operations ------------------------------------------------------------------------------

Result<void> send_window_flag_request(shell::Window& window, bool protect_from_capture) {
  return window.set_capture_protection(protect_from_capture);
}

Result<void> set_window_interactive(shell::App& app, const std::string& label, bool ignore) {
  std::shared_ptr<shell::Window> window = app.window(label);
  if (!window) return make_error(fmt::format("window not found: {}", label));
  // Filled by reference, which works because this call waits for its job. The shape below is set
  // by a job that is not waited for, so that one holds copies of the window pointer and the shape.
  bool visible = false;
  if (!app.run_on_main_sync([&] { visible = window->is_visible(); })) return make_error("Tumbleden is closing");
  // A hidden window is left as it is, and that counts as success.
  if (!visible) return {};
  // An empty shape lets every click through, none gives the whole window back.
  std::optional<std::vector<shell::InputRect>> shape;
  if (ignore) shape = std::vector<shell::InputRect>{};
  if (!app.run_on_main([window, shape] { window->set_input_shape(shape); })) return make_error("Tumbleden is closing");
  return {};
}

void set_input_shape(shell::Window& window, const std::optional<std::vector<shell::InputRect>>& rects) {
  window.set_input_shape(rects);
}

void set_size_request_clamped(shell::Window& window, double w, double h) {
  window.set_size_request(saturate_int(w), saturate_int(h));
}

void make_override_redirect(shell::Window& window) { window.make_override_redirect(); }

double zoom_for(shell::EngineVersion engine, std::optional<double> dpi) {
  // Older engines do not scale pages by the font resolution themselves.
  if (engine.major < 2 || (engine.major == 2 && engine.minor < 46)) return 1;
  // An unknown resolution counts as 96. 120 gives a factor of 1.25 and a zoom of 0.8, which
  // cancels the engine's own scaling; 97 is within two percent and leaves the zoom at 1.
  const double r = dpi.value_or(96);
  const double f = r > 0 ? r / 96 : 1;
  return std::abs(f - 1) <= 0.02 ? 1 : 1 / f;
}

void fix_webview_zoom(shell::App& app, shell::Window& window) {
  window.set_zoom(zoom_for(app.web_engine_version(), app.screen_resolution()));
}

void show_pet_window(shell::Window& window) {
  window.show();
  window.raise();
}

// ---- opening and closing ---------------------------------------------------------------------------

namespace {

// The same label keys the record in pet_windows and the window in the shell, so both must be made
// from it.
std::string label_of(std::string_view id) { return fmt::format("pet-{}", id); }

// The right and lower edges do not count, so a point on the border of two adjoining displays
// belongs to one of them. On a display 1920 wide from 0, a window of 192 at 1800 has its centre at
// 1896 and is in; at 1830 the centre is 1926 and it is out.
bool centre_on_a_display(const std::vector<DisplayInfo>& displays, double x, double y, WindowSize size) {
  const double cx = x + size.w / 2.0, cy = y + size.h / 2.0;
  return std::any_of(displays.begin(), displays.end(),
                     [&](const DisplayInfo& d) { return cx >= d.x && cx < d.x + d.w && cy >= d.y && cy < d.y + d.h; });
}

}  // namespace

Result<void> build_pet_window(shell::App& app, const std::string& label, WindowSize size, double x, double y,
                              bool protect) {
  shell::DrawnWindowOptions o;
  o.label = label;
  o.title = std::string(kPetTitle);
  o.x = saturate_int(x);
  o.y = saturate_int(y);
  o.width = size.w;
  o.height = size.h;

  // Built and started in one job: the window shows once its pet has drawn.
  Result<void> built = make_error("Tumbleden is closing");
  app.run_on_main_sync([&] {
    Result<std::shared_ptr<shell::DrawnWindow>> w = app.create_drawn_window(o);
    if (!w) {
      built = make_error(w.error());
      return;
    }
    std::shared_ptr<shell::DrawnWindow> window = *w;
    (void)send_window_flag_request(*window, protect);  // the desktop may offer no protection
    // Runs after this function has returned, so it holds the app and none of the locals.
    window->on_map([&app] { raise_card_window(app); });
    built = {};
    auto native = app.try_state<NativePets>();
    if (!native) return;  // no display to draw on: the window stays empty
    // A pet that cannot start must not leave its empty window behind, so the window is destroyed
    // before the error goes back.
    if (Result<void> started = native->attach(label, window); !started) {
      window->destroy();
      built = make_error(started.error());
    }
  });
  return built;
}

Result<std::string> open_pet_window(shell::App& app, Instance instance) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting. Try again in a moment.");
  // Clamped in the instance itself, so the stored scale and the window's size agree.
  instance.scale = clamp_pet_scale(instance.scale);
  instance.lane = Lane::Bottom;  // pets walk the bottom lane only here
  // A foreign or repeated id would orphan a window or misroute its menus: the pet gets a fresh one.
  auto taken = [&](const std::string& id) {
    // The lock lasts for this one test and is released before the shell is asked for the window.
    if (state->pet_windows.lock()->contains(label_of(id))) return true;
    return app.window(label_of(id)) != nullptr;  // a window still being destroyed
  };
  while (!is_pet_id(instance.id) || taken(instance.id)) instance.id = new_pet_id();

  const WindowSize size = pet_window_size(instance.scale);
  const std::vector<DisplayInfo> displays = current_displays(app).displays;
  bool gravity = true, protect = false;
  {
    auto settings = state->settings.lock();
    gravity = settings->gravity;
    protect = settings->hide_from_capture;
  }
  double x, y;
  // A saved position is used when the window's centre would still be on a display, so a pet last
  // seen on a removed screen gets a new start. With no displays known there is no way to tell, and
  // the saved position is kept.
  if (instance.x && instance.y && (displays.empty() || centre_on_a_display(displays, *instance.x, *instance.y, size))) {
    x = *instance.x;
    y = *instance.y;
  } else {
    std::tie(x, y) = start_position(displays, instance.id, gravity, size.w, size.h);
  }

  std::string label;
  {
    // Counting, the last look at the id and the insertion share one lock. Two pets opened at once
    // can then neither pass the limit nor take the same id, which the earlier test alone would not
    // prevent.
    auto windows = state->pet_windows.lock();
    if (windows->size() >= kPetLimit)
      return make_error(fmt::format("You have {} pets out already. Dismiss some to make room.", kPetLimit));
    while (windows->contains(label_of(instance.id))) instance.id = new_pet_id();
    // Made after the last change of the id, which is also the one stored and returned.
    label = label_of(instance.id);
    PetWindow record;
    record.instance = instance;
    record.frame = Frame{x, y, static_cast<double>(size.w), static_cast<double>(size.h)};
    windows->emplace(label, std::move(record));
  }

  // The lock must be gone by now: building waits for the main thread, and work there that wanted
  // the map would wait for this thread in turn.
  if (Result<void> built = build_pet_window(app, label, size, x, y, protect); !built) {
    // Gives the place back, or the failed pet would go on counting towards the limit.
    state->pet_windows.lock()->erase(label);
    return make_error(built.error());
  }
  wake_cursor_watcher(*state);
  return instance.id;
}

void close_pet_window(shell::App& app, const std::string& instance_id) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const std::string label = label_of(instance_id);
  // From here on broadcasts pass the pet by and its place is free, though its window may still
  // exist for a while. That is why opening also asks the shell whether a label is in use.
  state->pet_windows.lock()->erase(label);
  close_card_of_pet(app, label);
  if (!app.window(label)) return;
  // Not waited for, so the label is copied and the window looked up again when the job runs; it
  // may have gone by then. The pet is detached first, while its window still exists.
  app.run_on_main([&app, label] {
    if (auto native = app.try_state<NativePets>()) native->detach(label);
    if (auto w = app.window(label)) w->destroy();
  });
}

}  // namespace tumbleden::pets
