#pragma once
// The tray icon "main" and its menu: the model the menu shows, rebuilt only when that changes, and
// the two entries whose texts other threads set in place.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/tray_menu.hpp"

namespace tumbleden {
namespace shell {
class App;
class TrayIcon;
}  // namespace shell

// The system monitor's line: its text, and whether the menu shown has its entry.
struct TrayLineSlot {
  std::mutex text_mu;
  std::string text;
  std::mutex entry_mu;  // after text_mu where both are held
  bool has_entry = false;
};

// The time rows of the menu shown: the line each shows, and the texts they show now.
struct TimeRowSlot {
  struct Row {
    std::size_t index;  // among the time-progress lines
    std::string id;     // its entry
  };
  std::mutex rows_mu;
  std::vector<Row> rows;
  std::mutex texts_mu;  // before rows_mu where both are held
  std::vector<std::string> texts;
  bool on = false;
};

// The program's tray, kept as managed state from the first creation attempt on.
struct Tray {
  TrayLineSlot line;
  TimeRowSlot time;

  std::mutex icon_mu;
  std::shared_ptr<shell::TrayIcon> icon;  // none until added

  // The model the menu shown was built from. A rebuild takes a generation when it starts building;
  // a menu is handed over only when no later one is up, and its model stored only when no action
  // emptied the slot meanwhile (the epoch).
  std::mutex model_mu;
  std::optional<TrayModel> last;
  std::uint64_t generation = 0;
  std::uint64_t stored = 0;
  std::uint64_t epoch = 0;
  std::uint64_t applied = 0;  // main thread only: the generation of the menu up now
};

// Gathers the model, one lock at a time. Parts equal to the previous model's are shared with it.
TrayModel gather_tray_model(shell::App& app, const TrayModel* previous = nullptr);

// Rebuilds the tray menu when its content changed; from any thread, never fails its caller.
void rebuild_tray_menu(shell::App& app);

// Adds the tray icon with its first menu; false (and logged) when it could not be added.
bool create_tray_icon(shell::App& app);

// Whether a host shows the tray icon, so the user can come back through it.
bool tray_is_shown(shell::App& app);

// Calls done on the main thread once it is known whether a host shows the icon (false at once when
// there is no icon).
void when_tray_settled(shell::App& app, std::function<void(bool shown)> done);

// Drops the stored model, so the next rebuild builds even when nothing changed (after a click).
void forget_tray_model(shell::App& app);

// The system monitor's new line: kept, and shown at once in the entry when the menu has one.
void set_tray_line(shell::App& app, std::string text);

// The text beside the icon "main" (the companion's countdown or the time span), none to remove it;
// handed to the main thread, never waited for. Nothing when there is no icon.
void set_tray_label(shell::App& app, const std::optional<std::string>& label);

// Sets the time rows' texts that changed since they were last set; the day companion's duty.
void refresh_tray_time_rows(shell::App& app);

}  // namespace tumbleden
