#pragma once
// Launch at login: an autostart desktop entry in the user's autostart folder, or inside Flatpak a
// request to the desktop portal, which keeps its own entry.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "shell/paths.hpp"

namespace tumbleden::shell {

// One argument of an Exec line, quoted and escaped as desktop entries require (the key's value as
// written in the file).
std::string desktop_exec_arg(std::string_view arg);

// The entry's whole text: `name` is shown by the desktop, `exec` and `args` are what it runs.
std::string autostart_entry_text(std::string_view name, const std::filesystem::path& exec,
                                 const std::vector<std::string>& args);

// <XDG config folder>/autostart/<file_stem>.desktop, or none without a home folder.
std::optional<std::filesystem::path> autostart_entry_path(std::string_view file_stem,
                                                          const EnvLookup& env = process_env());

// Replaces the file whole: a temporary file beside it is written, synced and renamed over it.
Result<void> write_autostart_entry(const std::filesystem::path& file, std::string_view text);

// A missing file counts as removed.
Result<void> remove_autostart_entry(const std::filesystem::path& file);

// An entry that exists and is not switched off by Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostart_entry_enabled(const std::filesystem::path& file);

class Autostart {
 public:
  using Done = std::function<void(Result<void>)>;
  enum class Way { Auto, DesktopEntry, Portal };  // Auto: the portal inside Flatpak, else the entry

  struct Options {
    std::string name;       // default: the product name
    std::string file_stem;  // default: the application identifier
    std::string reason;     // what the portal shows the user
    Way way = Way::Auto;
    std::chrono::milliseconds portal_timeout{10000};
  };

  Autostart();
  explicit Autostart(Options options);

  // Call on the main thread. `done` runs once, later, on the main loop: for the entry after it was
  // written or removed, for the portal when the desktop answered or the timeout passed.
  void enable(const std::filesystem::path& exec_path, const std::vector<std::string>& args, Done done);
  void disable(Done done);

  // Reads the entry. Under the portal the desktop's own record cannot be read: false.
  bool is_enabled() const;
  bool uses_portal() const { return portal_; }

 private:
  Options options_;
  bool portal_;
};

}  // namespace tumbleden::shell
