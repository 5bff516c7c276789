// pet.json as the edit commands rewrite it: never a crash; a tree that reads is written with every
// key it had and every number's text, and the written text reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/edit.hpp"

using namespace tumbleden;
using namespace tumbleden::library;
using json::Json;

namespace {

// Keys and numbers in a tree; written text must hold as many of each.
void count(const Json& v, std::size_t& keys, std::size_t& numbers) {
  if (v.is_binary()) ++numbers;
  if (v.is_number()) __builtin_trap();  // every number stays text
  if (v.is_object()) keys += v.size();
  if (v.is_structured())
    for (const Json& child : v) count(child, keys, numbers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LibResult<Json> tree = parse_pet_json_tree(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) {
    if (tree.error().text.empty()) __builtin_trap();
    return 0;
  }
  if (tree->is_object()) (*tree)["displayName"] = "Renamed";
  LibResult<std::string> text = write_pet_json_tree(*tree);
  if (!text) {
    if (tree->is_object() && text.error().text.find("64 KB") == std::string::npos) __builtin_trap();
    return 0;
  }
  LibResult<Json> back = parse_pet_json_tree(*text);
  if (!back || (*back)["displayName"] != "Renamed") __builtin_trap();
  std::size_t keys_a = 0, numbers_a = 0, keys_b = 0, numbers_b = 0;
  count(*tree, keys_a, numbers_a);
  count(*back, keys_b, numbers_b);
  if (keys_a != keys_b || numbers_a != numbers_b) __builtin_trap();
  LibResult<std::string> again = write_pet_json_tree(*back);
  if (!again || *again != *text) __builtin_trap();
  return 0;
}
