// "Restart to Update" of a 150 MB AppImage: from install_update_now to the restart call (the exec
// follows it at once), with the state flush, the re-read, the digest and the replacement beside the
// file, synced. Prints the median and worst of a few runs, in milliseconds.
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/encoding.hpp"
#include "base/persist.hpp"
#include "figures.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"
#include "updates/package_install.hpp"

using namespace tumbleden;

int main() {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  auto updates = std::make_shared<Updates>();
  app.manage(updates);
  app.manage(std::make_shared<UpdateInstallerChoice>(UpdateInstallerChoice{make_package_installer(PackageType::AppImage)}));

  const auto image = home.root() / "Tumbleden.AppImage";
  const auto staged = home.root() / "Tumbleden-9.9.9.update";
  std::string bytes(std::size_t{150} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
  bytes.replace(0, 11, std::string("\x7f" "ELF1234AI\x02", 11));
  const std::string sha = sha256_hex(bytes);
  ::setenv("APPIMAGE", image.c_str(), 1);

  std::vector<double> ms;
  for (int run = 0; run < 5; ++run) {
    testing::write_file(image, bytes);
    testing::write_file(staged, bytes);
    *updates->staged.lock() = StagedUpdate{"9.9.9", staged, sha};
    app.restarted = false;
    const auto start = bench::Clock::now();
    std::optional<std::string> failed = install_update_now(app);
    const double took = bench::micros(bench::Clock::now() - start) / 1000;
    if (failed || !app.restarted) {
      std::fprintf(stderr, "install failed: %s\n", failed ? failed->c_str() : "no restart");
      return 1;
    }
    ms.push_back(took);
  }
  persist::wait_for_saver();
  std::sort(ms.begin(), ms.end());
  std::printf("update_install, 150 MB AppImage, to the restart: median %.0f ms, worst %.0f ms (bound 2000 ms)\n",
              ms[ms.size() / 2], ms.back());
  return 0;
}
