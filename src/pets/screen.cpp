/*
 * Acts on what the window layer reports: whether the screen is composited, its resolution, and
 * pages that lost their web process. The watch functions hand callbacks to the layer, and those
 * pass each report on to compositor_seen or resolution_seen. The compositor notice goes to a
 * visible manager window, else to the desktop, else to the notice list, with flags in AppState
 * guarding against repeats. on_page_gone asks one ReloadPolicy shared by the process whether to
 * bring a page back, and forget_page_reloads clears a label from that policy.
 */
#include "pets/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "pages/events.hpp"
#include "app/run_state.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "pets/layer.hpp"
#include "pets/native.hpp"
#include "pets/pet.hpp"
#include "base/log.hpp"

namespace tumbleden::pets {

namespace {

// notices_dismissed recognises the notice by comparing this whole text, so what comes back from
// the manager must match it exactly.
constexpr std::string_view kCompositorNotice =
    "Pets need a compositor to be see-through, or they show in black boxes. Turn on your desktop's compositor (in "
    "Xfce: Window Manager Tweaks › Compositor), or run one such as picom.";

bool is_pet_label(std::string_view label) { return label.starts_with("pet-"); }

bool zoomed_with_pets(std::string_view label) {
  return is_pet_label(label) || label == "card" || label == "capture" || label == "flyout";
}

// Main thread only: the hook and its jobs run there.
ReloadPolicy& reloads() {
  // Allocated once and not deleted, so no destructor runs at process exit while a late hook might
  // still use it.
  static ReloadPolicy* policy = new ReloadPolicy;
  return *policy;
}

}  // namespace

bool wayland_session(const char* wayland_display, const char* session_type) {
  return wayland_display != nullptr || (session_type && std::string_view(session_type) == "wayland");
}

bool detect_wayland_once() {
  static const bool wayland = wayland_session(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
  return wayland;
}

std::string page_gone_reason(shell::PageGone gone) {
  switch (gone.reason) {
    case shell::PageGone::Reason::Crashed:
      return "Crashed";
    case shell::PageGone::Reason::ExceededMemoryLimit:
      return "ExceededMemoryLimit";
    case shell::PageGone::Reason::TerminatedByApi:
      return "TerminatedByApi";
    case shell::PageGone::Reason::Unknown:
      break;
  }
  // Unknown and values outside the listed cases end here; a code of 7 gives "__Unknown(7)".
  return fmt::format("__Unknown({})", gone.code);
}

ReloadPolicy::Verdict ReloadPolicy::on_gone(const std::string& label, shell::PageGone gone,
                                            std::chrono::steady_clock::time_point now) {
  // A deliberate end leaves the record alone, so it neither starts nor extends the 30 s wait.
  if (gone.reason == shell::PageGone::Reason::TerminatedByApi) return Verdict::Ignore;
  // The age is cut to whole seconds, so 29.9 s counts as 29 and is still too soon. Only a reload
  // sets the time: after one at 0 s, a stop at 20 s is left dead and one at 31 s reloads.
  if (auto it = last_.find(label);
      it != last_.end() && std::chrono::duration_cast<std::chrono::seconds>(now - it->second) < kReloadAgain)
    return Verdict::LeaveDead;
  last_[label] = now;
  return Verdict::Reload;
}

void ReloadPolicy::forget(const std::string& label) { last_.erase(label); }

void compositor_seen(shell::App& app, bool composited) {
  if (composited) return;
  log::warn(kLayerTarget, "no compositing manager is running: pets can't be see-through");
  auto state = app.try_state<AppState>();
  // exchange sets the flag and returns its old value in one step, so of two overlapping calls only
  // the first goes on to tell the user.
  if (!state || state->told_compositor.load() || state->telling_compositor.exchange(true)) return;
  bool manager_shown = false;
  // The task writes to a local by reference, so it has to finish before the value is read. A
  // missing or hidden manager leaves it false, which leads to the desktop notification.
  app.run_on_main_sync([&] {
    auto w = app.window("manager");
    manager_shown = w && w->is_visible();
  });
  if (manager_shown) {
    emit_json(app, "manager", "warning", json::Json(std::string(kCompositorNotice)));
    set_told_compositor_once(app);
    return;
  }
  // Told only once the desktop showed it; without a notification service the manager's notice
  // area keeps it until the user sees it there.
  auto unheard = [] { push_notice(std::string(kCompositorNotice)); };
  shell::Notification n{"Tumbleden", std::string(kCompositorNotice), "message-new-instant", {}};
  // The answer comes through this callback, which holds app by reference, so app must outlive the
  // notification. Sending alone does not count as told.
  n.answered = [&app, unheard](Result<std::uint32_t> shown) {
    if (shown.ok())
      set_told_compositor_once(app);
    else
      unheard();
  };
  if (Result<void> sent = app.show_notification(n); !sent) {
    log::error(kLayerTarget, "could not show a notification: {}", sent.error());
    unheard();
  }
}

void notices_dismissed(shell::App& app, const std::vector<std::string>& dismissed) {
  if (std::find(dismissed.begin(), dismissed.end(), kCompositorNotice) != dismissed.end()) set_told_compositor_once(app);
}

void resolution_seen(shell::App& app, std::optional<double> dpi, std::optional<double>& last) {
  const double factor = zoom_for(app.web_engine_version(), dpi);
  // Comparing bits makes a repeated NaN count as unchanged, which == would not. An empty last
  // means nothing was applied yet, so the first factor goes through.
  if (last && std::bit_cast<std::uint64_t>(*last) == std::bit_cast<std::uint64_t>(factor)) return;
  last = factor;
  for (const std::string& label : app.window_labels())
    if (zoomed_with_pets(label))
      if (auto w = app.window(label)) w->set_zoom(factor);
}

void watch_compositor(shell::App& app) {
  auto layer = app.try_state<WindowLayer>();
  if (!layer || !layer->watch_composited) return;
  layer->watch_composited([&app](bool composited) {
    // Native pets hear both values, before the notice is considered; compositor_seen returns at
    // once when the screen is composited.
    if (auto native = app.try_state<NativePets>()) native->set_composited(composited);
    compositor_seen(app, composited);
  });
}

void watch_screen_resolution(shell::App& app) {
  auto layer = app.try_state<WindowLayer>();
  if (!layer || !layer->watch_resolution) return;
  // Shared so that the factor outlives this function and copies of the callback see the same one.
  auto last = std::make_shared<std::optional<double>>();
  layer->watch_resolution([&app, last](std::optional<double> dpi) { resolution_seen(app, dpi, *last); });
}

void forget_page_reloads(const std::string& label) {
  // Without this, a window made under the same label within 30 s of a reload would be left dead at
  // its first stop.
  if (!is_pet_label(label)) reloads().forget(label);
}

void on_page_gone(shell::App& app, shell::Window& window, shell::PageGone gone) {
  const std::string label = window.label();
  const std::string reason = page_gone_reason(gone);
  switch (reloads().on_gone(label, gone, clock().mono())) {
    case ReloadPolicy::Verdict::Ignore:
      return;
    case ReloadPolicy::Verdict::LeaveDead:
      log::error(kLayerTarget, "the {} page stopped again ({}); left as it is", label, reason);
      return;
    case ReloadPolicy::Verdict::Reload:
      break;
  }
  log::warn(kLayerTarget, "the {} page stopped ({}); loading it again", label, reason);
  auto layer = app.try_state<WindowLayer>();
  if (label == kCardLabel) {
    // The card is closed and made again at the next card, which shows once its page connects.
    close_card(app);
    if (auto state = app.try_state<AppState>()) *state->card_channel.lock() = nullptr;
    auto drop = [&app] {
      if (auto card = app.window(kCardLabel)) card->destroy();
    };
    // Where the layer offers later, the destroy is handed to it instead of being called here,
    // while this hook still has a reference to the window. drop looks the card up by label again,
    // so a card that has gone by then is skipped.
    if (layer && layer->later)
      layer->later(drop);
    else
      drop();
    return;
  }
  window.reload();
}

}  // namespace tumbleden::pets
