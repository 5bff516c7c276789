#pragma once
// The pets that are out: the one step that saves and announces every change to them.
#include <vector>

#include "model/instance.hpp"

namespace tumbleden {

namespace shell {
class App;
}
struct AppState;

// The instance of every pet window that is out, sorted by id.
std::vector<Instance> snapshot_instances(AppState& state);

// Saves instances.json and sends "instances-changed" to the manager when the pets out changed.
void emit_instances_changed(shell::App& app);

}  // namespace tumbleden
