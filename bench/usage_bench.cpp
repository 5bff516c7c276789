// The usage client: what track_app_update costs a caller that does not wait, the heap a running
// client with a full queue holds, and how often its thread wakes while nothing is due.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "figures.hpp"
#include "support/fake_app.hpp"
#include "updates/usage.hpp"

int main(int argc, char** argv) {
  using namespace tumbleden;
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tumbleden-usage-bench";
  std::filesystem::create_directories(dir);
  usage::ClientConfig config;
  // Nothing listens here, and nothing is sent before 5 s.
  config.endpoint = "https://127.0.0.1:9/v1/e";
  config.product_key = "pk_0123456789";
  config.state_file = dir / "usage.json";

  const std::size_t before = mallinfo2().uordblks;
  auto client = std::make_shared<usage::UsageClient>();
  client->start(config);
  client->settle();
  testing::FakeApp app;
  app.manage(client);
  const bench::Figures t = bench::time_calls(
      usage::kMaxQueued, [&] { usage::track_app_update(app, "9.9.9", "download_started", std::nullopt); });
  std::printf("track_app_update (download_started): median %.2f us, p99 %.2f us\n", t.median, t.p99);
  std::printf("client with %zu queued: %.1f KB of heap\n", usage::kMaxQueued,
              static_cast<double>(mallinfo2().uordblks - before) / 1024.0);
  client->disable();

  usage::UsageClient idle;
  std::filesystem::remove(config.state_file);
  idle.start(config);
  idle.settle();
  // The in-use report is due in 5 s; once it failed three times (by 40 s) the thread has nothing to do.
  std::this_thread::sleep_for(std::chrono::seconds(45));
  const std::uint64_t woke = idle.wakeups();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  std::printf("wake-ups in %d s with nothing due: %llu\n", idle_seconds,
              static_cast<unsigned long long>(idle.wakeups() - woke));
  idle.disable();
  std::filesystem::remove_all(dir);
}
