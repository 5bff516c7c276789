/*
 * Builds a pet's right-click menu from a copy of the facts in its live record, pops it up, and
 * carries out the entry that was picked. Every pet entry has an id of the form
 * "pet:<id>:<action>", and run_pet_menu_action receives the two parts back, so the codes in the
 * tables and the strings compared there must stay in step. Between showing and picking, nothing is
 * remembered: the record is looked up again by its window label, since the pet may have gone
 * meanwhile. Records are touched only under the pet-window lock, and announcements to the rest of
 * the program follow once it is released.
 */
#include "pets/pet_menu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "commands/roster.hpp"
#include "pages/command.hpp"
#include "pages/events.hpp"
#include "app/state.hpp"
#include "desktop/menu_action.hpp"
#include "desktop/notch.hpp"
#include "desktop/tray.hpp"
#include "pets/pet.hpp"
#include "quest/care.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::pets {
namespace {

using shell::MenuItem;

constexpr std::string_view kMenuTarget = "tumbleden_lib::menu";

// One row of the Size submenu. The code is the tail of the action, so "l" makes "size-l", which
// sets the scale to 0.75.
struct Size {
  std::string_view code;
  const char* label;
  double scale;
};
constexpr Size kSizes[] = {{"s", "Small", 0.35}, {"m", "Medium", 0.5}, {"l", "Large", 0.75}, {"xl", "Huge", 1.0}};

struct Food {
  std::string_view code;
  const char* label;
  CareAct act;
};
constexpr Food kFoods[] = {
    {"snack", "Snack", CareAct::Snack}, {"meal", "Meal", CareAct::Meal}, {"treat", "Treat", CareAct::Treat}};

// The value after the prefix when the action is the prefix and one code of the table.
template <class Row, std::size_t N>
const Row* coded(std::string_view action, std::string_view prefix, const Row (&table)[N]) {
  // The rest must equal a code exactly: "size-xl" finds the row "xl", while "size-" and "size-x"
  // find none.
  if (!action.starts_with(prefix)) return nullptr;
  for (const Row& row : table)
    if (action.substr(prefix.size()) == row.code) return &row;
  return nullptr;
}

// Casting NaN or a value outside the int range is undefined, so both are dealt with before the
// cast. The cast itself cuts towards zero; callers that need another rounding do it first.
int clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// Runs the change on the pet's record under the pet-window lock; false when the pet is not out.
template <class F>
bool with_record(AppState& state, const std::string& label, F change) {
  // The lock is held while the change runs, so the change must not take it again, as
  // broadcast_pet_message would. Sending to the record's own channel is fine, because that does
  // not wait.
  auto windows = state.pet_windows.lock();
  auto it = windows->find(label);
  if (it == windows->end()) return false;
  change(it->second);
  return true;
}

// Hides the cover on every way out of the menu's showing.
class CoverShown {
 public:
  CoverShown(shell::App& app, std::shared_ptr<PetMenuDesk> desk) : app_(app), desk_(std::move(desk)) {}
  CoverShown(const CoverShown&) = delete;
  CoverShown& operator=(const CoverShown&) = delete;
  ~CoverShown() {
    // The job holds its own reference to the desk, because the guard may be destroyed before the
    // main thread gets to it.
    app_.run_on_main([desk = desk_] { desk->hide_cover(); });
  }

 private:
  shell::App& app_;
  std::shared_ptr<PetMenuDesk> desk_;
};

}  // namespace

// Works from the facts alone and takes no lock. The ids made here are the ones run_pet_menu_action
// understands; "app:open" is the exception, having no pet in it.
shell::MenuModel build_pet_menu(const PetMenuFacts& pet) {
  auto id = [&](std::string_view action) { return fmt::format("pet:{}:{}", pet.id, action); };
  std::vector<MenuItem> items;
  if (pet.care) {
    std::vector<MenuItem> foods;
    for (const Food& f : kFoods) foods.push_back(MenuItem::action(id(fmt::format("feed-{}", f.code)), f.label));
    items.push_back(MenuItem::submenu("Feed", std::move(foods)));
    items.push_back(MenuItem::action(id("play"), "Play"));
    items.push_back(MenuItem::separator());
  }
  items.push_back(MenuItem::action(id("wave"), "Wave"));
  items.push_back(MenuItem::action(id("jump"), "Jump"));
  if (!pet.animation) items.push_back(MenuItem::action(id("sleep"), "Take a nap"));
  items.push_back(MenuItem::check(id("stay"), "Stay here", pet.stay));
  // A pet already in the notch keeps the entry even when no den is offered, so that it can still
  // be taken out.
  if (pet.lane == Lane::Notch || pet.notch_den)
    items.push_back(MenuItem::check(id("den"), "Live in the Notch", pet.lane == Lane::Notch));
  std::vector<MenuItem> sizes;
  // The tolerance allows for scales that are not exactly a table value: 0.505 ticks Medium, while
  // 0.6 lies between two rows and ticks none.
  for (const Size& s : kSizes)
    sizes.push_back(MenuItem::check(id(fmt::format("size-{}", s.code)), s.label, std::abs(pet.scale - s.scale) < 0.01));
  items.push_back(MenuItem::submenu("Size", std::move(sizes)));
  items.push_back(MenuItem::action(id("flip-run"), "Running Backwards? Flip Direction"));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action(id("home"), "Send home"));
  items.push_back(MenuItem::action("app:open", "Open Tumbleden\u2026"));
  return shell::MenuModel{std::move(items)};
}

std::optional<CoverRect> cover_rect(const std::vector<DisplayInfo>& displays) {
  if (displays.empty()) return std::nullopt;
  auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  // Starting from the infinities lets the first display set all four edges, including negative
  // ones. The empty list has already returned, so no infinity is left over from here.
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -left, bottom = -left;
  for (const DisplayInfo& d : displays) {
    left = std::min(left, finite(d.x));
    top = std::min(top, finite(d.y));
    right = std::max(right, finite(d.x) + finite(d.w));
    bottom = std::max(bottom, finite(d.y) + finite(d.h));
  }
  // Edges are rounded outward, so a fractional display edge is still covered. Displays at x -1920
  // with width 1920 and at x 0 with width 2560 give x -1920 and width 4480.
  const int x = clamp_to_int(std::floor(left)), y = clamp_to_int(std::floor(top));
  const int r = clamp_to_int(std::ceil(right)), b = clamp_to_int(std::ceil(bottom));
  // The subtraction is done in double because two ints at opposite ends of the range would
  // overflow; such a width is capped at the largest int.
  return CoverRect{x, y, clamp_to_int(static_cast<double>(r) - x), clamp_to_int(static_cast<double>(b) - y)};
}

Result<void> pet_context_menu(const CommandContext& ctx) {
  return open_pet_menu(ctx.app, ctx.state, ctx.window, detect_wayland_once());
}

Result<void> open_pet_menu(shell::App& app, AppState& state, const std::string& label, bool wayland) {
  PetMenuFacts facts;
  std::string key;
  // Copies what is needed and lets the pet-window lock go before the notch, settings and library
  // are asked, so these locks are not nested here.
  if (!with_record(state, label, [&](const PetWindow& w) {
        facts.id = w.instance.id;
        facts.scale = w.instance.scale;
        facts.stay = w.instance.stay;
        facts.lane = w.instance.lane;
        key = w.instance.pet_key;
      }))
    return make_error(fmt::format("pet not found: {}", label));
  // Left false for a pet already in the notch, whose lane alone brings up the entry.
  facts.notch_den = facts.lane != Lane::Notch && desktop::notch_den_bounds(state).has_value();
  facts.care = state.settings.lock()->care;
  {
    auto library = state.library.lock();
    const library::LibraryEntry* entry = library::find_pet(*library, key);
    // A key the library no longer knows counts as having no animation layout, and the nap entry is
    // then offered.
    facts.animation = entry && entry->animation.has_value();
  }
  const shell::MenuModel model = build_pet_menu(facts);

  auto desk = app.try_state<PetMenuDesk>();
  if (!desk) return make_error("there is no display");
  std::optional<CoverRect> rect;
  if (wayland) rect = cover_rect(state.display.lock()->displays);
  // GTK shows the menu without waiting for it to close: the guard goes with the menu's handler, which
  // lives until the menu has closed, or only until the return when it could not be built or shown.
  std::shared_ptr<CoverShown> shown;
  if (rect) {
    // The handler below shares this guard, and the last copy to go hides the cover. It covers the
    // failure return as well as the normal close.
    shown = std::make_shared<CoverShown>(app, desk);
    app.run_on_main([desk, r = *rect] { desk->show_cover(r.x, r.y, r.w, r.h); });
  }
  // The local handle keeps the window alive while popup uses the raw pointer.
  auto window = app.window(label);
  Result<void> popped = desk->popup(
      model, [&app, shown](const std::string& id) { desktop::on_menu_event(app, id); }, window.get());
  if (!popped) return make_error(popped.error());
  return {};
}

void run_pet_menu_action(shell::App& app, std::string_view id_text, std::string_view action) {
  auto state = app.try_state<AppState>();
  // The id comes out of a menu string, so its form is checked before a window label is made from
  // it.
  if (!state || !is_pet_id(id_text)) return;
  const std::string id(id_text);
  const std::string label = "pet-" + id;

  auto send = [&](const PetMsg& message) {
    with_record(*state, label, [&](PetWindow& w) { send_pet_message(w.channel, message); });
  };
  if (action == "wave") return send(msg::Command{PetCommand::Wave});
  if (action == "jump") return send(msg::Command{PetCommand::Jump});
  if (action == "sleep") return send(msg::Command{PetCommand::Sleep});
  if (action == "stay") {
    // The new value is copied out of the record so that it can be logged after the lock is
    // released.
    bool stay = false;
    if (!with_record(*state, label, [&](PetWindow& w) {
          stay = w.instance.stay = !w.instance.stay;
          send_pet_message(w.channel, msg::Stay{stay});
        }))
      return;
    log::info(kMenuTarget, "{} stay = {}", label, stay);
    return emit_instances_changed(app);
  }
  if (action == "den") {
    if (with_record(*state, label, [](PetWindow& w) {
          w.instance.lane = Lane::Bottom;
          send_pet_message(w.channel, msg::SetLane{Lane::Bottom});
        }))
      emit_instances_changed(app);
    return;
  }
  if (const Size* size = coded(action, "size-", kSizes)) {
    // The result is ignored on purpose of the flow: with no such pet out nothing is resized, but
    // the instances event is still sent. The scale changes for this pet alone, not for others with
    // the same key.
    with_record(*state, label, [&](PetWindow& w) {
      w.instance.scale = size->scale;
      send_pet_message(w.channel, msg::SetScale{size->scale});  // the page resizes its own window
    });
    return emit_instances_changed(app);
  }
  // The remaining actions need the pet's key. It is copied out so that they run without the lock,
  // and it stays empty when the pet is not out, which makes them do nothing.
  std::optional<std::string> key;
  with_record(*state, label, [&](const PetWindow& w) { key = w.instance.pet_key; });
  if (const Food* food = coded(action, "feed-", kFoods)) {
    if (key) apply_care_action(app, id, *key, food->act);
    return;
  }
  if (action == "play") {
    if (key) apply_care_action(app, id, *key, CareAct::Play);
    return;
  }
  if (action == "flip-run") {
    // Runs off the main thread; the job takes its own copy of the key because this call returns
    // before it is done.
    if (key) app.spawn_blocking([&app, key = *key] { commands::flip_run_action(app, key); });
    return;
  }
  if (action == "home") {
    bool closed = false;
    // Goes through a snapshot rather than the live map, since close_pet_window removes the record
    // from that map.
    for (const Instance& pet : snapshot_instances(*state)) {  // sorted by id
      if (pet.id != id) continue;
      close_pet_window(app, pet.id);
      closed = true;
    }
    // A pet that had already gone causes neither an event nor a tray rebuild.
    if (!closed) return;
    emit_instances_changed(app);
    rebuild_tray_menu(app);
  }
}

}  // namespace tumbleden::pets
