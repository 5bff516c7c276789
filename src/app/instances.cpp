#include "app/instances.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden {
using json::Json;

std::vector<Instance> snapshot_instances(AppState& state) {
  std::vector<Instance> out;
  auto windows = state.pet_windows.lock();
  out.reserve(windows->size());
  for (const auto& [label, w] : *windows) out.push_back(w.instance);
  std::stable_sort(out.begin(), out.end(), [](const Instance& a, const Instance& b) { return a.id < b.id; });
  return out;
}

namespace {

// What emit_instances_changed last handed on. One lock covers snapshot, compare and queue, so two
// callers hand their lists to the saver in the order they took them.
// Lock order: this lock, then the pets-out map.
struct LastInstances {
  std::recursive_mutex mu;  // a save made on this thread (saver gone) reports back under it
  std::optional<std::vector<Instance>> list;
  std::uint64_t generation = 0;
};

LastInstances& last_instances() {
  static LastInstances* l = new LastInstances();
  return *l;
}

bool same_list(const std::vector<Instance>& a, const std::vector<Instance>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_instance);
}

}  // namespace

void emit_instances_changed(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state || is_quitting()) return;
  LastInstances& last = last_instances();
  {
    std::lock_guard lock(last.mu);
    std::vector<Instance> snap = snapshot_instances(*state);
    if (last.list && same_list(*last.list, snap)) return;
    last.list = snap;
    std::uint64_t gen = ++last.generation;
    // A list that did not reach the disk is forgotten, so the next call writes it again.
    persist::save_state_file(state->paths.instances, instances_json(snap), is_valid_instances_json,
                             [gen](bool written) {
                               if (written) return;
                               LastInstances& l = last_instances();
                               std::lock_guard relock(l.mu);
                               if (l.generation == gen) l.list.reset();
                             });
    // Sent under the same lock so the manager's last event is the newest list; the shell only queues it.
    emit_json(app, "manager", "instances-changed", instances_json(snap));
  }
}

}  // namespace tumbleden
