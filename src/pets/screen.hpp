#pragma once
// The window layer's watchers: the compositor, the screen's resolution, and pages whose web
// process ended (the card is made again at its next showing, other pages reloaded in place).
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "shell/shell.hpp"

namespace tumbleden::pets {

inline constexpr std::string_view kLayerTarget = "tumbleden_lib::windows::linux";
inline constexpr std::chrono::seconds kReloadAgain{30};

// Whether the session is Wayland: WAYLAND_DISPLAY present (even empty), else XDG_SESSION_TYPE
// exactly "wayland". The pure rule; detect_wayland_once keeps its answer for the process.
bool wayland_session(const char* wayland_display, const char* session_type);

// "Crashed", "ExceededMemoryLimit" or "__Unknown(<n>)".
std::string page_gone_reason(shell::PageGone gone);

// When a page whose process ended is brought back: once, and not again within 30 s, per label.
class ReloadPolicy {
 public:
  enum class Verdict { Ignore, Reload, LeaveDead };
  Verdict on_gone(const std::string& label, shell::PageGone gone, std::chrono::steady_clock::time_point now);
  void forget(const std::string& label);

 private:
  std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

// The screen is (not) composited: the warning every time, the notice once per installation.
void compositor_seen(shell::App& app, bool composited);
// The manager's notices the user dismissed: the compositor notice among them has told the user.
void notices_dismissed(shell::App& app, const std::vector<std::string>& dismissed);
// The screen's resolution changed: the zoom of the pet, card, capture and flyout pages follows,
// unless the factor is the one applied last (`last`).
void resolution_seen(shell::App& app, std::optional<double> dpi, std::optional<double>& last);

// The shell's hook for a page that lost its web process; main thread.
void on_page_gone(shell::App& app, shell::Window& window, shell::PageGone gone);
// A window went: a later one under its label starts with a clean record (pets keep theirs).
void forget_page_reloads(const std::string& label);

}  // namespace tumbleden::pets
