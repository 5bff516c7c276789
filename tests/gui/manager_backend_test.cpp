// The manager page over the real command table: the update news dismissed for good, commands this
// version lacks, and a settings change that cannot be saved.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "app/save_reports.hpp"
#include "app/setup.hpp"
#include "base/version.hpp"
#include "gui/real_manager.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::js;
using testing::page_until;
using testing::spin_until;

const std::string kDialogTitle = R"(document.querySelector(".dialog-title")?.textContent)";

// The texts of the toasts shown, and of the error toasts among them.
const std::string kToasts = R"([...document.querySelectorAll(".toast")].map((t) => t.textContent))";
const std::string kErrorToasts = R"([...document.querySelectorAll(".toast.error")].map((t) => t.textContent))";

TEST(ManagerBackend, TheNewsOfAnUpgradeIsShownOnceAndNeverAgain) {
  testing::TempHome home;
  const fs::path update_file = home.data_dir() / "update.json";
  // Not a first run, and no update.json: an upgrade from a build that did not write one.
  auto launch = [&](shell::App& app, AppState&) { app.manage(prepare_update_news(update_file, false)); };

  testing::run_real_manager(home, launch, [&](shell::App&, shell::Window& w, AppState&) {
    ASSERT_TRUE(
        page_until(w, kDialogTitle + " === " + Json("What's New in Tumbleden " + std::string(kVersion)).dump()));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog-body p").textContent;)"),
              "Tumbleden was updated to version " + std::string(kVersion) + ".");
    js(w, R"(document.querySelector(".dialog-actions .primary").click();)");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));
    ASSERT_TRUE(spin_until([&] {
      persist::wait_for_saver();
      Result<Book> book = parse_update_file(testing::read_file(update_file));
      return book && book->seen() == kVersion;
    }));
  });

  // The next launch reads what OK wrote.
  testing::run_real_manager(home, launch, [&](shell::App&, shell::Window& w, AppState&) {
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".statusbar") !== null)"));
    spin_until([] { return false; }, std::chrono::milliseconds(500));  // time for a dialog to come
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog") === null;)"), true);
  });
}

// Makes a folder read-only for this process as a read-only file system would: a read-only bind
// mount when the test runs as root (whom permission bits do not stop), else the permission bits.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    if (geteuid() != 0) {
      ok_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    ok_ = mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (geteuid() != 0) ::chmod(folder_.c_str(), 0755);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  bool ok_ = false;
};

// A read-only configuration folder: the change still applies, and the user is told once that it
// won't be kept, until a save works again.
TEST(ManagerBackend, ASettingsChangeThatCannotBeSavedIsToldOnce) {
  testing::TempHome home;
  auto prepare = [](shell::App& app, AppState& state) {
    report_failed_saves(app);  // as setup does
    *state.pending_tab.lock() = "settings";
  };
  testing::run_real_manager(home, prepare, [&](shell::App&, shell::Window& w, AppState& state) {
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1")?.textContent === "General")"));
    fs::create_directories(home.config_dir());
    auto read_only = std::make_unique<ReadOnlyFolder>(home.config_dir());
    if (!read_only->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
    auto toggle = [&](const char* label) {
      js(w, R"(const want = )" + Json(label).dump() + R"(;
               [...document.querySelectorAll(".settings-page label")].find((l) => l.textContent.trim() === want)
                   .querySelector("input").click();)");
    };
    auto told = [&] {
      persist::wait_for_saver();
      spin_until([] { return false; }, std::chrono::milliseconds(300));  // the main loop delivers it
      return js(w, "return " + kErrorToasts + ";");
    };

    toggle("Save power on battery");
    ASSERT_TRUE(spin_until([&] { return !state.settings.lock()->energy_saver; })) << "the change applies";
    Json errors = told();
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    const std::string text = errors[0].get<std::string>();
    EXPECT_TRUE(text.starts_with("Tumbleden couldn't save your settings: ")) << text;
    EXPECT_TRUE(text.ends_with("What you changed stays until Tumbleden quits, but won't be kept.")) << text;
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".settings-page label")]
                          .find((l) => l.textContent.trim() === "Save power on battery").querySelector("input").checked;)"),
              false)
        << "the switch shows the change";

    toggle("Update automatically");
    EXPECT_EQ(told().size(), 1u) << "one message per file until a save works again";

    // Saving works again, then fails again: the user hears of it again.
    read_only.reset();
    toggle("Update automatically");
    ASSERT_TRUE(spin_until([&] {
      Result<Settings> s = deserialize_settings(testing::read_file(state.paths.settings));
      return s && !s->energy_saver && s->auto_update;
    }));
    js(w, R"(document.querySelector(".toasts").replaceChildren();)");
    read_only = std::make_unique<ReadOnlyFolder>(home.config_dir());
    toggle("Save power on battery");
    EXPECT_EQ(told(), Json::array({text}));
    read_only.reset();
  });
  persist::set_outcome_hook({});
}

}  // namespace
}  // namespace tumbleden
