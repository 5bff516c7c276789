/*
 * Reads the process surroundings through a set of replaceable functions and decides two things
 * from them: which sandbox holds the program, and which variables to set. The detection and the
 * corrections use only the functions they are given, so they can run against made-up surroundings;
 * sandbox_kind binds the detection to the real process.
 */
#include "base/environment.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace tumbleden {

EnvironmentAccess process_environment() {
  return EnvironmentAccess{
      [](std::string_view name) -> std::optional<std::string> {
        // The copy supplies the terminating NUL that a string_view does not promise.
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      [](std::string_view name, std::string_view value) {
        setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
      },
      [](const std::filesystem::path& p) {
        // Follows links, so a link to a missing target counts as absent.
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0;
      },
      []() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        std::string p = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec) return std::nullopt;
        // A file replaced or removed while the program runs (a package upgrade) reads
        // "<path> (deleted)"; the path is what the next launch runs.
        constexpr std::string_view kDeleted = " (deleted)";
        if (p.ends_with(kDeleted)) p.erase(p.size() - kDeleted.size());
        return std::filesystem::path(p);
      },
  };
}

Sandbox detect_sandbox(const EnvironmentAccess& env) {
  if (env.exists("/.flatpak-info")) return Sandbox::Flatpak;
  auto snap = env.get("SNAP");
  auto exe = env.executable();
  if (!snap || !exe) return Sandbox::None;
  // Compared component by component: /snap/x does not hold /snap/xy/bin.
  std::filesystem::path base(*snap);
  auto b = base.begin();
  auto e = exe->begin();
  for (; b != base.end(); ++b, ++e) {
    if (b->empty()) continue;  // a trailing separator
    if (e == exe->end() || *b != *e) return Sandbox::None;
  }
  return Sandbox::Snap;
}

Sandbox sandbox_kind() {
  // The first call fixes the answer; a later change of SNAP is not noticed.
  static const Sandbox kind = detect_sandbox(process_environment());
  return kind;
}

void correct_environment(const EnvironmentAccess& env, Sandbox sandbox) {
  if (env.get("DISPLAY")) {
    // Inside Snap a value already present is overwritten; elsewhere it stands.
    if (sandbox == Sandbox::Snap || !env.get("GDK_BACKEND")) env.set("GDK_BACKEND", "x11");
  }
  // Any present value, even "0", is the user's choice and is kept.
  if (!env.get("WEBKIT_DISABLE_DMABUF_RENDERER")) {
    for (const char* probe : {"/proc/driver/nvidia/version", "/sys/module/nvidia_drm"}) {
      if (env.exists(probe)) {
        env.set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
        break;
      }
    }
  }
}

}  // namespace tumbleden
