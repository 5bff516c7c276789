#pragma once
// A pet's start and the program's messages written as the pet page received them (JSON), read into
// the engine's controller calls, for replaying the page's scripted lives.
#include "pets/engine/messages.hpp"
#include "support/pet_script.hpp"

namespace pet_script {

inline engine::PetStart pet_start(const Json& v) { return engine::read_pet_start(v); }

// Hands one message to the controller as the program's call.
inline void message(engine::Controller& c, const Json& m, double now) { engine::apply_message(c, m, now); }

}  // namespace pet_script
