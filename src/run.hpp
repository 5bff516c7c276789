#pragma once
namespace tumbleden {
// Builds the window shell and runs the program until it quits; answers the exit status.
int run(int argc, char** argv);
}  // namespace tumbleden
