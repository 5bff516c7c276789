/*
 * Serves the notch page: reads its tagged actions, gives it a first view and keeps its channel for
 * later ones, takes the size it asks for and carries out what the user does. The island's state
 * sits in AppState behind the notch lock. Changes to it are made under that lock, and the window
 * is placed and the loop woken after it is released.
 */
#include "commands/notch.hpp"

#include <array>
#include <cmath>

#include "app/events.hpp"
#include "app/state.hpp"
#include "desktop/glance.hpp"
#include "desktop/manager.hpp"
#include "desktop/notch.hpp"
#include "settings/settings.hpp"

namespace tumbleden::commands {
namespace {

using json::Json;

// read_tag answers a position in this list, which is cast to NotchAction::Type, so the order must
// match the enum: "hold" stands at 2, as Hold does.
constexpr std::array<std::string_view, 5> kNotchActions = {"open", "close", "hold", "openApp", "reopen"};

// The page's sizes are logical pixels; anything outside this is no size a window could have.
constexpr double kMaxPageSize = 16384;

bool is_page_size(double v) { return std::isfinite(v) && v >= 0 && v <= kMaxPageSize; }

}  // namespace

Result<NotchAction> read_notch_action(const Json& v) {
  Result<std::size_t> tag = json::read_tag(v, "type", "NotchAction", kNotchActions);
  if (!tag) return make_error(tag.error());
  NotchAction action{static_cast<NotchAction::Type>(*tag)};
  if (action.type == NotchAction::Type::Hold) {
    // A hold must say on or off. A missing or null tab is fine for openApp and leaves action.tab
    // empty, though a tab that isn't text is an error.
    auto on = v.find("on");
    if (on == v.end()) return make_error("missing field `on`");
    Result<bool> b = json::read_bool(*on);
    if (!b) return make_error(b.error());
    action.on = *b;
  } else if (action.type == NotchAction::Type::OpenApp) {
    if (auto tab = v.find("tab"); tab != v.end() && !tab->is_null()) {
      Result<std::string> t = json::read_text(*tab);
      if (!t) return make_error(t.error());
      action.tab = std::move(t).value();
    }
  }
  return action;
}

Result<NotchAction> read_arg(const Json& value, ArgTag<NotchAction>) { return read_notch_action(value); }

Json notch_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel) {
  AppState& state = ctx.state;
  Motion motion = Motion::System;
  bool status = true, nudges = true;
  {
    auto settings = state.settings.lock();
    motion = settings->motion;
    status = settings->notch.status;
    nudges = settings->notch.nudges;
  }
  // Worked out before the notch locks are taken, so they aren't held while the view is built.
  std::optional<desktop::LiveStatus> live = desktop::pick_notch_panel(desktop::build_today_view(ctx.app));

  std::optional<desktop::NotchView> view;
  desktop::ZoneRect zone;
  {
    // The view answered here and the channel that later views use are stored together, so no
    // newer view can slip out in between and be lost.
    std::lock_guard order(state.notch_order.view);
    {
      auto s = state.notch.lock();
      s->live = std::move(live);
      view = desktop::notch_view_from_state(*s, status, nudges);
      // The island is read below without a test, so this relies on a view being given only when an
      // island is set.
      if (view) {
        s->page_ready = true;
        s->last_view = view;
        zone = desktop::notch_zone(*s->island, s->content_w, s->content_h);
      }
    }
    if (!view) return nullptr;  // the page's channel is not kept
    *state.notch_channel.lock() = std::move(channel);
  }
  desktop::place_notch_window(ctx.app, zone, true);
  desktop::push_notch_den(ctx.app);
  return Json{{"view", desktop::write_notch_view(*view)}, {"motion", serialize_motion_entry(motion)}};
}

void notch_fit(const CommandContext& ctx, double w, double h, double band) {
  // One bad number drops the whole call, so a good width is not applied beside a bad height.
  if (!is_page_size(w) || !is_page_size(h) || !is_page_size(band)) return;
  desktop::ZoneRect next;
  bool moved = false;
  {
    auto s = ctx.state.notch.lock();
    if (!s->island) return;
    s->band = std::min(band, desktop::kMaxIslandWidth);
    next = desktop::notch_zone(*s->island, w, h);
    // Zones are compared, not the raw sizes, so a request that leads to the same zone as the
    // stored size doesn't place the window again.
    moved = next != desktop::notch_zone(*s->island, s->content_w, s->content_h);
    if (moved) {
      // What is stored is the size notch_zone made of the request, not the request itself.
      s->content_w = next.w;
      s->content_h = next.h;
    }
  }
  if (moved) desktop::place_notch_window(ctx.app, next, false);
  // The band alone may have moved the den.
  desktop::push_notch_den(ctx.app);
}

void notch_action(const CommandContext& ctx, NotchAction action) {
  shell::App& app = ctx.app;
  switch (action.type) {
    case NotchAction::Type::Open:
      desktop::set_notch_open(app, true);
      break;
    case NotchAction::Type::Close:
      // Marked before the island closes, and the loop is woken last, so that it finds both changes
      // made.
      ctx.state.notch.lock()->closed_by_user = true;
      desktop::set_notch_open(app, false);
      desktop::wake_notch_loop(ctx.state);
      break;
    case NotchAction::Type::Hold:
      ctx.state.notch.lock()->hold = action.on;
      desktop::notch_hold_hook(app, action.on);
      desktop::wake_notch_loop(ctx.state);
      break;
    case NotchAction::Type::OpenApp:
      // The island closes before the manager is shown, and a tab, if one was named, is sent after
      // that.
      desktop::set_notch_open(app, false);
      show_manager_window(app);
      if (action.tab) emit_open_tab(app, *action.tab);
      break;
    case NotchAction::Type::Reopen:
      buddy::wake_buddy_thread(ctx.state.buddy_wake, {.show_on = "notch"});
      break;
  }
}

}  // namespace tumbleden::commands
