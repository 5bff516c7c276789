/*
 * Finds the user's config, data and cache base folders and the folder with the program's
 * resources. The user folders come from an environment lookup the caller can replace, with the
 * home folder as fallback. The resource folder comes from the override when one is set, else from
 * the executable's location; nothing is cached, so each call looks again.
 */
#include "shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tumbleden::shell {
namespace {

std::optional<std::filesystem::path> xdg_dir(const EnvLookup& env, std::string_view var, std::string_view under_home) {
  if (auto v = env(var); v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / under_home;
}

std::mutex override_mu;
std::optional<std::filesystem::path> override_dir;

bool has_resources(const std::filesystem::path& base) {
  std::error_code ec;
  return std::filesystem::is_directory(base / "resources", ec);
}

}  // namespace

void set_resource_dir_override(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(override_mu);
  override_dir = std::move(folder);
}

Result<std::filesystem::path> resource_dir() {
  {
    std::lock_guard lock(override_mu);
    if (override_dir) {
      // An override without resources is an error; there is no fall back to the executable's
      // place.
      if (has_resources(*override_dir)) return *override_dir;
      return make_error("no resources in " + override_dir->string());
    }
  }
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("can't find the program's own file: " + ec.message());
  const std::filesystem::path beside = exe.parent_path();
  if (has_resources(beside)) return beside;
  const std::filesystem::path installed = beside.parent_path() / "share" / "tumbleden";
  if (has_resources(installed)) return installed;
  return make_error("no resource folder beside " + exe.string() + " or in " + installed.string());
}

Result<std::filesystem::path> resolve_resource(const std::filesystem::path& relative) {
  Result<std::filesystem::path> base = resource_dir();
  if (!base) return base;
  // Only the folder was checked; the joined path may name nothing.
  return *base / relative;
}

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise. A variable set to
    // nothing comes back as empty text, not as none.
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto h = env("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
    return std::nullopt;
  // pw_dir points into buf, so it is copied into the path before buf goes away.
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> config_base_dir(const EnvLookup& env) {
  return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> data_base_dir(const EnvLookup& env) {
  return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}
std::optional<std::filesystem::path> cache_base_dir(const EnvLookup& env) {
  return xdg_dir(env, "XDG_CACHE_HOME", ".cache");
}

std::string display_folder(const std::filesystem::path& folder) {
  if (std::optional<std::filesystem::path> home = home_dir()) {
    // Works on the text of the paths alone, so links are not followed. With home /home/u,
    // /home/u/pets gives ~/pets; /home/u2 gives ../u2 and home itself gives ".", and both are
    // shown in full.
    std::filesystem::path rel = folder.lexically_relative(*home);
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") return "~/" + rel.generic_string();
  }
  return folder.string();
}

}  // namespace tumbleden::shell
