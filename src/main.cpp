// The program's entry. The window shell and the live application come with their own modules; for
// now the entry sets up the log where the running program keeps it.
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "version.hpp"

int main() {
  namespace log = tumbleden::shell::log;
  log::Config config;
  if (auto data = tumbleden::shell::data_base_dir()) config.file = *data / tumbleden::kIdentifier / "logs" / "Tumbleden.log";
  log::configure(config);
  log::info("tumbleden_lib", "{} {}", tumbleden::kProductName, tumbleden::kVersion);
  return 0;
}
