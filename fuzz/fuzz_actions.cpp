// The action readers of the notch, flyout and card pages: never a crash, and what they accept is what
// the message says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/card.hpp"
#include "commands/flyout.hpp"
#include "commands/notch.hpp"

using namespace tumbleden;
using json::Json;

namespace {

// An accepted action's enum value indexes these tables, so their order must follow the
// enumerators: value 2 here has to come from a message whose type is "hold".
constexpr std::string_view kNotch[] = {"open", "close", "hold", "openApp", "reopen"};
constexpr std::string_view kFlyout[] = {"close", "blur", "openToday", "taskbarSettings", "closeTip"};
constexpr std::string_view kCard[] = {"feed", "play", "sleep", "wake", "wave", "jump", "stay", "home", "open"};
constexpr std::string_view kFoods[] = {"snack", "meal", "treat"};

void check_notch(const Json& v) {
  Result<commands::NotchAction> a = commands::read_notch_action(v);
  if (!a) {
    // Refusing a message is a valid outcome, but only with an error text; an empty one traps like
    // a wrong action.
    if (a.error().empty()) __builtin_trap();
    return;
  }
  if (v["type"] != kNotch[static_cast<int>(a->type)]) __builtin_trap();
  if (a->type == commands::NotchAction::Type::Hold && v["on"] != a->on) __builtin_trap();
  if (a->type == commands::NotchAction::Type::OpenApp) {
    // A missing tab and a null one count alike: both must leave a->tab empty, and any other value
    // must come back unchanged.
    const bool given = v.contains("tab") && !v["tab"].is_null();
    if (given != a->tab.has_value() || (given && v["tab"] != *a->tab)) __builtin_trap();
  }
}

void check_flyout(const Json& v) {
  Result<commands::FlyoutAction> a = commands::read_flyout_action(v);
  if (!a) {
    if (a.error().empty()) __builtin_trap();
    return;
  }
  // This action is a bare enum, so the type is all there is to compare.
  if (v["type"] != kFlyout[static_cast<int>(*a)]) __builtin_trap();
}

void check_card(const Json& v) {
  Result<commands::CardAction> a = commands::read_card_action(v);
  if (!a) {
    if (a.error().empty()) __builtin_trap();
    return;
  }
  if (v["type"] != kCard[static_cast<int>(a->type)]) __builtin_trap();
  // Food is compared for "feed" alone.
  if (a->type == commands::CardAction::Type::Feed && v["food"] != kFoods[static_cast<int>(a->food)]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<Json> v = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  // Every reader gets the same value, since names overlap: "close" belongs to notch and flyout,
  // "open" to notch and card.
  check_notch(*v);
  check_flyout(*v);
  check_card(*v);
  return 0;
}
