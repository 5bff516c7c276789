#pragma once
// The pets drawn by the program, wired to the program: what each pet asks goes to the same calls
// the pet pages made, under the pet's own label.
#include <memory>

#include "pets/native.hpp"
#include "shell/app.hpp"

namespace tumbleden {

std::shared_ptr<pets::NativePets> make_native_pets(shell::App& app);

}  // namespace tumbleden
