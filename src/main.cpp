#include <malloc.h>

#include "base/environment.hpp"
#include "app/run.hpp"
#include "updates/package_install.hpp"

int main(int argc, char** argv) {
  // Run as root by pkexec to install an update package: nothing else of the program starts.
  if (argc >= 2 && argv[1] == tumbleden::kHelperFlag) return tumbleden::update_helper_main(argc, argv);
  // Large blocks (a decoded sheet is 14 MB, dropped once its cells are scaled) always come from
  // their own mapping and go back to the system when freed. Left to itself the allocator raises
  // this bound after the first such free and keeps the next ones in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  tumbleden::correct_environment(tumbleden::process_environment(), tumbleden::sandbox_kind());
  return tumbleden::run(argc, argv);
}
