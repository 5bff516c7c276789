#include "shell/log.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
  tumbleden::shell::log::info("tumbleden_lib", "{} {}", tumbleden::kProductName, tumbleden::kVersion);
  return 0;
}
