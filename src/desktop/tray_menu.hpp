#pragma once
// The tray menu as a value: which entries exist, their order, labels, ids and states, built from
// the tray model alone. No I/O, no native objects.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buddy/buddy.hpp"
#include "base/spans.hpp"
#include "settings/settings.hpp"
#include "shell/menu.hpp"

namespace tumbleden {

// A pet the Summon submenu can bring out.
struct SummonEntry {
  std::string key;
  std::string name;
  std::string thumb;  // the thumbnail's path as text; empty when not UTF-8. Compared only.
  bool operator==(const SummonEntry&) const = default;
};

// Everything the tray menu shows. The settings and the pets are shared, so a model is cheap to keep
// and to copy; equality compares what they hold.
struct TrayModel {
  buddy::BuddyTraySummary today;
  std::shared_ptr<const std::vector<SummonEntry>> pets = std::make_shared<const std::vector<SummonEntry>>();
  std::shared_ptr<const Settings> settings = std::make_shared<const Settings>();
  std::optional<std::string> update_version;  // a staged update waiting to be installed
  bool pets_out = false;
  bool capture_hotkey_on = false;  // the setting is on and the shortcut registered
  bool hide_hotkey_on = false;
  bool paused = false;
  bool hidden = false;

  friend bool operator==(const TrayModel& a, const TrayModel& b);
};

// What the menu shows beside the model: the texts that change too often to be part of it.
struct TrayMenuInputs {
  std::string system_line;  // empty while the monitor has not measured
  std::array<TimeProgressLine, 5> time_lines;
  LocaleFacts locale;
  std::optional<shell::MenuIcon> open_icon;
};

// The ids of the two entries whose texts other threads set in place.
inline constexpr const char* kSystemLineId = "app:system";
inline constexpr const char* kTimeRowId = "app:time";

struct TrayMenu {
  shell::MenuModel menu;
  bool system_line = false;             // the system line is shown
  std::optional<std::size_t> time_row;  // the index among the time lines of the row shown
  std::string time_text;                // its text
};

TrayMenu build_tray_menu(const TrayModel& model, const TrayMenuInputs& inputs);

}  // namespace tumbleden
