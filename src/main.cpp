#include "base/environment.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  tumbleden::correct_environment(tumbleden::process_environment(), tumbleden::sandbox_kind());
  return tumbleden::run(argc, argv);
}
