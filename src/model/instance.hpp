#pragma once
// A pet that is out: the Instance record, its lane, and instances.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {

enum class Lane { Bottom, Top, Notch };

std::string_view lane_name(Lane lane);
std::optional<Lane> lane_from_name(std::string_view name);
// A lane as pages and files write it: "bottom", "top" or "notch".
Result<Lane> read_lane(const json::Json& value);
Result<Lane> read_arg(const json::Json& value, ArgTag<Lane>);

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
// The whole list as instances.json holds it.
json::Json instances_json(const std::vector<Instance>& list);
void write_instances_file(const std::filesystem::path& path, const std::vector<Instance>& list);

}  // namespace tumbleden
