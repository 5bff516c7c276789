#include "run.hpp"

int main(int argc, char** argv) { return tumbleden::run(argc, argv); }
