#pragma once
// The run state: run.json, the picture of it the manager receives, and every change to it.
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "sysmon/power.hpp"

namespace tumbleden {

namespace shell {
class App;
}
struct AppState;

// The content of run.json, in the order its keys are written.
struct RunBook {
  bool paused = false;
  bool hidden = false;
  std::uint64_t dnd_until = 0;  // Unix seconds; 0: Do-Not-Disturb is off
  bool asked_access = false;
  bool tray_tip_closed = false;
  bool told_compositor = false;

  bool operator==(const RunBook&) const = default;
};

// Queues run.json to the saver; the bytes must read back as the same book.
void write_run_file(const std::filesystem::path& path, const RunBook& book);
// An object (keys in any order, unknown ones skipped, missing ones default) or an array of at
// most six values in the order of the keys.
Result<RunBook> parse_run_file(std::string_view bytes);

// Saves the six stored flags to run.json without waiting for the disk.
void save_run_state(AppState& state);

// The run state as the manager page sees it.
struct RunState {
  bool paused = false;
  bool hidden = false;
  std::optional<std::string> hotkey_error;
  std::optional<std::string> capture_hotkey_error;
  bool saver = false;
  bool away = false;
  bool in_call = false;
  std::uint64_t dnd_until = 0;
};

RunState snapshot_run_state(AppState& state);
json::Json write_run_state_json(const RunState& run);
// Sends "run-state-changed" to the manager and refreshes the tray menu.
void emit_run_state_changed(shell::App& app);

// Tells every pet page whether pets are hidden.
void send_hidden_to_pets(AppState& state);
// Shows the pet windows whose pages have drawn, or hides them all, in one task on the main thread
// (never waited for); then wakes the cursor watcher.
void show_or_hide_pet_windows(shell::App& app, bool show);

// The changes of the run state. Each saves run.json when a stored flag changed and sends
// "run-state-changed" when a flag the manager shows changed.

void toggle_paused(shell::App& app);
void toggle_hidden(shell::App& app);
// A pet comes out while pets are hidden: every pet is shown again. Nothing happens when not hidden.
void unhide_for_summon(shell::App& app);
// 0 turns Do-Not-Disturb off.
void set_dnd_until(shell::App& app, std::uint64_t end);
// The buddy thread's check: resets an end that has come (now >= end) to 0. Answers whether this call
// reset it.
bool expire_dnd_if_due(shell::App& app, std::uint64_t now);
// The same once the end has been read as `seen`: a different end stored since then is kept.
bool expire_dnd(shell::App& app, std::uint64_t seen, std::uint64_t now);
// Answers true only for the call that set it; that caller warns the user.
bool set_told_compositor_once(shell::App& app);
void close_tray_tip(shell::App& app);
// The energy saver follows the setting and the power supply (the buddy thread calls it at most every
// 30 s, applying settings when the setting changed). On a change, in order: every pet gets `saver`,
// the monitor is woken to take up its new period, then "run-state-changed".
void check_energy_saver(shell::App& app,
                        const std::function<sysmon::PowerReading()>& read_power = [] {
                          return sysmon::read_power_sources();
                        });

}  // namespace tumbleden
