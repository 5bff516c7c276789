// Menu action ids (any text can reach the dispatcher through a page's or a host's menu) and the
// manager's menu looks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/menu_action.hpp"
#include "desktop/menu_looks.hpp"

using namespace tumbleden;
using Form = desktop::MenuActionId::Form;

namespace {

// An empty part passes whatever its pointer, since a default string_view points nowhere. Any other
// part must lie within the bytes of whole, so a view into a copy fails.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_id(std::string_view id) {
  const desktop::MenuActionId a = desktop::parse_menu_action(id);
  if (!inside(a.first, id) || !inside(a.second, id)) __builtin_trap();
  switch (a.form) {
    case Form::Pet:
      // Split at the first ":" after the prefix: the instance id never holds one.
      if (!id.starts_with("pet:") || a.first.find(':') != std::string_view::npos) __builtin_trap();
      // The two parts and one colon must rebuild everything after the four characters of "pet:".
      // For "pet:a:b:c" that means "a" and "b:c".
      if (std::string(a.first) + ":" + std::string(a.second) != id.substr(4)) __builtin_trap();
      break;
    case Form::Habit: {
      std::string_view digits = a.first.starts_with('+') ? a.first.substr(1) : a.first;
      // Leading zeros may make the number shorter than its digits but never longer: "+007" has
      // three digits and gives 7.
      if (digits.empty() || std::to_string(a.number).size() > digits.size()) __builtin_trap();
      break;
    }
    // An id with one of these four prefixes must not end up without a form. "pet:" is not among
    // them, so a pet id may still be refused.
    case Form::None:
      if (id.starts_with("summon:") || id.starts_with("buddy:") || id.starts_with("dnd:") || id.starts_with("app:"))
        __builtin_trap();
      break;
    default:
      break;
  }
  if (auto n = desktop::parse_action_number(id)) {
    std::string_view digits = id.starts_with('+') ? id.substr(1) : id;
    // Strips leading zeros but keeps the last digit, so "+007" becomes "7" and "000" becomes "0".
    std::string_view trimmed = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (std::to_string(*n) != trimmed) __builtin_trap();
  }
}

void check_looks(std::string_view bytes) {
  Result<json::Json> doc = json::parse_strict(bytes);
  if (!doc) return;
  Result<std::vector<desktop::MenuLook>> looks = read_arg(*doc, ArgTag<std::vector<desktop::MenuLook>>{});
  // A reader that dropped a bad element instead of refusing the whole list would trap here.
  if (looks && (!doc->is_array() || looks->size() != doc->size())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_id(bytes);
  check_looks(bytes);
  return 0;
}
