/*
 * Handles the exchange between the flyout window and its page. The page's start stores its channel
 * and, if the flyout is already shown, sends "open" with the current seq. A fit carrying that seq
 * then places the window, and the first one also shows it. The seq ties each fit to one opening,
 * so a late one can't affect the next; the remaining actions hide the flyout, lead elsewhere or
 * close the tip.
 */
#include "commands/flyout.hpp"

#include <array>
#include <cmath>

#include "app/events.hpp"
#include "app/run_state.hpp"
#include "app/state.hpp"
#include "desktop/flyout.hpp"
#include "desktop/glance.hpp"
#include "desktop/manager.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::commands {
namespace {

using json::Json;

// The order must match FlyoutAction, because the index is cast to it: "openToday" is at 2, which
// is OpenToday.
constexpr std::array<std::string_view, 5> kFlyoutActions = {"close", "blur", "openToday", "taskbarSettings",
                                                            "closeTip"};

// The window calls take logical pixels; the flyout is placed in physical ones.
int to_logical(int physical, double scale) {
  // At scale 1.5, 300 physical becomes 200 and 301 becomes 201. A scale of zero or less leaves the
  // number unchanged instead of dividing by it.
  return scale > 0 ? static_cast<int>(std::lround(physical / scale)) : physical;
}

}  // namespace

Result<FlyoutAction> read_flyout_action(const Json& v) {
  Result<std::size_t> tag = json::read_tag(v, "type", "FlyoutAction", kFlyoutActions);
  if (!tag) return make_error(tag.error());
  return static_cast<FlyoutAction>(*tag);
}

Result<FlyoutAction> read_arg(const Json& value, ArgTag<FlyoutAction>) { return read_flyout_action(value); }

void flyout_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel) {
  AppState& state = ctx.state;
  *state.flyout_channel.lock() = std::move(channel);
  bool shown = false, icon_hidden = false;
  std::uint32_t seq = 0;
  {
    auto f = state.flyout.lock();
    f->page_ready = true;
    // Makes the next accepted fit count as the first, so it shows the window again for the newly
    // started page.
    f->placed = false;
    shown = f->shown;
    seq = f->seq;
    icon_hidden = f->icon_hidden;
  }
  if (!shown) return;
  Json glance = desktop::write_glance(desktop::finish_today_view(ctx.app, desktop::build_today_view(ctx.app)));
  const Settings settings = state.settings.copy();
  const bool tip = flyout_tip_applies(settings.tray.live, icon_hidden, state.tray_tip_closed.load());
  Json open = Json::object();
  open["type"] = "open";
  open["seq"] = seq;
  open["glance"] = std::move(glance);
  open["theme"] = serialize_theme_entry(settings.theme);
  open["motion"] = serialize_motion_entry(settings.motion);
  open["tip"] = tip;
  send_flyout_update(ctx.app, open);
}

Json flyout_fit(const CommandContext& ctx, std::uint32_t seq, double h) {
  // NaN, infinite, zero and negative heights are refused before any state is touched.
  if (!std::isfinite(h) || h <= 0) return false;
  FlyoutAnchor anchor;
  bool was_placed = false;
  {
    auto f = ctx.state.flyout.lock();
    if (!f->shown || f->seq != seq || !f->anchor) return false;
    anchor = *f->anchor;
    was_placed = f->placed;
    // Set in the same lock that read the old value, so of two fits for one opening only one sees
    // was_placed as false.
    f->placed = true;
  }
  const pets::DisplaySnapshot displays = ctx.state.display.copy();
  if (displays.displays.empty()) return false;
  // The first display's scale serves both the placing and the conversion back to logical pixels;
  // the two must agree.
  const double ps = displays.displays.front().scale;
  std::optional<FlyoutFrame> frame = place_flyout(displays.displays, ps, anchor, h);
  if (!frame) return false;

  // Captured by reference below, which works because the call waits until the lambda has run.
  bool showed = false;
  // Inline when this runs on the main thread itself.
  ctx.app.run_on_main_sync([&] {
    auto w = ctx.app.window("flyout");
    if (!w) return;
    const int x = to_logical(frame->x, ps), y = to_logical(frame->y, ps);
    w->set_position(x, y);
    w->set_size(to_logical(frame->w, ps), to_logical(frame->h, ps));
    // Set again after the size, so that a shift made by the resize doesn't remain.
    w->set_position(x, y);
    // Later fits only move and resize: they don't take the focus again, and they answer false.
    if (was_placed) return;
    {
      // Hidden or opened again while this fit was on its way: not this fit's to show.
      auto f = ctx.state.flyout.lock();
      if (!f->shown || f->seq != seq) return;
    }
    w->show();
    w->set_focus();
    showed = true;
  });
  return showed;
}

void flyout_action(const CommandContext& ctx, FlyoutAction action) {
  shell::App& app = ctx.app;
  switch (action) {
    case FlyoutAction::Close:
    case FlyoutAction::Blur:
      hide_flyout(app);
      break;
    case FlyoutAction::OpenToday:
      hide_flyout(app);
      show_manager_window(app);
      emit_open_tab(app, "today");
      break;
    case FlyoutAction::TaskbarSettings:
      hide_flyout(app);
      if (Result<void> r = app.open_url("ms-settings:taskbar"); !r)
        log::warn("tumbleden_lib::flyout", "could not open Taskbar settings: {}", r.error());
      break;
    case FlyoutAction::CloseTip:
      close_tray_tip(app);
      break;
  }
}

}  // namespace tumbleden::commands
