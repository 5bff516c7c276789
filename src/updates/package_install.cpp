/*
 * Installs a downloaded update over the installed program, in one of two ways. An AppImage is
 * written beside the old file and renamed over it. For a deb or rpm, this same program is started
 * again through pkexec and receives the package on its standard input; there run_update_helper
 * checks the digest, writes its own copy and hands that to dpkg or rpm. The two processes share
 * nothing but the arguments, those bytes and the exit status, which install_through_helper turns
 * into an error for the user.
 */
#include "updates/package_install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/test_hooks.hpp"

#ifndef TUMBLEDEN_PACKAGE_TYPE
#error "TUMBLEDEN_PACKAGE_TYPE must be defined by the build"
#endif

extern char** environ;

namespace tumbleden {
namespace {

using Kind = UpdaterError::Kind;
namespace fs = std::filesystem;

// Where the helper keeps the package it was handed while the package manager reads it.
constexpr const char* kHelperFolder = "/var/cache/tumbleden-update";
constexpr const char* kPkexec = "/usr/bin/pkexec";

// Sole owner of a descriptor. release() hands it over and leaves -1 behind, so a descriptor closed
// by hand is not closed again by the destructor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Has to be called before anything else can change errno.
std::string errno_text() { return std::strerror(errno); }

// write may take only part of the bytes, so the loop goes on with the rest until none are left.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return make_error(errno_text());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Appends what fd has until its end; fails once more than limit bytes are there.
Result<void> read_to_end(int fd, std::string& out, std::size_t limit) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (;;) {
    const std::size_t have = out.size();
    if (have > limit) return make_error(fmt::format("it is larger than {} MB", limit >> 20));
    // Asks for at most one byte beyond the limit, which tells a file of exactly that size from a
    // larger one. With a limit of 10 and 10 bytes read, one more is asked for: end of file
    // succeeds, an 11th byte fails at the check above. That check also keeps this subtraction from
    // going below zero.
    const std::size_t room = std::min(kChunk, limit + 1 - have);
    out.resize(have + room);
    const ssize_t n = ::read(fd, out.data() + have, room);
    if (n < 0 && errno == EINTR) {
      // Drops the room added for this read, so that out holds only bytes really read.
      out.resize(have);
      continue;
    }
    if (n < 0) {
      out.resize(have);
      return make_error(errno_text());
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return {};
  }
}

// Upper-case digits are refused, because run_update_helper compares the digest as text.
bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// Empty text is a valid answer, None, while nullopt means an unknown word; app_package_type treats
// the two differently.
std::optional<PackageType> parse_package_type(std::string_view text) {
  if (text.empty()) return PackageType::None;
  if (text == "deb") return PackageType::Deb;
  if (text == "rpm") return PackageType::Rpm;
  if (text == "appimage") return PackageType::AppImage;
  return std::nullopt;
}

std::optional<std::string> package_type_name(PackageType type) {
  switch (type) {
    case PackageType::Deb:
      return "deb";
    case PackageType::Rpm:
      return "rpm";
    case PackageType::AppImage:
      return "appimage";
    case PackageType::None:
      break;
  }
  return std::nullopt;
}

PackageType app_package_type() {
  // An unknown word from the test hook is ignored and the build's own type is used; an empty one
  // gives None.
  if (const char* hook = test_hook(TestHook::PackageType))
    if (std::optional<PackageType> t = parse_package_type(hook)) return *t;
  return parse_package_type(TUMBLEDEN_PACKAGE_TYPE).value_or(PackageType::None);
}

Result<std::string> read_package_file(const fs::path& file, std::size_t limit) {
  // Non-blocking, so a FIFO put in its place cannot hold the install; a link is never followed.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // ELOOP is how open reports a link under O_NOFOLLOW, so it gets a text of its own.
  if (fd.fd < 0) return make_error(errno == ELOOP ? "it is a link, not the downloaded file" : errno_text());
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return make_error(errno_text());
  if (!S_ISREG(st.st_mode)) return make_error("it is not a file");
  // Refuses a large file before reading it. read_to_end applies the limit again, since the file
  // may grow after this check.
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return make_error(fmt::format("it is larger than {} MB", limit >> 20));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  if (Result<void> r = read_to_end(fd.fd, bytes, limit); !r) return make_error(r.error());
  return bytes;
}

Result<int> run_program(const std::vector<std::string>& argv, std::string_view input) {
  // posix_spawn does not search PATH, so a relative name would depend on the current folder.
  if (argv.empty() || !fs::path(argv[0]).is_absolute()) return make_error("the program's path is not absolute");
  // A socket rather than a pipe: a child that quits early fails the send instead of raising SIGPIPE.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return make_error(errno_text());
  Fd ours(sv[0]), theirs(sv[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made as standard input stays open in the child, while both original ends are closed
  // there by SOCK_CLOEXEC. A child that inherited our end would never see the end of its input.
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return make_error(std::strerror(spawned));
  ::close(theirs.release());
  // Our copy of the child's end is closed by now, so when the child quits, send fails instead of
  // waiting on a full buffer.
  while (!input.empty()) {
    const ssize_t n = ::send(ours.fd, input.data(), input.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child stopped reading; its status tells why
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(ours.release());
  // Our end had to be closed before this wait: a child that reads to the end of its input would
  // otherwise wait for us while we wait for it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(errno_text());
  }
  // A child ended by a signal has no exit status to return.
  if (!WIFEXITED(status)) return make_error(fmt::format("{} did not end normally", argv[0]));
  return WEXITSTATUS(status);
}

std::string running_program_path() {
  std::error_code ec;
  std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  // Linux adds this to the link once the running file has been removed or replaced; without it the
  // path names the file that is there now.
  constexpr std::string_view kDeleted = " (deleted)";
  if (self.ends_with(kDeleted)) self.resize(self.size() - kDeleted.size());
  return self;
}

std::string installed_program_path(PackageType type) {
  // Inside an AppImage the running program lies in the mounted image, so the variable is what
  // names the file the user started.
  if (type == PackageType::AppImage)
    if (const char* image = std::getenv("APPIMAGE"); image && fs::path(image).is_absolute()) return image;
  return running_program_path();
}

Result<void, UpdaterError> replace_appimage(const char* appimage, std::string_view bytes,
                                            const std::function<Result<void>()>& before_rename) {
  // The variable decides which file is overwritten, so only this user's own AppImage qualifies.
  if (!appimage || !*appimage) return updater_error(Kind::Other, "APPIMAGE names no file");
  const fs::path target(appimage);
  if (!target.is_absolute()) return updater_error(Kind::Other, "APPIMAGE is not an absolute path");
  struct stat st {};
  // lstat looks at the name itself, so a link fails the regular-file test below instead of being
  // followed.
  if (::lstat(target.c_str(), &st) != 0)
    return updater_error(Kind::Other, fmt::format("could not read {}: {}", target.string(), errno_text()));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    return updater_error(Kind::Other, fmt::format("{} is not an AppImage file of this user", target.string()));
  {
    Fd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    unsigned char head[11] = {};
    // The inode and device must match what lstat saw, so that the owner and mode checked above
    // belong to this file. Bytes 8 to 10 are the mark of a type 2 AppImage.
    if (old.fd < 0 || ::fstat(old.fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev ||
        ::pread(old.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || head[8] != 'A' ||
        head[9] != 'I' || head[10] != 2)
      return updater_error(Kind::Other, fmt::format("{} is not an AppImage", target.string()));
  }

  // The same folder means the same file system, which rename needs to swap the file in one step.
  // The random part keeps two installs from using one name.
  const fs::path temp =
      target.parent_path() / fmt::format(".{}.{}", target.filename().string(), uuid_hex(random_uuid_v4(), false));
  const mode_t mode = st.st_mode & 0777;
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.fd < 0)
    return updater_error(Kind::Io, fmt::format("could not write beside {}: {}", target.string(), errno_text()));
  // The text is built before this runs, so the unlink cannot change the errno it describes.
  auto fail = [&](std::string text) {
    ::unlink(temp.c_str());
    return updater_error(Kind::Io, std::move(text));
  };
  // open applies the umask: 0755 under a umask of 077 would become 0700. This restores the old
  // file's permissions.
  if (::fchmod(out.fd, mode) != 0)
    return fail(fmt::format("could not set the mode of {}: {}", temp.string(), errno_text()));
  if (Result<void> w = write_all(out.fd, bytes); !w)
    return fail(fmt::format("could not write {}: {}", temp.string(), w.error()));
  // The bytes must be on disk before the rename; otherwise a power cut could leave the target's
  // name on an incomplete file.
  if (::fsync(out.fd) != 0) return fail(fmt::format("could not write {}: {}", temp.string(), errno_text()));
  ::close(out.release());
  // The last point at which the install can be called off: a failure here removes the new file and
  // leaves the old one untouched.
  if (before_rename)
    if (Result<void> r = before_rename(); !r) return fail(r.error());
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return fail(fmt::format("could not replace {}: {}", target.string(), errno_text()));
  // Makes the rename itself last through a power cut. The new file is already in place, so a
  // failure here is not reported.
  if (Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

Result<void, UpdaterError> install_through_helper(std::string_view bytes, std::string_view sha256,
                                                  const std::string& program, const ProgramRunner& runner) {
  if (!fs::path(program).is_absolute() || !is_sha256_hex(sha256))
    return updater_error(Kind::Other, "the installer's program or digest is not usable");
  // The package travels as bytes, not as a path, so the helper does not depend on a file the user
  // could change. Only the digest is an argument.
  Result<int> status = runner({kPkexec, program, std::string(kHelperFlag), std::string(sha256)}, bytes);
  if (!status) return updater_error(Kind::Other, fmt::format("could not start pkexec: {}", status.error()));
  switch (*status) {
    case 0:
      return {};
    // pkexec's own: authentication dismissed (126) or not granted (127).
    case 126:
    case 127:
      return updater_error(Kind::Permission, "the administrator's authentication was refused or cancelled");
    case kHelperDigestMismatch:
      return updater_error(Kind::Other, "the installer refused the package: it is not the one that was checked");
    case kHelperInstallFailed:
      return updater_error(Kind::Other, "the package manager could not install it");
    // Covers the helper's other statuses, such as kHelperBadArguments and kHelperDisk; the helper
    // prints the reason to its standard error.
    default:
      return updater_error(Kind::Other, fmt::format("the installer ended with status {}", *status));
  }
}

int run_update_helper(const std::vector<std::string>& args, int in_fd, const HelperPlace& place) {
  auto refuse = [](int status, std::string_view why) {
    // A string_view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "tumbleden: %.*s\n", static_cast<int>(why.size()), why.data());
    return status;
  };
  if (args.size() != 1 || !is_sha256_hex(args[0]))
    return refuse(kHelperBadArguments, "expected one argument, the package's SHA-256 in hex");
  // Decided before anything is read, so an unsuitable build ends without touching the input or the
  // disk.
  if (place.type != PackageType::Deb && place.type != PackageType::Rpm)
    return refuse(kHelperBadArguments, "this build was not packaged as a Debian or RPM package");
  std::string bytes;
  if (Result<void> r = read_to_end(in_fd, bytes, kPackageLimit); !r)
    return refuse(kHelperDigestMismatch, fmt::format("could not read the package: {}", r.error()));
  // This copy is the helper's own: nothing the user runs can change it after this check.
  if (sha256_hex(bytes) != args[0]) return refuse(kHelperDigestMismatch, "the package is not the one that was checked");

  // A folder left by an earlier update is the usual case; whether it may be used is decided by the
  // checks below.
  if (::mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST)
    return refuse(kHelperDisk, fmt::format("could not make {}: {}", place.folder.string(), errno_text()));
  struct stat st {};
  // The folder must be a real one, owned by the helper's user and closed to everyone else: 0700
  // passes, while 0755 leaves 055 after the mask and is refused.
  if (::lstat(place.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return refuse(kHelperDisk, fmt::format("{} is not the helper's own folder", place.folder.string()));
  const bool deb = place.type == PackageType::Deb;
  const fs::path file = place.folder / (deb ? "update.deb" : "update.rpm");
  ::unlink(file.c_str());
  {
    // O_EXCL needs the name to be free, which is why a package left by an interrupted run is
    // unlinked first.
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return refuse(kHelperDisk, fmt::format("could not write {}: {}", file.string(), errno_text()));
    if (Result<void> w = write_all(out.fd, bytes); !w || ::fsync(out.fd) != 0) {
      ::unlink(file.c_str());
      return refuse(kHelperDisk, fmt::format("could not write {}", file.string()));
    }
  }
  const std::vector<std::string> argv = deb ? std::vector<std::string>{"/usr/bin/dpkg", "-i", file.string()}
                                            : std::vector<std::string>{"/usr/bin/rpm", "-U", file.string()};
  // Empty input makes the package manager's standard input end at once, so a question it asks
  // there cannot hold up the install. The copy is removed whatever the outcome.
  Result<int> status = place.runner(argv, "");
  ::unlink(file.c_str());
  if (!status) return refuse(kHelperInstallFailed, status.error());
  // The package manager's own status is not passed on, since install_through_helper could take it
  // for one of the helper's or pkexec's.
  return *status == 0 ? 0 : kHelperInstallFailed;
}

int update_helper_main(int argc, char** argv) {
  // Skips the program name and the flag, so the caller must have found at least these two:
  // program, flag and digest leave just the digest.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Only the build's own type: the caller's environment is not trusted here.
  HelperPlace place{parse_package_type(TUMBLEDEN_PACKAGE_TYPE).value_or(PackageType::None), kHelperFolder,
                    run_program};
  return run_update_helper(args, STDIN_FILENO, place);
}

namespace {

class SystemInstaller : public PackageInstaller {
 public:
  explicit SystemInstaller(PackageType type) : type_(type) {}
  Result<void, UpdaterError> install(std::string_view, std::string_view bytes, std::string_view sha256) override {
    switch (type_) {
      case PackageType::AppImage:
        // getenv may answer null, which replace_appimage refuses first of all.
        return replace_appimage(std::getenv("APPIMAGE"), bytes);
      case PackageType::Deb:
      case PackageType::Rpm:
        // The helper is this very program's file, so both sides agree on the flag and the status
        // numbers.
        return install_through_helper(bytes, sha256, running_program_path(), run_program);
      case PackageType::None:
        break;
    }
    // A self-built program is never overwritten.
    return updater_error(Kind::Other, "Tumbleden wasn't installed from a package");
  }

 private:
  PackageType type_;
};

}  // namespace

std::unique_ptr<PackageInstaller> make_package_installer(PackageType type) {
  return std::make_unique<SystemInstaller>(type);
}

}  // namespace tumbleden
