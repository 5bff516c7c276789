// Installing a staged update: the re-read and digest check, the restart and the outcomes' state,
// the install at exit per package type, the AppImage replacement and the root helper of deb/rpm
// installs (run directly: pkexec can't run here).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/encoding.hpp"
#include "base/persist.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "updates/package_install.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::TempHome;
using testing::read_file;
using testing::write_file;

// What the user reads when the staged file could be read but its digest doesn't fit. A file that
// can't be read gets a sentence of its own.
constexpr const char* kChanged =
    "The downloaded update changed after it was checked, so it wasn't used. Tumbleden will download it again.";

// Records what it was handed; fails with `error` when one is set.
class FakeInstaller : public PackageInstaller {
 public:
  std::optional<UpdaterError> error;
  std::vector<std::string> installed;
  // A set error returns before the bytes are recorded, so the list holds successful installs
  // alone. The version and the digest are ignored.
  Result<void, UpdaterError> install(std::string_view, std::string_view bytes, std::string_view) override {
    if (error) return *error;
    installed.emplace_back(bytes);
    return {};
  }
};

// An app with a package file in a temporary home and a fake installer in place of the real ones. A
// test calls stage(), spoils the file or the installer if it wants a failure, runs install_now()
// and then compares the staged slot, the busy flag, update.json and the last event. SetUp() writes
// the package but doesn't stage it.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    updates = std::make_shared<Updates>();
    app.manage(updates);
    // The app gets the same installer object the fixture keeps, so a test can set its error and
    // read what it was handed.
    app.manage(std::make_shared<UpdateInstallerChoice>(UpdateInstallerChoice{installer}));
    package = home.root() / "Tumbleden-9.9.9.update";
    write_file(package, "the package's bytes");
  }
  void TearDown() override { persist::wait_for_saver(); }
  // The digest comes from the literal and not from the file, so it still describes the checked
  // bytes when a test changes the file before or after this call.
  void stage() { *updates->staged.lock() = StagedUpdate{"9.9.9", package, sha256_hex("the package's bytes"), "notes"}; }
  std::optional<std::string> install_now() {
    std::optional<std::string> r = install_update_now(app);
    // The book is written by the saver, so without this wait the checks on update.json could read
    // an older state.
    persist::wait_for_saver();
    return r;
  }
  // Nullopt means no readable update.json, which the tests keep apart from a written false.
  std::optional<bool> reopen_on_disk() {
    if (!fs::exists(state->paths.update)) return std::nullopt;
    Result<Book> b = parse_update_file(read_file(state->paths.update));
    return b ? std::optional<bool>(b->reopen()) : std::nullopt;
  }
  std::string last_state() {
    auto changed = app.events_named("update-changed");
    return changed.empty() ? "" : changed.back().payload;
  }

  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<Updates> updates;
  std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
  fs::path package;
};

TEST_F(Install, NothingStagedChangesNothing) {
  EXPECT_EQ(install_now(), "No update is waiting.");
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(fs::exists(state->paths.update));
  EXPECT_FALSE(updates->busy.load());
}

TEST_F(Install, ASuccessRestartsIntoTheInstalledProgramWithTheNewsDue) {
  stage();
  EXPECT_EQ(install_now(), std::nullopt);
  EXPECT_THAT(installer->installed, ::testing::ElementsAre("the package's bytes"));
  EXPECT_TRUE(app.restarted);
  EXPECT_TRUE(fs::path(app.restarted_into).is_absolute()) << app.restarted_into;
  // On Linux the link to the running program reads with " (deleted)" at its end once the file has
  // been replaced. Restarting into that path would find no program.
  EXPECT_THAT(app.restarted_into, ::testing::Not(::testing::HasSubstr("(deleted)")));
  EXPECT_FALSE(fs::exists(package));
  // Written before the restart, because the next launch learns from the file that it should
  // reopen.
  EXPECT_EQ(reopen_on_disk(), true);
  EXPECT_THAT(last_state(), ::testing::HasSubstr("\"installing\""));
  EXPECT_TRUE(updates->busy.load()) << "no check starts before the restart";
  // A second request finds nothing.
  EXPECT_EQ(install_now(), "No update is waiting.");
}

TEST_F(Install, AChangedFileIsDeletedAndDroppedOneGoneIsKept) {
  testing::LogCapture log;
  stage();
  // The same length with one letter changed, so the size can't give it away and the digest has to.
  write_file(package, "the package's bytez");
  EXPECT_EQ(install_now(), kChanged);
  EXPECT_FALSE(fs::exists(package));
  // A package that failed its digest is of no more use. With the slot empty and busy clear, the
  // next check can download it again.
  EXPECT_FALSE(updates->staged.lock()->has_value());
  EXPECT_FALSE(updates->busy.load());
  EXPECT_EQ(reopen_on_disk(), false);
  EXPECT_THAT(last_state(), ::testing::HasSubstr("\"failed\""));
  EXPECT_THAT(last_state(), ::testing::HasSubstr("changed after it was checked"));
  EXPECT_THAT(log.lines(),
              ::testing::Contains("ERROR update 9.9.9: the downloaded file changed after it was verified; deleted"));
  EXPECT_FALSE(app.restarted);

  stage();
  // The first half has already deleted the file, and removing a missing one is no error. This
  // makes sure it is gone.
  fs::remove(package);
  EXPECT_EQ(install_now(), "Tumbleden couldn't read the update: No such file or directory");
  // A failed read says nothing about the package itself, so unlike a wrong digest it leaves the
  // slot filled and the state at ready.
  EXPECT_TRUE(updates->staged.lock()->has_value()) << "the package stays staged";
  EXPECT_THAT(last_state(), ::testing::HasSubstr("\"ready\""));
  EXPECT_EQ(reopen_on_disk(), false);
  EXPECT_TRUE(installer->installed.empty());
}

// Whatever stands in the staged file's place, nothing but the checked bytes is installed.
TEST_F(Install, OnlyTheCheckedBytesOfAPlainFileAreInstalled) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    // Failed means the file couldn't be taken as it stands, Discarded that its bytes were read and
    // didn't fit the digest.
    InstallOutcome::Kind kind;
    const char* sentence;
  };
  // Holds the right bytes, so the link's digest would match. It is refused for being a link.
  const fs::path real = home.root() / "real";
  write_file(real, "the package's bytes");
  const std::vector<Case> cases = {
      {"a link to the same bytes", [&](const fs::path& p) { fs::create_symlink(real, p); }, InstallOutcome::Kind::Failed,
       "Tumbleden couldn't read the update: it is a link, not the downloaded file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, InstallOutcome::Kind::Failed,
       "Tumbleden couldn't read the update: it is not a file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, InstallOutcome::Kind::Failed,
       "Tumbleden couldn't read the update: it is not a file"},
      {"an empty file", [](const fs::path& p) { write_file(p, ""); }, InstallOutcome::Kind::Discarded, kChanged},
      {"a 2 GB file",
       [](const fs::path& p) {
         write_file(p, "");
         // Sets the size without writing 2,147,483,648 bytes. The cast is needed because 2 << 30
         // doesn't fit an int.
         fs::resize_file(p, std::uintmax_t{2} << 30);
       },
       InstallOutcome::Kind::Failed, "Tumbleden couldn't read the update: it is larger than 512 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a folder, which fs::remove would refuse if it weren't empty.
    // remove_all deletes a link and not its target, so the file behind it stays.
    fs::remove_all(package);
    c.plant(package);
    // Called directly, below install_update_now, so the kind can be compared as well as the
    // sentence. The staged slot plays no part here.
    InstallOutcome out = install_staged_update(app, StagedUpdate{"9.9.9", package, sha256_hex("the package's bytes")});
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.sentence, c.sentence);
  }
  EXPECT_TRUE(installer->installed.empty());
}

TEST_F(Install, TheComponentsFailureKeepsThePackageWithItsSentence) {
  struct Case {
    UpdaterError::Kind kind;
    const char* sentence;
  };
  for (const Case& c : {Case{UpdaterError::Kind::Permission, "Installing the update needs an administrator's password."},
                        Case{UpdaterError::Kind::Other, "The update didn't work: no room"}}) {
    // Both cases carry the same text. The permission sentence leaves it out and the other one ends
    // with it, so the kind decides what the user reads.
    installer->error = updater_error(c.kind, "no room");
    stage();
    EXPECT_EQ(install_now(), c.sentence);
    EXPECT_TRUE(fs::exists(package));
    auto staged = updates->staged.copy();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->version, "9.9.9");
    EXPECT_FALSE(updates->busy.load());
    EXPECT_THAT(last_state(), ::testing::HasSubstr("\"ready\""));
    // The state returns to ready with the version's notes, which is why they are kept in the
    // staged entry.
    EXPECT_THAT(last_state(), ::testing::HasSubstr("notes"));
    EXPECT_EQ(reopen_on_disk(), false);
    EXPECT_FALSE(app.restarted);
  }
}

TEST_F(Install, AtExitOnlyOutsideDebAndRpmWithAutomaticUpdatesOn) {
  struct Case {
    PackageType type;
    bool auto_update;
    bool installs;
  };
  // None installs here because the fake installer takes anything; the refusal of a self-built
  // program sits in the real installer, tested below. Debian and RPM packages go through pkexec,
  // so they wait for the user's own request.
  const std::vector<Case> cases = {
      {PackageType::AppImage, true, true},  {PackageType::None, true, true},  {PackageType::AppImage, false, false},
      {PackageType::Deb, true, false},      {PackageType::Rpm, true, false},
  };
  for (const Case& c : cases) {
    // The last digit tells whether automatic updates were on, the digits before it the package
    // type.
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.auto_update);
    installer->installed.clear();
    write_file(package, "the package's bytes");
    stage();
    state->settings.lock()->auto_update = c.auto_update;
    install_update_at_exit(app, c.type);
    EXPECT_EQ(installer->installed.size(), c.installs ? 1u : 0u);
    // The slot is emptied by an install and kept by a refusal, so a package passed over at exit
    // isn't lost.
    EXPECT_EQ(updates->staged.lock()->has_value(), !c.installs);
    EXPECT_FALSE(app.restarted);
    EXPECT_FALSE(fs::exists(state->paths.update)) << "update.json is left alone";
  }
}

TEST(PackageComponent, ASelfBuiltProgramIsNeverReplaced) {
  // The digest fits the bytes, so the package type is the one thing left to refuse.
  Result<void, UpdaterError> r = make_package_installer(PackageType::None)->install("9.9.9", "bytes", sha256_hex("bytes"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdaterError::Kind::Other);
  EXPECT_EQ(describe_update_error(r.error()), "The update didn't work: Tumbleden wasn't installed from a package");
}

// ---- the AppImage ----

std::string appimage_bytes(std::string_view tail) { return std::string("\x7f" "ELF1234AI\x02", 11) + std::string(tail); }

TEST(AppImage, IsReplacedWholeWithItsModeOrNotAtAll) {
  TempHome home;
  const fs::path image = home.root() / "Tumbleden.AppImage";
  write_file(image, appimage_bytes("old"));
  ::chmod(image.c_str(), 0750);
  // Names what else lies in the folder, to catch a temporary file left behind. It is compared with
  // a list taken first, as the home may hold entries of its own.
  auto others = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.root()))
      if (e.path() != image) names.push_back(e.path().filename().string());
    return names;
  };
  const auto before = others();

  // Stopped between the write and the rename: the old file stays, and nothing is left beside it.
  Result<void, UpdaterError> stopped =
      replace_appimage(image.c_str(), appimage_bytes("new"), [] { return Result<void>(make_error("stopped")); });
  // The callback runs when the new bytes are written but not yet renamed over the image. Its error
  // has to undo the write and leave the old image whole.
  EXPECT_FALSE(stopped);
  EXPECT_EQ(read_file(image), appimage_bytes("old"));
  EXPECT_EQ(others(), before);

  ASSERT_TRUE(replace_appimage(image.c_str(), appimage_bytes("new")));
  EXPECT_EQ(read_file(image), appimage_bytes("new"));
  // The rename puts a new file in the image's place, so the old mode, 0750 here, has to be carried
  // over or the image might no longer start.
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
  EXPECT_EQ(others(), before);
}

TEST(AppImage, OnlyThisUsersMarkedFileIsTaken) {
  TempHome home;
  const fs::path image = home.root() / "Tumbleden.AppImage";
  write_file(image, appimage_bytes("old"));
  const fs::path plain = home.root() / "plain";
  write_file(plain, "#!/bin/sh\necho not an AppImage\n");
  const fs::path link = home.root() / "link.AppImage";
  // Points at a valid image of this user, so being a link is the one reason to refuse it. The same
  // path without the link would be replaced.
  fs::create_symlink(image, link);
  const fs::path folder = home.root() / "folder.AppImage";
  fs::create_directory(folder);
  const std::string relative = "Tumbleden.AppImage";
  // The null pointer stands for an unset variable and the empty string for one set to nothing. The
  // relative name is refused whatever the working folder holds.
  for (const char* named : {link.c_str(), folder.c_str(), plain.c_str(), relative.c_str(), "", (const char*)nullptr}) {
    SCOPED_TRACE(named ? named : "(unset)");
    Result<void, UpdaterError> r = replace_appimage(named, appimage_bytes("new"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, UpdaterError::Kind::Other);
  }
  // The link's target has to be untouched too, not just the link.
  EXPECT_EQ(read_file(image), appimage_bytes("old"));
  EXPECT_EQ(read_file(plain), "#!/bin/sh\necho not an AppImage\n");
}

// ---- Debian and RPM packages through the helper ----

// A pipe holding the bytes, closed for writing: the helper's standard input.
int input_of(std::string_view bytes) {
  // The write is done before anyone reads, so the bytes must fit the pipe's buffer or this would
  // block. The tests pass a few words. Closing the write end gives the reader its end of input,
  // and the caller closes the returned end.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  return fds[0];
}

// What one helper run did. A status of -1 means the helper hasn't returned one.
struct HelperRun {
  int status = -1;
  std::vector<std::vector<std::string>> ran;  // the package manager's calls
  std::vector<std::string> seen;              // the file's bytes as the package manager found them
};

HelperRun run_helper(const std::vector<std::string>& args, std::string_view input, PackageType type,
                     const fs::path& folder, int manager_status = 0) {
  HelperRun out;
  // Stands in for the package manager. The file is the last argument and is read during the call,
  // because the helper removes it afterwards.
  HelperPlace place{type, folder, [&](const std::vector<std::string>& argv, std::string_view) -> Result<int> {
                      out.ran.push_back(argv);
                      out.seen.push_back(read_file(argv.back()));
                      return manager_status;
                    }};
  const int fd = input_of(input);
  out.status = run_update_helper(args, fd, place);
  ::close(fd);
  return out;
}

TEST(UpdateHelper, InstallsOnlyItsOwnCopyWhoseDigestMatches) {
  TempHome home;
  // Not created here, so the first run has to make it, and the mode check below sees what the
  // helper chose. The later runs find it in place and accept it.
  const fs::path folder = home.root() / "helper";
  const std::string bytes = "a Debian package";
  const std::string sha = sha256_hex(bytes);

  HelperRun deb = run_helper({sha}, bytes, PackageType::Deb, folder);
  EXPECT_EQ(deb.status, 0);
  ASSERT_EQ(deb.ran.size(), 1u);
  EXPECT_EQ(deb.ran[0], (std::vector<std::string>{"/usr/bin/dpkg", "-i", (folder / "update.deb").string()}));
  EXPECT_EQ(deb.seen[0], bytes);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(folder / "update.deb")) << "removed once installed";

  HelperRun rpm = run_helper({sha}, bytes, PackageType::Rpm, folder);
  EXPECT_EQ(rpm.status, 0);
  ASSERT_EQ(rpm.ran.size(), 1u);
  EXPECT_EQ(rpm.ran[0], (std::vector<std::string>{"/usr/bin/rpm", "-U", (folder / "update.rpm").string()}));

  // The manager's own status 1 isn't passed on. The helper returns its own code, which the
  // program's side can tell from those of pkexec.
  EXPECT_EQ(run_helper({sha}, bytes, PackageType::Deb, folder, 1).status, kHelperInstallFailed);
}

TEST(UpdateHelper, RefusesBadArgumentsInputAndPlaces) {
  TempHome home;
  const fs::path folder = home.root() / "helper";
  const std::string bytes = "a Debian package";
  const std::string sha = sha256_hex(bytes);
  const fs::path open_folder = home.root() / "open";
  fs::create_directory(open_folder);
  fs::permissions(open_folder, static_cast<fs::perms>(0755));
  const fs::path linked = home.root() / "linked";
  // The target doesn't exist yet, which a link allows. It is made below with the right mode, so
  // the link case fails for the link and not for the folder behind it.
  fs::create_directory_symlink(folder, linked);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    PackageType type;
    fs::path folder;
    int status;
  };
  // The first five fail on the arguments, before the input counts. The capitals case keeps 64
  // digits, 3 + 61, so only the letters' case is wrong. "Packagf" has the right length, so the
  // digest has to catch it.
  const std::vector<Case> cases = {
      {"no argument", {}, bytes, PackageType::Deb, folder, kHelperBadArguments},
      {"an extra argument", {sha, "--force"}, bytes, PackageType::Deb, folder, kHelperBadArguments},
      {"63 hex digits", {sha.substr(1)}, bytes, PackageType::Deb, folder, kHelperBadArguments},
      {"a digest in capitals", {"ABC" + sha.substr(3)}, bytes, PackageType::Deb, folder, kHelperBadArguments},
      {"no package type", {sha}, bytes, PackageType::AppImage, folder, kHelperBadArguments},
      {"input cut short", {sha}, bytes.substr(0, 10), PackageType::Deb, folder, kHelperDigestMismatch},
      {"other bytes", {sha}, "a Debian packagf", PackageType::Deb, folder, kHelperDigestMismatch},
      {"a folder others can read", {sha}, bytes, PackageType::Deb, open_folder, kHelperDisk},
      {"a link for its folder", {sha}, bytes, PackageType::Deb, linked, kHelperDisk},
  };
  fs::create_directory(folder);
  // The mode the helper accepts. Without it the digest cases could fail on the folder instead.
  fs::permissions(folder, fs::perms::owner_all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperRun r = run_helper(c.args, c.input, c.type, c.folder);
    EXPECT_EQ(r.status, c.status);
    // Whatever the reason for the refusal, the package manager must not have been called.
    EXPECT_TRUE(r.ran.empty()) << "nothing is installed";
  }
}

// The program's side: pkexec's statuses become the categories the user is told.
TEST(UpdateHelper, PkexecsStatusesTellPermissionFromOtherFailures) {
  const std::string bytes = "a Debian package";
  const std::string sha = sha256_hex(bytes);
  struct Case {
    int status;
    std::optional<UpdaterError::Kind> kind;
  };
  // pkexec gives 126 and 127 itself when it gets no authorization, so both become Permission. The
  // helper's own codes mean it did run, and they become Other. No kind means success.
  for (const Case& c : {Case{0, std::nullopt}, Case{126, UpdaterError::Kind::Permission},
                        Case{127, UpdaterError::Kind::Permission}, Case{kHelperInstallFailed, UpdaterError::Kind::Other},
                        Case{kHelperDigestMismatch, UpdaterError::Kind::Other}}) {
    SCOPED_TRACE(c.status);
    std::vector<std::string> argv;
    std::string input;
    Result<void, UpdaterError> r = install_through_helper(
        bytes, sha, "/opt/tumbleden/tumbleden", [&](const std::vector<std::string>& a, std::string_view in) -> Result<int> {
          argv = a;
          // Copies the bytes, as the view needn't outlive the call.
          input = in;
          return c.status;
        });
    // The digest travels as an argument and the package through standard input, so the helper
    // depends on no file the user could still change.
    EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/pkexec", "/opt/tumbleden/tumbleden", "--install-update", sha}));
    EXPECT_EQ(input, bytes);
    if (!c.kind) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, *c.kind);
  }
  Result<void, UpdaterError> refused = install_through_helper(bytes, sha, "/opt/tumbleden/tumbleden",
                                                              [](const auto&, std::string_view) -> Result<int> { return 126; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe_update_error(refused.error()), "Installing the update needs an administrator's password.");
}

// The program's side and the helper joined by a real pipe: a wrong digest never reaches dpkg.
TEST(UpdateHelper, AWrongDigestIsRefusedByTheHelperItself) {
  TempHome home;
  const fs::path folder = home.root() / "helper";
  bool installed = false;
  // Plays pkexec: runs the helper in this process with the program's arguments and input, and
  // hands its status back unchanged.
  ProgramRunner helper = [&](const std::vector<std::string>& argv, std::string_view input) -> Result<int> {
    HelperPlace place{PackageType::Deb, folder, [&](const auto&, std::string_view) -> Result<int> {
                        installed = true;
                        return 0;
                      }};
    const int fd = input_of(input);
    // Drops the first three of the four arguments, pkexec, the program and --install-update. The
    // digest is left, the one argument the helper accepts.
    const int status = run_update_helper({argv.begin() + 3, argv.end()}, fd, place);
    ::close(fd);
    return status;
  };
  // The digest belongs to other bytes than those sent. The program's side passes both on, and the
  // helper hashes what it received and refuses.
  Result<void, UpdaterError> r = install_through_helper("swapped bytes", sha256_hex("checked bytes"), "/usr/bin/tumbleden", helper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdaterError::Kind::Other);
  EXPECT_FALSE(installed);
  // The same runner with matching bytes does install, so the refusal above came from the digest
  // and not from a broken setup.
  EXPECT_TRUE(install_through_helper("checked bytes", sha256_hex("checked bytes"), "/usr/bin/tumbleden", helper));
  EXPECT_TRUE(installed);
}

TEST(RunProgram, FeedsStandardInputAndGivesTheStatus) {
  // Maps a program that couldn't be run to -1, which no exit status equals.
  auto status = [](Result<int> r) { return r ? *r : -1; };
  // cat reads up to the end of its input, so this hangs unless run_program closes the pipe after
  // writing.
  const std::vector<std::string> check = {"/bin/sh", "-c", "test \"$(cat)\" = hello"};
  EXPECT_EQ(status(run_program(check, "hello")), 0);
  // The shell's own status 1 comes back as a value. The 8 MB case below is more than a pipe holds,
  // and a child that exits without reading it must not turn the failed write into an error.
  EXPECT_EQ(status(run_program(check, "other")), 1);
  // A child that reads nothing of a large input.
  EXPECT_EQ(status(run_program({"/bin/true"}, std::string(8 << 20, 'x'))), 0);
  // A bare name is refused even though a shell would find it: programs are named by their full
  // path and PATH isn't searched.
  EXPECT_FALSE(run_program({"sh", "-c", "true"}, ""));
}

}  // namespace
}  // namespace tumbleden
