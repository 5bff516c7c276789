/*
 * Starts the program and wires the window shell to the rest of it. run() sets up logging, loads
 * the generated context, claims the single instance and only then hands shell_options to the
 * shell. The hooks share one slot for the app handle: it is null until setup fills it, so the
 * command hook and the second-launch callback test it first.
 */
#include "run.hpp"

#include <cstdio>

#include "acl.hpp"
#include "assets.hpp"
#include "context.hpp"
#include "dispatch.hpp"
#include "events.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "version.hpp"
#include "windows/manager.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib";

}  // namespace

shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context, std::shared_ptr<shell::App*> app) {
  shell::ShellOptions o;
  o.product_name = context->identity.product_name;
  o.version = kVersion;
  o.identifier = context->identity.identifier;
  o.default_icon_rgba = context->window_icon.rgba;
  o.default_icon_size = static_cast<int>(context->window_icon.width);
  o.asset = [](std::string_view path) -> std::optional<shell::PageAsset> {
    const assets::Asset* a = assets::find(path);
    if (!a) return std::nullopt;
    Result<std::string> bytes = assets::decompress(*a);
    // A page that can't be unpacked is logged and then answered like one that doesn't exist.
    if (!bytes) {
      shell::log::error(kTarget, "could not unpack {}: {}", path, bytes.error());
      return std::nullopt;
    }
    return shell::PageAsset{std::move(bytes).value(), std::string(a->content_type)};
  };
  // Captured by value, the shared context lives at least as long as the hook does.
  o.page_policy = [context](std::optional<std::string_view> nonce) {
    return served_csp(*context, assets::script_hashes(), nonce);
  };
  o.style_nonce_placeholder = std::string(kStyleNoncePlaceholder);
  o.make_nonce = make_style_nonce;
  // An empty answer means the command is allowed; otherwise the text is the reason for the
  // refusal.
  o.permission = [context](std::string_view cmd, std::string_view label, bool local) -> std::optional<std::string> {
    Result<void> r = context->acl.check(cmd, label, local);
    if (r) return std::nullopt;
    return r.error();
  };
  o.is_program_event = is_program_event;
  // Before setup has run the slot is null, and this answers false without dispatching.
  o.commands = [app](shell::Invoke& call) { return *app && dispatch_command(**app, call); };
  o.setup = [app](shell::App& a) -> Result<void> {
    *app = &a;
    // The slot is filled before the window is shown, so a command from its page finds the app.
    show_manager_window(a);
    return {};
  };
  return o;
}

int run(int argc, char** argv) {
  shell::log::Config log;
  // Without a data folder, log.file keeps its default.
  if (auto data = shell::data_base_dir()) log.file = *data / kIdentifier / "logs" / "Tumbleden.log";
  shell::log::configure(log);

  std::shared_ptr<const AppContext> context;
  try {
    context = std::make_shared<const AppContext>(generated_context());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n", e.what());
    return 101;
  }
  // A second launch hands its arguments to the running instance and ends here.
  auto app = std::make_shared<shell::App*>(nullptr);
  auto instance = shell::SingleInstance::start(
      kIdentifier, std::vector<std::string>(argv + 1, argv + argc), [app](std::vector<std::string> args, std::string) {
        shell::log::info(kTarget, "a second launch handed over {} argument(s)", args.size());
        if (!*app) return;
        if (auto manager = (*app)->window("manager")) {
          manager->show();
          manager->unminimize();
          manager->set_focus();
        }
      });
  if (instance->handed_over()) return 0;

  shell::log::info(kTarget, "{} {}", kProductName, kVersion);
  return shell::run_shell(shell_options(std::move(context), app), argc, argv);
}

}  // namespace tumbleden
