#include "app/settings_apply.hpp"

// Applying a change of the settings to the parts of the program that keep state of their own.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/run_state.hpp"
#include "base/environment.hpp"
#include "app/events.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "desktop/flyout.hpp"
#include "desktop/hotkey.hpp"
#include "desktop/notch.hpp"
#include "pets/pet.hpp"
#include "quest/app.hpp"
#include "quest/care.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "shell/autostart.hpp"
#include "base/log.hpp"
#include "sysmon/sysmon.hpp"
#include "updates/crash.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib::settings";

shell::WindowTheme window_theme(Theme theme) {
  switch (theme) {
    case Theme::Light:
      return shell::WindowTheme::Light;
    case Theme::Dark:
      return shell::WindowTheme::Dark;
    case Theme::System:
      break;
  }
  return shell::WindowTheme::System;
}

// Pet windows and the companion windows; never the manager or the capture box.
bool follows_capture_setting(std::string_view label) {
  return label.starts_with("pet-") || label == "card" || label == "notch" || label == "flyout";
}

pets::PetMsg settings_message(const Settings& settings) { return pets::msg::Settings{settings}; }

bool sysmon_differs(const SysmonConfig& a, const SysmonConfig& b) {
  return a.enabled != b.enabled || a.tray_line != b.tray_line || a.refresh_secs != b.refresh_secs ||
         a.temperature != b.temperature;
}

std::vector<std::string> keys_of_pets_out(AppState& state) {
  std::vector<std::string> keys;
  for (const Instance& i : snapshot_instances(state)) keys.push_back(i.pet_key);
  return keys;
}

// The switch shows what holds: a change that did not happen is set back, and the user is told.
// Answers whether the switch was set back.
bool launch_at_login_failed(shell::App& app, bool wanted, const std::string& error) {
  log::error(kTarget, "could not change launch at login: {}", error);
  bool set_back = false;
  if (auto state = app.try_state<AppState>()) {
    auto settings = state->settings.lock();
    if (settings->launch_at_login == wanted) {
      settings->launch_at_login = !wanted;
      set_back = true;
    }
  }
  if (set_back) save_and_broadcast_settings(app);
  notify_user(app,
              wanted ? fmt::format("Tumbleden couldn't set itself to launch at login: {}.", error)
                     : fmt::format("Tumbleden couldn't stop launching at login: {}.", error),
              Tone::Error);
  return set_back;
}

// A file a login can run.
bool is_runnable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Requests go to the desktop one at a time, as the portal may answer them in any order. Meanwhile
// only the newest wanted value is kept; when a request ends, that value is asked for if it differs
// from what the desktop now holds.
struct LaunchAtLoginRequests {
  bool in_flight = false;
  bool wanted = false;
};

void request_launch_at_login(shell::App& app, const std::shared_ptr<LaunchAtLoginRequests>& requests, bool on) {
  requests->in_flight = true;
  auto done = [&app, requests, on](Result<void> r) {
    requests->in_flight = false;
    const bool holds = r ? on : !on;
    if (!r && launch_at_login_failed(app, on, r.error())) requests->wanted = !on;
    if (requests->wanted != holds) request_launch_at_login(app, requests, requests->wanted);
  };
  auto autostart = app.try_state<shell::Autostart>();
  if (!autostart) return done(make_error("launch at login isn't available here"));
  if (!on) return autostart->disable(done);
  std::filesystem::path exec = "tumbleden";  // the portal runs the program by its command name
  if (!autostart->uses_portal()) {
    std::optional<std::filesystem::path> self = process_environment().executable();
    if (!self) return done(make_error("the program's own path could not be read"));
    // Its file may have been removed while it runs (an uninstall, a moved build).
    if (!is_runnable_file(*self))
      return done(make_error("its program file was moved or removed, so restart Tumbleden and try again"));
    exec = *self;
  }
  autostart->enable(exec, {"--autostart"}, done);
}

}  // namespace

void apply_launch_at_login(shell::App& app, bool on) {
  auto requests = app.try_state<LaunchAtLoginRequests>();
  if (!requests) {
    app.manage(std::make_shared<LaunchAtLoginRequests>());
    requests = app.try_state<LaunchAtLoginRequests>();
  }
  requests->wanted = on;
  if (!requests->in_flight) request_launch_at_login(app, requests, on);
}

void apply_settings(shell::App& app, const std::optional<Settings>& old_settings, const Settings& now) {
  auto state = app.try_state<AppState>();
  if (!old_settings || old_settings->theme != now.theme) app.set_theme(window_theme(now.theme));

  if (!old_settings) {
    // At start-up only what must hold from the first moment; launch at login is left as the user set it.
    if (state) state->sysmon_on = now.sysmon.enabled;
    sysmon::wake_sysmon(app, false);
    if (state) pets::broadcast_pet_message(*state, settings_message(now));
    return;
  }
  const Settings& was = *old_settings;

  if (was.launch_at_login != now.launch_at_login) apply_launch_at_login(app, now.launch_at_login);
  // showDockIcon: Linux has no dock icon to show; the value is only kept.
  if ((was.care != now.care || was.hover_card != now.hover_card) && !(state && card_shows_nudge(*state)))
    close_card(app);
  if (was.quest != now.quest) {
    if (state)
      for (const std::string& key : keys_of_pets_out(*state)) send_pet_hat(app, key);
    refresh_coin_steps(app);
  } else if (was.quest_coins != now.quest_coins) {
    refresh_coin_steps(app);
  }
  if (was.hide_hotkey != now.hide_hotkey) desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, now.hide_hotkey);
  if (was.capture_hotkey != now.capture_hotkey)
    desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, now.capture_hotkey);
  if (was.energy_saver != now.energy_saver) check_energy_saver(app);
  if (was.crash_reports != now.crash_reports) {
    if (!now.crash_reports)
      crash::stop_crash_reporting();
    else if (crash::crash_report_dsn())
      crash::start_crash_reporting();
  }
  if (was.usage_stats != now.usage_stats) {
    if (now.usage_stats)
      start_usage_events(app, 2);
    else
      disable_usage_events(app);
  }
  if (was.care != now.care && state) {
    emit_care_changed(app, keys_of_pets_out(*state));
    save_care_file(app);
  }
  if (was.hide_from_capture != now.hide_from_capture) {
    for (const std::string& label : app.window_labels()) {
      if (!follows_capture_setting(label)) continue;
      // A desktop that cannot protect a window leaves it as it was; the others are still asked.
      if (auto window = app.window(label)) (void)pets::send_window_flag_request(*window, now.hide_from_capture);
    }
  }
  if (was.notch != now.notch) desktop::take_notch_down(app);
  if (was.motion != now.motion)
    desktop::send_to_notch(app, json::Json{{"type", "motion"}, {"motion", serialize_motion_entry(now.motion)}});
  if (was.tray != now.tray) hide_flyout(app);
  if (state) state->sysmon_on = now.sysmon.enabled;
  if (sysmon_differs(was.sysmon, now.sysmon)) sysmon::wake_sysmon(app, false);
  if (state) pets::broadcast_pet_message(*state, settings_message(now));
}

}  // namespace tumbleden
