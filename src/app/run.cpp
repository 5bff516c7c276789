#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "base/environment.hpp"
#include "app/events.hpp"
#include "base/files.hpp"
#include "app/launch.hpp"
#include "app/native_pets.hpp"
#include "base/persist.hpp"
#include "app/protocol.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "desktop/capture.hpp"
#include "desktop/linux_capture.hpp"
#include "desktop/manager.hpp"
#include "desktop/tray.hpp"
#include "library/import.hpp"
#include "pets/linux_pet_menu.hpp"
#include "pets/linux.hpp"
#include "pets/screen.hpp"
#include "shell/autostart.hpp"
#include "shell/dialogs.hpp"
#include "shell/hotkeys.hpp"
#include "base/log.hpp"
#include "shell/paths.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "sysmon/sysmon.hpp"
#include "updates/crash.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib";

// Crash reporting starts before anything else, so it covers the rest of the start.
// Answers false in the crash reporter's own helper process, which must end at once.
bool start_crash_reports(const AppContext& context) {
  auto config = shell::config_base_dir();
  auto cache = shell::cache_base_dir();
  if (!config || !cache) return true;
  crash::set_crash_paths(*config, context.identity.identifier, *cache);
  if (!crash::crash_report_dsn()) return true;
  if (crash::is_crash_reporter_process()) return false;
  crash::install_panic_handler();
  if (crash::read_crash_reports_setting(crash::crash_paths()->settings))
    crash::start_crash_reporting();
  else
    crash::discard_pending(crash::crash_paths()->folder);
  return true;
}

// Launch at login asks the desktop portal inside Flatpak and writes the autostart entry elsewhere.
std::shared_ptr<shell::Autostart> launch_at_login_component() {
  shell::Autostart::Options o;
  o.name = kProductName;
  o.file_stem = kProductName;
  o.reason = "Start Tumbleden when you log in.";
  o.way = sandbox_kind() == Sandbox::Flatpak ? shell::Autostart::Way::Portal : shell::Autostart::Way::DesktopEntry;
  // The portal may ask the user first.
  o.portal_timeout = std::chrono::seconds(60);
  o.portal_commandline = {"tumbleden", "--autostart"};
  return shell::make_autostart(std::move(o));
}

// A launch that cannot go on: the log and the user are told, and nothing of the program starts.
int end_launch(const std::string& message) {
  log::error(kTarget, "{}", message);
  shell::show_launch_error(kProductName, message);
  return 1;
}

// The manager's page finishes what it has not saved (a note typed a moment ago) before its window
// goes: the close button's request is held, the page is told and closes itself, or is closed anyway
// once the grace has passed (a page that hangs or never loaded).
struct ManagerClosing {
  std::unique_ptr<shell::Timer> timer;
};
constexpr double kManagerCloseGraceMs = 2000;

void hold_manager_close(shell::App& app, shell::WindowEvent& event) {
  auto closing = app.try_state<ManagerClosing>();
  if (!closing) {
    app.manage(std::make_shared<ManagerClosing>());
    closing = app.try_state<ManagerClosing>();
  }
  if (!closing) return;
  if (!closing->timer) {
    closing->timer = app.make_timer([&app] {
      if (auto w = app.window("manager")) w->destroy();
    });
  }
  if (!closing->timer) return;  // no timers here: the window closes at once
  event.prevent = true;
  closing->timer->arm(kManagerCloseGraceMs);
  app.emit_to("manager", "close-requested", "null");
}

}  // namespace

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  const std::string& label = window.label();
  if (event.kind == shell::WindowEventKind::CloseRequested) {
    // Only the manager closes on request; the program closes its other windows itself.
    if (label != "manager") event.prevent = true;
    if (label == "capture") hide_capture(app);
    if (label == "manager" && !is_quitting()) hold_manager_close(app, event);
    return;
  }
  if (label == "manager") {
    if (auto closing = app.try_state<ManagerClosing>(); closing && closing->timer) closing->timer->disarm();
  }
  pets::forget_page_reloads(label);
  if (auto native = app.try_state<pets::NativePets>()) native->detach(label);
  auto state = app.try_state<AppState>();
  if (!state) return;
  if (label == "manager") {
    state->quest_looking = false;
    sysmon::wake_sysmon(app, true);
    // Pets' windows keep the program from counting the manager as its last; without a tray icon
    // to come back through, closing the manager is the user's way out.
    if (is_live_started() && !is_quitting() && !tray_is_shown(app)) app.exit(0);
    return;
  }
  // Quitting destroys every window; the pets that were out stay as the exit flush wrote them.
  if (is_quitting()) return;
  bool dropped;
  {
    auto windows = state->pet_windows.lock();
    dropped = windows->erase(label) > 0;
  }
  if (!dropped) return;
  emit_instances_changed(app);
  rebuild_tray_menu(app);
}

void handle_run_event(shell::App& app, shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::ExitRequested) {
    // The last window closing leaves the program running in its tray while a host shows the icon;
    // otherwise it quits.
    if (!event.code && is_live_started() && tray_is_shown(app)) event.prevent = true;
    return;
  }
  if (event.kind == shell::RunEventKind::Exit) {
    mark_quitting();
    const bool written = persist::flush_all_state(app);
    install_update_at_exit(app, app_package_type());
    // The saver is still busy with a stalled disk. An ordinary end would destroy what it uses while
    // it runs; what it had not written is already in the log.
    if (!written) {
      log::error(kTarget, "ending without waiting for the saver");
      ::_exit(event.code.value_or(0));
    }
  }
}

shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context, std::vector<std::string> args,
                                  std::shared_ptr<shell::App*> app) {
  shell::ShellOptions o;
  o.product_name = context->identity.product_name;
  o.version = kVersion;
  o.identifier = context->identity.identifier;
  o.default_icons = context->window_icons;
  o.asset = [](std::string_view path) -> std::optional<shell::PageAsset> {
    const assets::Asset* a = assets::find(path);
    if (!a) return std::nullopt;
    Result<std::string> bytes = assets::decompress(*a);
    if (!bytes) {
      log::error(kTarget, "could not unpack {}: {}", path, bytes.error());
      return std::nullopt;
    }
    return shell::PageAsset{std::move(bytes).value(), std::string(a->content_type)};
  };
  o.page_policy = [context](std::optional<std::string_view> nonce) {
    return served_csp(*context, assets::script_hashes(), nonce);
  };
  o.style_nonce_placeholder = std::string(kStyleNoncePlaceholder);
  o.make_nonce = make_style_nonce;
  o.permission = [context](std::string_view cmd, std::string_view label, bool local) -> std::optional<std::string> {
    Result<void> r = context->acl.check(cmd, label, local);
    if (r) return std::nullopt;
    return r.error();
  };
  o.is_program_event = is_program_event;
  register_asset_protocol(o, app);
  o.commands = [app](shell::Invoke& call) { return *app && dispatch_command(**app, call); };
  o.setup = [app, args = std::move(args)](shell::App& a) -> Result<void> {
    *app = &a;
    a.manage(std::make_shared<PendingOpen>());
    a.manage(std::shared_ptr<shell::GlobalShortcuts>(shell::make_global_shortcuts()));
    a.manage(std::shared_ptr<shell::Dialogs>(shell::make_dialogs()));
    a.manage(launch_at_login_component());
    a.manage(linux_capture_desk());
    a.manage(pets::linux_pet_menu());
    a.manage(std::make_shared<shell::TrayMaker>(shell::TrayMaker{shell::create_tray_icon}));
    a.manage(pets::linux_window_layer());
    a.manage(make_native_pets(a));
    return setup_app(a, args);
  };
  o.window_event = handle_window_event;
  o.run_event = handle_run_event;
  o.page_gone = pets::on_page_gone;
  return o;
}

int run(int argc, char** argv) {
  // Help, the version and a mistyped option are answered before anything starts or is handed over.
  {
    const std::vector<std::string> args(argv, argv + argc);
    const CommandLine line = read_command_line(args);
    const std::string program = args.empty() ? "tumbleden" : std::filesystem::path(args.front()).filename().string();
    switch (line.ask) {
      case CommandLine::Ask::Help:
        std::fputs(usage_text(program).c_str(), stdout);
        return 0;
      case CommandLine::Ask::Version:
        std::printf("%s %s\n", kProductName, kVersion);
        return 0;
      case CommandLine::Ask::Unknown:
        std::fprintf(stderr, "%s: unknown option %s\n%s", program.c_str(), line.unknown.c_str(),
                     usage_text(program).c_str());
        return 2;
      case CommandLine::Ask::Run:
        break;
    }
  }
  log::Config log;
  if (auto data = shell::data_base_dir()) log.file = *data / kIdentifier / "logs" / "Tumbleden.log";
  log::configure(log);

  // The context is built on a thread of its own with an 8 MiB stack.
  struct Build {
    std::shared_ptr<const AppContext> context;
    std::string failure;
  } build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* b = static_cast<Build*>(p);
        try {
          b->context = std::make_shared<const AppContext>(generated_context());
        } catch (const std::exception& e) {
          b->failure = e.what();
        }
        return nullptr;
      },
      &build);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n", build.failure.c_str());
    return 101;
  }
  std::shared_ptr<const AppContext> context = std::move(build.context);
  if (!start_crash_reports(*context)) return 0;
  // A second launch hands its arguments to the running instance and ends here.
  auto app = std::make_shared<shell::App*>(nullptr);
  std::vector<std::string> args(argv, argv + argc);
  auto instance =
      shell::SingleInstance::start(kIdentifier, std::vector<std::string>(args.begin() + 1, args.end()),
                                   [app, self = args.front()](std::vector<std::string> later, std::string cwd) {
                                     if (!*app) return;
                                     later.insert(later.begin(), self);
                                     handle_second_launch(**app, later, cwd);
                                   });
  if (instance->handed_over()) return 0;
  if (instance->not_taken()) {
    return end_launch(
        "Tumbleden is already running but didn't respond to being opened again. If it seems stuck, quit it (or "
        "end it in your system monitor) and open Tumbleden again.");
  }
  // One data folder, one running program: a program on another session bus (another graphical
  // session, another computer with the same home) cannot take this launch, so this one ends unwritten.
  if (auto data = shell::data_base_dir()) {
    const std::filesystem::path folder = *data / kIdentifier;
    Result<bool> held = persist::lock_data_folder(folder);
    if (!held) {
      log::warn(kTarget, "could not lock the data folder ({}); another program could use it at once",
                       held.error());
    } else if (!*held) {
      return end_launch(fmt::format(
          "Tumbleden is already running with its data in {}, perhaps in another session or on another computer. "
          "Only one can use that folder at a time, so this one won't start.",
          shell::display_folder(folder)));
    }
  }

  log::info(kTarget, "{} {}", kProductName, kVersion);
  return shell::run_shell(shell_options(std::move(context), std::move(args), app), argc, argv);
}

}  // namespace tumbleden
