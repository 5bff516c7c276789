#pragma once
// The pets that are out: the Instance record, instances.json, and the one step that saves and
// announces every change to them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {

namespace shell {
class App;
}
struct AppState;

enum class Lane { Bottom, Top, Notch };

std::string_view lane_name(Lane lane);
std::optional<Lane> lane_from_name(std::string_view name);
// A lane as pages and files write it: "bottom", "top" or "notch".
Result<Lane> read_lane(const json::Json& value);

struct Instance {
  std::string id;  // 8 lower-case hex digits; the window label is "pet-" + id
  std::string pet_key;
  double scale = 1.0;
  std::optional<double> x;
  std::optional<double> y;
  bool stay = false;
  Lane lane = Lane::Bottom;
};

// Every field equal, numbers compared exactly (a NaN equals nothing).
bool same_instance(const Instance& a, const Instance& b);

json::Json write_instance_json(const Instance& instance);
// Reads one element of instances.json; the error names what was wrong.
Result<Instance> read_instance_json(const json::Json& value);

// Lenient per element: elements that do not read are skipped with a warning.
Result<std::vector<Instance>> parse_instances_file(std::string_view bytes);
// Strict: every element must read.
bool is_valid_instances_json(std::string_view bytes);
void write_instances_file(const std::filesystem::path& path, const std::vector<Instance>& list);

// The instance of every pet window that is out, sorted by id.
std::vector<Instance> snapshot_instances(AppState& state);

// Saves instances.json and sends "instances-changed" to the manager when the pets out changed.
void emit_instances_changed(shell::App& app);

}  // namespace tumbleden
