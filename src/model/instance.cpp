/*
 * Converts pets on the desktop between Instance records and the JSON of instances.json. Reading
 * goes from the array to its elements to their members, and each step hands its error text to the
 * caller. The same element reader serves two policies: parse_instances_file drops bad elements and
 * keeps the rest, while is_valid_instances_json rejects the list for one bad element. Writing
 * builds the whole array and passes that strict check along to the persist code.
 */
#include "model/instance.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/persist.hpp"

namespace tumbleden {
using json::Json;

Result<Lane> read_arg(const Json& value, ArgTag<Lane>) { return read_lane(value); }

// Bottom leaves the switch and shares the final return, so the function also has an answer for a
// value outside the enum.
std::string_view lane_name(Lane lane) {
  switch (lane) {
    case Lane::Top:
      return "top";
    case Lane::Notch:
      return "notch";
    case Lane::Bottom:
      break;
  }
  return "bottom";
}

// Matches exactly and case-sensitively, so "Top" gives none. A new lane has to be added both here
// and in lane_name, or a saved lane would not read back.
std::optional<Lane> lane_from_name(std::string_view name) {
  if (name == "bottom") return Lane::Bottom;
  if (name == "top") return Lane::Top;
  if (name == "notch") return Lane::Notch;
  return std::nullopt;
}

Result<Lane> read_lane(const Json& v) {
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected enum Lane", json::describe(v)));
  std::optional<Lane> lane = lane_from_name(v.get_ref<const std::string&>());
  if (!lane)
    return make_error(
        fmt::format("unknown variant `{}`, expected one of `bottom`, `top`, `notch`", v.get<std::string>()));
  return *lane;
}

// Two absent positions count as equal, but an absent one differs from 0. A new field of Instance
// must be added here too, or a change to it alone goes unnoticed.
bool same_instance(const Instance& a, const Instance& b) {
  // Plain == on doubles: a NaN never equals, so a list holding one is always saved again.
  return a.id == b.id && a.pet_key == b.pet_key && a.scale == b.scale && a.x == b.x && a.y == b.y && a.stay == b.stay &&
         a.lane == b.lane;
}

Json write_instance_json(const Instance& i) {
  Json j = Json::object();
  j["id"] = i.id;
  j["petKey"] = i.pet_key;
  j["scale"] = i.scale;
  // An absent position is written as null and not left out; optional_number reads both forms as
  // none.
  j["x"] = i.x ? Json(*i.x) : Json(nullptr);
  j["y"] = i.y ? Json(*i.y) : Json(nullptr);
  j["stay"] = i.stay;
  j["lane"] = std::string(lane_name(i.lane));
  return j;
}

namespace {

// A required member read by `read`, or "missing field `key`".
template <class T>
Result<T> member(const Json& obj, const char* key, Result<T> (*read)(const Json&)) {
  // A member that is present but null still goes to `read`; only a missing key gets this message.
  auto it = obj.find(key);
  if (it == obj.end()) return make_error(fmt::format("missing field `{}`", key));
  return read(*it);
}

// An optional number: absent or null is none.
Result<std::optional<double>> optional_number(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<double>();
  Result<double> d = json::read_f64(*it);
  if (!d) return make_error(d.error());
  return std::optional<double>(*d);
}

}  // namespace

// Stops at the first member that does not read, so the error names one problem even when there are
// several. Members it does not know are ignored.
Result<Instance> read_instance_json(const Json& v) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected struct Instance", json::describe(v)));
  Instance i;
  auto id = member(v, "id", json::read_text);
  if (!id) return make_error(id.error());
  i.id = std::move(id).value();
  auto key = member(v, "petKey", json::read_text);
  if (!key) return make_error(key.error());
  i.pet_key = std::move(key).value();
  auto scale = member(v, "scale", json::read_f64);
  if (!scale) return make_error(scale.error());
  i.scale = *scale;
  auto x = optional_number(v, "x");
  if (!x) return make_error(x.error());
  i.x = *x;
  auto y = optional_number(v, "y");
  if (!y) return make_error(y.error());
  i.y = *y;
  auto stay = member(v, "stay", json::read_bool);
  if (!stay) return make_error(stay.error());
  i.stay = *stay;
  // The lane may be missing, and the record then keeps Lane::Bottom. If it is there it must be
  // valid: null or an unknown name fails the whole element.
  if (auto lane = v.find("lane"); lane != v.end()) {
    Result<Lane> l = read_lane(*lane);
    if (!l) return make_error(l.error());
    i.lane = *l;
  }
  return i;
}

namespace {

Result<Json> read_array(std::string_view bytes, const json::ParseOptions& options) {
  Result<Json> doc = json::parse_strict(bytes, options);
  if (!doc) return doc;
  if (!doc->is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(*doc)));
  return doc;
}

}  // namespace

// Fails only when the document does not parse or is not an array. Ids are not compared between
// elements, so two with the same id are both kept.
Result<std::vector<Instance>> parse_instances_file(std::string_view bytes) {
  std::vector<json::DuplicateInElement> duplicates;
  Result<Json> doc = read_array(bytes, {json::kMaxDepth, &duplicates});
  if (!doc) return make_error(doc.error());
  std::vector<Instance> out;
  // Walks the duplicates list in step with the elements, which relies on that list being ordered
  // by index. With duplicates at 1, 1 and 3, element 1 is skipped with one warning naming its
  // first key, the cursor moves past both, and element 3 is next.
  std::size_t next_dup = 0;
  for (std::size_t index = 0; index < doc->size(); ++index) {
    if (next_dup < duplicates.size() && duplicates[next_dup].index == index) {
      log::warn(persist::kTarget, "skipping a pet on the desktop: duplicate field `{}`",
                       duplicates[next_dup].key);
      while (next_dup < duplicates.size() && duplicates[next_dup].index == index) ++next_dup;
      continue;
    }
    Result<Instance> i = read_instance_json((*doc)[index]);
    if (!i) {
      log::warn(persist::kTarget, "skipping a pet on the desktop: {}", i.error());
      continue;
    }
    out.push_back(std::move(i).value());
  }
  return out;
}

bool is_valid_instances_json(std::string_view bytes) {
  Result<Json> doc = read_array(bytes, {});
  if (!doc) return false;
  // An empty array passes, so a desktop without pets is a valid state.
  return std::all_of(doc->begin(), doc->end(), [](const Json& e) { return read_instance_json(e).ok(); });
}

Json instances_json(const std::vector<Instance>& list) {
  Json arr = Json::array();
  for (const Instance& i : list) arr.push_back(write_instance_json(i));
  return arr;
}

void write_instances_file(const std::filesystem::path& path, const std::vector<Instance>& list) {
  persist::save_state_file(path, instances_json(list), is_valid_instances_json);
}

}  // namespace tumbleden
