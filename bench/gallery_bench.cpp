// The pet website's requests on loopback: a listing of 36 pets end to end and its reading alone, the
// connection a second listing uses, and a 48 MiB package's memory and CPU.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include <fmt/format.h>

#include "figures.hpp"
#include "support/tls_server.hpp"
#include "trash/gallery.hpp"

using namespace tumbleden;
using json::Json;

namespace {

// Only the calling thread's CPU time counts, so waiting on the socket and work done by other
// threads stay out. A single reading means little; callers subtract two.
double thread_cpu_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process and never falls, so
// a difference shows only growth beyond the earlier peak.
long peak_rss_kib() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  testing::TestServer server(gallery_site());
  Json pets = Json::array();
  for (int i = 0; i < 36; ++i)
    pets.push_back(Json{{"id", fmt::format("pet-{}", i)},
                        {"displayName", fmt::format("Pet number {}", i)},
                        {"description", std::string(200, 'd')},
                        {"ownerName", "Someone"},
                        {"tags", {"cute", "animal"}},
                        {"posterUrl", fmt::format("/media/{}.png", i)},
                        {"previewUrl", fmt::format("/media/{}-walk.png", i)},
                        {"ownerShadowbanned", false}});
  const std::string reply = Json{{"pets", pets}, {"page", 1}, {"total", 360}, {"totalPages", 10}}.dump();
  testing::Route listing;
  listing.body = reply;
  server.route("/api/pets", listing);
  // All requests below share this client, which is what allows a later listing to reuse the first
  // one's connection.
  auto agent = make_http_client(server.client_config());

  auto first_start = bench::Clock::now();
  // This runs once, outside time_calls, because only the first request has to open a connection.
  if (!browse_gallery(*agent, {})) return 1;
  const double first = bench::micros(bench::Clock::now() - first_start);
  // Taken before the 50 repeats, so an equal count after 51 listings shows that no new connection
  // was opened.
  const int after_first = server.connections();
  bench::Figures again = bench::time_calls(50, [&] { (void)browse_gallery(*agent, {}); });
  std::printf("gallery_browse of 36 pets, first (new TLS connection): %.0f us\n", first);
  std::printf("gallery_browse of 36 pets, later (connection reused): median %.0f us, p99 %.0f us\n", again.median,
              again.p99);
  std::printf("connections: %d after the first listing, %d after 51\n", after_first, server.connections());
  // The same reply text is read straight from memory, so the gap to the figures above is the cost
  // of the request itself.
  bench::Figures reading = bench::time_calls(200, [&] { (void)read_gallery_reply(reply); });
  std::printf("reading and filtering a 36-pet reply (%zu bytes): median %.1f us, p99 %.1f us\n", reply.size(),
              reading.median, reading.p99);

  testing::Route package;
  package.filler = kDownloadLimit;
  server.route("/api/pets/big/download", package);
  const long rss_before = peak_rss_kib();
  const double cpu_before = thread_cpu_seconds();
  // The limit passed here equals the body's size, so this is the largest package that still fits.
  HttpResult got = agent->get({gallery_base() + "/api/pets/big/download", std::chrono::seconds(120), kDownloadLimit});
  const double cpu = thread_cpu_seconds() - cpu_before;
  // A short body would make the memory and CPU figures look too good, so the size must match
  // exactly.
  if (!got || got->body.size() != kDownloadLimit) return 1;
  std::printf("48 MiB download: peak memory +%.1f MB, CPU of the requesting thread %.2f s\n",
              static_cast<double>(peak_rss_kib() - rss_before) / 1024.0, cpu);
  return 0;
}
