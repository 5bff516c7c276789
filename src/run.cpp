#include "run.hpp"

#include <cstdio>

#include "acl.hpp"
#include "assets.hpp"
#include "context.hpp"
#include "events.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/shell.hpp"
#include "version.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib";

}  // namespace

shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context) {
  shell::ShellOptions o;
  o.product_name = context->identity.product_name;
  o.version = kVersion;
  o.identifier = context->identity.identifier;
  o.asset = [](std::string_view path) -> std::optional<shell::PageAsset> {
    const assets::Asset* a = assets::find(path);
    if (!a) return std::nullopt;
    Result<std::string> bytes = assets::decompress(*a);
    if (!bytes) {
      shell::log::error(kTarget, "could not unpack {}: {}", path, bytes.error());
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
  // No command of the program is served yet; the shell answers "Command {} not found".
  o.commands = [](shell::Invoke&) { return false; };
  o.setup = [](shell::App& app) -> Result<void> {
    shell::WindowOptions w;
    w.label = "manager";
    w.url = "index.html";
    w.title = "Tumbleden";
    w.width = 940;
    w.height = 620;
    auto made = app.create_window(w);
    if (!made) return make_error(made.error());
    return {};
  };
  return o;
}

int run(int argc, char** argv) {
  shell::log::Config log;
  if (auto data = shell::data_base_dir()) log.file = *data / kIdentifier / "logs" / "Tumbleden.log";
  shell::log::configure(log);

  std::shared_ptr<const AppContext> context;
  try {
    context = std::make_shared<const AppContext>(generated_context());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n", e.what());
    return 101;
  }
  shell::log::info(kTarget, "{} {}", kProductName, kVersion);
  return shell::run_shell(shell_options(std::move(context)), argc, argv);
}

}  // namespace tumbleden
