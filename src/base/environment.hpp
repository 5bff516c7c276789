#pragma once
// The few environment corrections the windowing libraries need before anything starts.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tumbleden {

enum class Sandbox { None, Snap, Flatpak };

struct EnvironmentAccess {
  std::function<std::optional<std::string>(std::string_view)> get;
  std::function<void(std::string_view, std::string_view)> set;
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<std::optional<std::filesystem::path>()> executable;  // this program's own path
};
EnvironmentAccess process_environment();

// Flatpak when /.flatpak-info exists; Snap when $SNAP holds this program; computed once per process.
Sandbox sandbox_kind();
Sandbox detect_sandbox(const EnvironmentAccess& env);

// GDK_BACKEND=x11 where X is there to use, and WebKit's DMA-BUF renderer off on NVIDIA's driver.
void correct_environment(const EnvironmentAccess& env, Sandbox sandbox);

}  // namespace tumbleden
