#pragma once
// Assembling and running the window shell: hooks, schemes, the command handler and the page
// assets, then the event loop. Headless declarations; the GTK shell implements run_shell.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tumbleden::shell {

// The pages' own origin.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

enum class WindowEventKind { CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind;
  bool prevent = false;  // for CloseRequested: keep the window
};

enum class RunEventKind { Ready, ExitRequested, Exit };
struct RunEvent {
  RunEventKind kind;
  std::optional<int> code;  // ExitRequested: none when the last window closed
  bool prevent = false;     // ExitRequested: keep running
};

// Why a page's web process ended, as the web engine tells it.
struct PageGone {
  enum class Reason { Crashed, ExceededMemoryLimit, TerminatedByApi, Unknown };
  Reason reason = Reason::Crashed;
  int code = 0;  // the engine's number, for Unknown
};

struct PageAsset {
  std::string bytes;
  std::string content_type;
};

struct ShellOptions {
  // The page build: path ("/index.html") → bytes; nothing when there is no such asset.
  std::function<std::optional<PageAsset>(std::string_view path)> asset;
  // The policy an HTML page is served with; the nonce is set when the page carries the placeholder.
  std::function<std::string(std::optional<std::string_view> style_nonce)> page_policy;
  std::string style_nonce_placeholder;
  std::function<std::string()> make_nonce;
  // Refusal text when a window may not call a command (checked with the view's real label and origin).
  std::function<std::optional<std::string>(std::string_view command, std::string_view label, bool local)> permission;
  CommandHandler commands;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Event names only the program sends; pages may not emit them.
  std::function<bool(std::string_view event)> is_program_event;

  std::function<Result<void>(App&)> setup;
  std::function<void(App&, Window&, WindowEvent&)> window_event;
  std::function<void(App&, RunEvent&)> run_event;
  // A window's page lost its web process; main thread. Without a hook the page stays as it is.
  std::function<void(App&, Window&, PageGone)> page_gone;

  // Every window that sets no icon of its own shows this one: PNG images of one picture in the
  // sizes the desktop may ask for.
  std::vector<std::span<const std::uint8_t>> default_icons;

  std::string product_name;
  std::string version;
  std::string identifier;
  // Accelerated compositing off for every web view: measured, it keeps pet windows that share a web
  // process from crashing it and cuts ten pets from ~700 MB to ~200 MB. An environment value wins.
  bool compositing = false;
  int blocking_threads = 8;
  int max_calls_in_flight = 256;  // per window; more are refused until answers come back
};

// Builds the shell and runs its event loop on the calling (main) thread; answers the exit code.
int run_shell(ShellOptions options, int argc, char** argv);

// Tells the user why this launch ends before the shell runs: a message box, titled with the product
// name, when a display can be opened; returns once the user closed it.
void show_launch_error(std::string_view title, std::string_view message);

}  // namespace tumbleden::shell
