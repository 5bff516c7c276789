// instances.json as read at launch: the lenient reader, the strict check the saver uses, and
// write-then-read of every pet that was read.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/instances.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every skipped element logs a warning; keep the fuzzer's output readable.
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  bool valid = is_valid_instances_json(bytes);
  Result<std::vector<Instance>> list = parse_instances_file(bytes);

  if (valid) {
    // Strictly valid: nothing may be skipped.
    Result<json::Json> doc = json::parse_strict(bytes);
    if (!doc || !doc->is_array() || !list || list->size() != doc->size()) __builtin_trap();
  }
  if (!list) return 0;

  json::Json arr = json::Json::array();
  for (const Instance& i : *list) {
    json::Json j = write_instance_json(i);
    Result<Instance> back = read_instance_json(j);
    if (!back || !same_instance(*back, i)) __builtin_trap();
    arr.push_back(std::move(j));
  }

  // The list as the saver would write it must pass the saver's own check and read back unchanged.
  Result<std::string> text = json::to_pretty(arr);
  if (!text || !is_valid_instances_json(*text)) __builtin_trap();
  Result<std::vector<Instance>> again = parse_instances_file(*text);
  if (!again || again->size() != list->size()) __builtin_trap();
  for (std::size_t k = 0; k < list->size(); ++k)
    if (!same_instance((*again)[k], (*list)[k])) __builtin_trap();
  return 0;
}
