#pragma once
// Putting a verified package in place of the running program, by the way it was installed: an
// AppImage file is replaced beside itself; a Debian or RPM package goes through this program's own
// helper mode, run as root by pkexec, which gets the bytes through a pipe and checks them again.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "updates/updater.hpp"

namespace tumbleden {

enum class PackageType { None, Deb, Rpm, AppImage };

// "deb", "rpm", "appimage"; "" for none.
std::optional<PackageType> parse_package_type(std::string_view text);
std::optional<std::string> package_type_name(PackageType type);
// The type this build was packaged as, or the test hooks' when they name one.
PackageType app_package_type();

// Reads a staged package without following a link, refusing anything but a regular file and more
// than limit bytes. The error is the system's text, or a sentence of its own.
Result<std::string> read_package_file(const std::filesystem::path& file, std::size_t limit = kPackageLimit);

// Runs a program (argv[0] an absolute path, no shell) with input on its standard input; gives its
// exit status, or an error when it could not start or did not exit normally.
using ProgramRunner = std::function<Result<int>(const std::vector<std::string>& argv, std::string_view input)>;
Result<int> run_program(const std::vector<std::string>& argv, std::string_view input);

// The running executable: /proc/self/exe without the kernel's " (deleted)" once its file was replaced.
std::string running_program_path();
// What a restart after an install runs: the AppImage file for an AppImage, else the executable's path.
std::string installed_program_path(PackageType type);

// Replaces the AppImage file that `appimage` (the APPIMAGE variable) names with the new bytes: only an
// absolute path to a regular file of this user carrying the AppImage mark is taken. The bytes are
// written beside it under a new name with its mode, synced, then renamed over it;
// before_rename (tests) may stop the replacement at that point.
Result<void, UpdaterError> replace_appimage(const char* appimage, std::string_view bytes,
                                            const std::function<Result<void>()>& before_rename = {});

// The helper mode's flag: `<program> --install-update <sha256>`, the package on standard input.
inline constexpr std::string_view kHelperFlag = "--install-update";

// Hands the bytes to the helper through pkexec (absolute paths); a refused or cancelled
// authentication is "permission", any other failure "other".
Result<void, UpdaterError> install_through_helper(std::string_view bytes, std::string_view sha256,
                                                  const std::string& program, const ProgramRunner& runner);

// The helper's exit statuses besides 0.
enum HelperStatus : int { kHelperInstallFailed = 1, kHelperBadArguments = 2, kHelperDigestMismatch = 3, kHelperDisk = 4 };

struct HelperPlace {
  PackageType type = PackageType::None;
  std::filesystem::path folder;  // its own, made 0700; refused when it is anything else
  ProgramRunner runner;          // runs the package manager
};
// The helper mode, with the arguments after the flag: reads the package from in_fd, writes it into its
// folder, checks the digest of that copy and installs it with dpkg -i or rpm -U.
int run_update_helper(const std::vector<std::string>& args, int in_fd, const HelperPlace& place);
// The real helper: this build's type, its root folder, the real package manager.
int update_helper_main(int argc, char** argv);

// The component's install as the updater uses it.
class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  virtual Result<void, UpdaterError> install(std::string_view version, std::string_view bytes,
                                             std::string_view sha256) = 0;
};
std::unique_ptr<PackageInstaller> make_package_installer(PackageType type);

}  // namespace tumbleden
