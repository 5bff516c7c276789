// Environment corrections at start and the sandbox check.
#include "base/environment.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace tumbleden {
namespace {

// An environment held in memory. The functions from access() capture this object's address, so it
// must outlive them and stay where it is; what the tested code sets lands in vars, where a test
// can read it back.
struct FakeEnv {
  std::map<std::string, std::string, std::less<>> vars;
  std::set<std::string> files;
  std::optional<std::filesystem::path> exe = "/usr/bin/tumbleden";
  EnvironmentAccess access() {
    return {[this](std::string_view n) -> std::optional<std::string> {
              auto it = vars.find(n);
              return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [this](std::string_view n, std::string_view v) { vars[std::string(n)] = v; },
            [this](const std::filesystem::path& p) { return files.count(p.string()) > 0; }, [this] { return exe; }};
  }
};

TEST(Environment, GdkBackendAndDmabufCorrections) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::set<std::string> files;
    Sandbox sandbox;
    std::optional<std::string> backend;
    std::optional<std::string> dmabuf;
  };
  // In a sandbox a DISPLAY that is present, even empty, turns the backend to x11, over a wayland
  // already set; without DISPLAY, or outside a sandbox, the backend is left alone. Either NVIDIA
  // path sets the dmabuf variable to "1", but a value already there, such as "0", is kept.
  const Case cases[] = {
      {{{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}, {}, Sandbox::None, "wayland", std::nullopt},
      {{{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}, {}, Sandbox::Snap, "x11", std::nullopt},
      {{{"DISPLAY", ""}}, {}, Sandbox::Flatpak, "x11", std::nullopt},
      {{{"GDK_BACKEND", "wayland"}}, {}, Sandbox::Snap, "wayland", std::nullopt},
      {{}, {}, Sandbox::None, std::nullopt, std::nullopt},
      {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {"/proc/driver/nvidia/version"}, Sandbox::None, std::nullopt, "0"},
      {{}, {"/sys/module/nvidia_drm"}, Sandbox::None, std::nullopt, "1"},
  };
  for (const Case& c : cases) {
    // Only vars and files are given, so exe keeps its default path.
    FakeEnv env{c.vars, c.files};
    correct_environment(env.access(), c.sandbox);
    // Tells an unset variable from an empty one, so a case can demand that nothing was set.
    auto get = [&](const char* n) {
      auto it = env.vars.find(n);
      return it == env.vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(get("GDK_BACKEND"), c.backend);
    EXPECT_EQ(get("WEBKIT_DISABLE_DMABUF_RENDERER"), c.dmabuf);
  }
}

TEST(Environment, SandboxKind) {
  FakeEnv flatpak;
  flatpak.files = {"/.flatpak-info"};
  EXPECT_EQ(detect_sandbox(flatpak.access()), Sandbox::Flatpak);
  FakeEnv snap;
  snap.vars = {{"SNAP", "/snap/tumbleden/12/"}};
  // SNAP counts only when the executable lies under its folder; a slash at its end makes no
  // difference.
  snap.exe = "/snap/tumbleden/12/usr/bin/tumbleden";
  EXPECT_EQ(detect_sandbox(snap.access()), Sandbox::Snap);
  snap.vars = {{"SNAP", "/snap/tumble"}};
  EXPECT_EQ(detect_sandbox(snap.access()), Sandbox::None);  // a prefix of a component is not the folder
  // With the executable's path unknown, SNAP alone does not prove a snap, even though its folder
  // is the right one.
  snap.exe = std::nullopt;
  snap.vars = {{"SNAP", "/snap/tumbleden/12"}};
  EXPECT_EQ(detect_sandbox(snap.access()), Sandbox::None);
}

}  // namespace
}  // namespace tumbleden
