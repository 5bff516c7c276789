// Command round trips from a page in a real web view: answered at once by the handler, and answered
// from the blocking pool, which adds the hop to a worker and back to the main thread.
#include <glib.h>

#include <cstdio>
#include <string>

#include "bench_shell.hpp"

using namespace tumbleden::shell;

namespace {

// Each phase runs `inFlight` loops of await-call until its time is up; the program times it between
// "begin" and "end", so the page's timer resolution does not matter.
const char* kScript = R"JS(
const phase = async (name, cmd, inFlight, ms) => {
  await call("begin", { name });
  let n = 0;
  const end = performance.now() + ms;
  const loop = async () => { while (performance.now() < end) { await call(cmd); n++; } };
  await Promise.all(Array.from({ length: inFlight }, loop));
  await call("end", { name, n, inFlight });
};
(async () => {
  for (const cmd of ["ping", "ping_pool"]) {
    await phase("", cmd, 1, 1000);
    await phase("", cmd, 8, 1000);
  }
  await phase("sequential, answered by the handler", "ping", 1, 4000);
  await phase("8 in flight, answered by the handler", "ping", 8, 4000);
  await phase("sequential, answered from the blocking pool", "ping_pool", 1, 4000);
  await phase("8 in flight, answered from the blocking pool", "ping_pool", 8, 4000);
  await call("done");
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  bench::TempHome home;
  ShellOptions o = bench::options_for({
      {"/index.html", {bench::page_html("/ipc.js"), "text/html"}},
      {"/ipc.js", {std::string(bench::kBridgeJs) + kScript, "text/javascript"}},
  });
  App* app = nullptr;
  std::int64_t started = 0;
  o.commands = [&](Invoke& c) {
    if (c.command == "ping") {
      c.reply.ok(nullptr);
    } else if (c.command == "ping_pool") {
      app->spawn_blocking([reply = c.reply] { reply.ok(nullptr); });
    } else if (c.command == "begin") {
      c.reply.ok(nullptr);
      started = bench::now_ns();
    } else if (c.command == "end") {
      double secs = static_cast<double>(bench::now_ns() - started) / 1e9;
      std::string name = c.args.value("name", "");
      double n = c.args.value("n", 0.0), in_flight = c.args.value("inFlight", 1.0);
      if (!name.empty() && n > 0) {
        std::printf("%-45s %7.0f calls in %.2f s = %6.0f calls/s, %6.1f us per call", (name + ":").c_str(), n, secs,
                    n / secs, secs * 1e6 / n);
        // With a fixed number always in flight, each call waits that many times the spacing.
        if (in_flight > 1) std::printf(" (mean latency %.1f us)", in_flight * secs * 1e6 / n);
        std::printf("\n");
        std::fflush(stdout);
      }
      c.reply.ok(nullptr);
    } else if (c.command == "done") {
      c.reply.ok(nullptr);
      app->exit(0);
    } else {
      return false;
    }
    return true;
  };
  o.setup = [&](App& a) -> tumbleden::Result<void> {
    app = &a;
    auto w = a.create_window(
        WindowOptions{.label = "bench", .url = "index.html", .title = "ipc bench", .width = 400, .height = 300});
    if (!w) return tumbleden::make_error(w.error());
    bench::exit_after_seconds(a, 120);
    return {};
  };
  int code = run_shell(std::move(o), argc, argv);
  if (code != 0) std::fprintf(stderr, "the page did not finish (exit code %d)\n", code);
  return code;
}
