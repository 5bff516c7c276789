#pragma once
// The tray icon: a status-notifier indicator through libayatana-appindicator3, loaded at run time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/menu.hpp"

namespace tumbleden::shell {

// The error text when neither indicator library can be loaded.
inline constexpr std::string_view kTrayLibraryMissing = "libayatana-appindicator3 is not installed";

// An icon-theme name, or PNG bytes that are written to a file in the image folder (indicators take
// icons by name and folder only).
struct TrayImage {
  std::string icon_name;
  std::vector<std::uint8_t> png;

  static TrayImage named(std::string name) { return {std::move(name), {}}; }
  static TrayImage from_png(std::vector<std::uint8_t> bytes) { return {{}, std::move(bytes)}; }
};

struct TrayOptions {
  std::string id;  // the indicator's id, "main"
  TrayImage image;
  std::string title;  // shown by hosts as the tooltip
  // Where PNG images are written; empty: "tray" in a private folder under XDG_RUNTIME_DIR.
  std::filesystem::path image_folder;
  MenuModel menu;
  MenuHandler on_menu;  // every activated entry's id, on the main thread
};

// Hosts open the menu on a click, so the icon itself reports no clicks. Methods may be called from
// any thread; GTK work runs on the main thread.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Builds and attaches a new native menu every time; callers compare models first.
  virtual Result<void> set_menu(const MenuModel& model) = 0;
  // Changes one entry's text in the menu shown now, without a rebuild.
  virtual bool set_item_text(std::string_view id, const std::string& text) = 0;
  virtual Result<void> set_image(const TrayImage& image) = 0;
  virtual void set_title(const std::string& title) = 0;
  // A text beside the icon, where the host shows one; guide is the longest text expected.
  virtual void set_label(const std::string& label, const std::string& guide) = 0;
  // Whether a host really shows the icon: the indicator is registered with a status-notifier
  // watcher that reports a host, or its XEmbed fallback is embedded in a tray.
  virtual bool is_shown() = 0;
  // Calls done once on the main thread: with true as soon as the icon is shown, else with
  // is_shown() when the limit has passed. Hosts answer a while after the icon is made.
  virtual void when_settled(std::chrono::milliseconds limit, std::function<void(bool shown)> done) = 0;
  // The AppIndicator* and the GtkMenu* attached, for the shell's GTK code and tests.
  virtual void* native_handle() const = 0;
  virtual void* native_menu() const = 0;
};

// Fails with kTrayLibraryMissing, or another text (a bad image or menu, a folder that cannot be made).
Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options);

// How the program makes its tray icon: the run registers create_tray_icon as managed state, tests
// a fake; the core never sees the GTK side.
struct TrayMaker {
  std::function<Result<std::unique_ptr<TrayIcon>>(TrayOptions)> make;
};

// Tests: the library file names tried in order; empty restores the defaults.
void set_tray_library_names(std::vector<std::string> names);

}  // namespace tumbleden::shell
