#pragma once
// Launch at login: an autostart desktop entry in the user's autostart folder, or inside Flatpak a
// request to the desktop portal, which keeps its own entry.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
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

// The launch-at-login component.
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
    // What the portal is asked to run, both when switching on and off; empty: the executable and
    // arguments given to enable, and nothing when switching off.
    std::vector<std::string> portal_commandline;
  };

  virtual ~Autostart() = default;

  // Call on the main thread; never blocks it. `done` runs once, later, on the main loop: for the
  // entry after it was written or removed, for the portal when the desktop answered or the timeout
  // passed.
  virtual void enable(const std::filesystem::path& exec_path, const std::vector<std::string>& args, Done done) = 0;
  virtual void disable(Done done) = 0;

  // Reads the entry. Under the portal the desktop's own record cannot be read: false.
  virtual bool is_enabled() const = 0;
  virtual bool uses_portal() const = 0;
};

// The GLib implementation; the default options name the product and its identifier.
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<Autostart> make_autostart(Autostart::Options options);

}  // namespace tumbleden::shell
