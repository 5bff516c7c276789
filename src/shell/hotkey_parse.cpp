// The shortcut-string parser: pure, so it is tested without a display.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "shell/hotkeys.hpp"

namespace tumbleden::shell {
namespace {

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

// On Linux "Cmd"/"Command"/"Meta" mean the Super key and "CmdOrCtrl" means Control.
constexpr std::array<ModifierName, 11> kModifiers{{
    {"shift", Modifier::Shift},
    {"control", Modifier::Control},
    {"ctrl", Modifier::Control},
    {"cmdorctrl", Modifier::Control},
    {"commandorcontrol", Modifier::Control},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"super", Modifier::Super},
    {"meta", Modifier::Super},
    {"cmd", Modifier::Super},
    {"command", Modifier::Super},
}};

// A match on the name or either alias yields `name`, so "Esc" and "escape" both become "Escape".
// An empty alias means there is none.
struct KeyName {
  std::string_view name;    // canonical
  std::string_view keysym;  // X keysym / GDK key name
  std::string_view alias1 = {};
  std::string_view alias2 = {};
};

// Searched after single letters, digits, F keys and numpad names. A literal '+' cannot be an alias
// because it separates the parts, so that key is written "Plus".
constexpr KeyName kNamedKeys[] = {
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Enter", "Return", "Return"},
    {"Escape", "Escape", "Esc"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete", "Del"},
    {"Insert", "Insert", "Ins"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Prior", "PgUp"},
    {"PageDown", "Next", "PgDn"},
    {"Up", "Up", "ArrowUp"},
    {"Down", "Down", "ArrowDown"},
    {"Left", "Left", "ArrowLeft"},
    {"Right", "Right", "ArrowRight"},
    {"PrintScreen", "Print", "Print"},
    {"Pause", "Pause"},
    {"Plus", "plus"},
    {"Minus", "minus", "-"},
    {"Equal", "equal", "="},
    {"Comma", "comma", ","},
    {"Period", "period", "."},
    {"Slash", "slash", "/"},
    {"Backslash", "backslash", "\\"},
    {"Semicolon", "semicolon", ";"},
    {"Quote", "apostrophe", "'"},
    {"Backquote", "grave", "`"},
    {"BracketLeft", "bracketleft", "["},
    {"BracketRight", "bracketright", "]"},
    {"VolumeUp", "XF86AudioRaiseVolume"},
    {"VolumeDown", "XF86AudioLowerVolume"},
    {"VolumeMute", "XF86AudioMute"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaNextTrack", "XF86AudioNext"},
    {"MediaPreviousTrack", "XF86AudioPrev"},
};

// Indexed by digit value, as the letter table is by distance from 'a', so the order matters.
constexpr std::string_view kDigitKeysyms[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::string_view kLetterKeysyms[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                               "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
constexpr std::string_view kFunctionKeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                              "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                              "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
constexpr std::string_view kNumpadNames[] = {"Num0", "Num1", "Num2", "Num3", "Num4",
                                             "Num5", "Num6", "Num7", "Num8", "Num9"};
// Parallel to `kNumpadNames`: the index found there picks the keysym here, so both must keep the
// same length and order.
constexpr std::string_view kNumpadKeysyms[] = {"KP_0", "KP_1", "KP_2", "KP_3", "KP_4",
                                               "KP_5", "KP_6", "KP_7", "KP_8", "KP_9"};

// The size test comes first because `std::equal` reads as many characters from `b` as `a` has. The
// casts keep bytes above 127 from reaching `std::tolower` as negative values, which is undefined.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<Modifier> modifier_of(std::string_view part) {
  for (const auto& m : kModifiers)
    if (equal_ignoring_case(part, m.name)) return m.modifier;
  return std::nullopt;
}

struct KnownKey {
  std::string name;
  std::string_view keysym;
};

// Turns one trimmed part into its canonical name and keysym. Single letters and digits are looked
// up by index: "p" gives i = 15, name "P" and keysym "p". Other single characters, such as ",",
// fall through to the named keys.
std::optional<KnownKey> key_of(std::string_view part) {
  if (part.size() == 1) {
    auto c = static_cast<unsigned char>(part[0]);
    if (std::isalpha(c)) {
      int i = std::tolower(c) - 'a';
      return KnownKey{std::string(1, static_cast<char>(std::toupper(c))), kLetterKeysyms[i]};
    }
    if (std::isdigit(c)) return KnownKey{std::string(part), kDigitKeysyms[c - '0']};
  }
  for (std::string_view f : kFunctionKeys)
    if (equal_ignoring_case(part, f)) return KnownKey{std::string(f), f};
  for (std::size_t i = 0; i < std::size(kNumpadNames); ++i)
    if (equal_ignoring_case(part, kNumpadNames[i])) return KnownKey{std::string(kNumpadNames[i]), kNumpadKeysyms[i]};
  for (const auto& k : kNamedKeys) {
    // Without the emptiness tests an empty `part`, which `keysym_name` may pass in, would equal
    // the unset alias of "Space" and be taken for that key.
    if (equal_ignoring_case(part, k.name) || (!k.alias1.empty() && equal_ignoring_case(part, k.alias1)) ||
        (!k.alias2.empty() && equal_ignoring_case(part, k.alias2)))
      return KnownKey{std::string(k.name), k.keysym};
  }
  return std::nullopt;
}

}  // namespace

std::string Shortcut::to_string() const {
  std::string out;
  // The order here, not the bit values, fixes the text: modifiers 5 (Shift 1 + Alt 4) with key
  // "F4" give "Alt+Shift+F4", whichever modifier was typed first.
  for (auto [m, name] : {std::pair{Modifier::Control, "Control"}, std::pair{Modifier::Alt, "Alt"},
                         std::pair{Modifier::Shift, "Shift"}, std::pair{Modifier::Super, "Super"}}) {
    if (has(m)) {
      out += name;
      out += '+';
    }
  }
  return out + key;
}

// Splits at '+' and tries each part as a modifier, then as a key, stopping at the first error.
// "CmdOrCtrl+Shift+K" takes the modifiers from 0 to 2 to 3, then sets the key "K".
Result<Shortcut> parse_shortcut(std::string_view accelerator) {
  if (trim(accelerator).empty()) return Error{"the shortcut is empty"};
  Shortcut out;
  std::optional<std::string> key;
  std::string_view rest = accelerator;
  while (true) {
    auto plus = rest.find('+');
    // With no '+' left, `plus` is npos and `substr` takes the whole rest. A trailing or doubled
    // '+' leaves an empty part, which is refused next.
    std::string_view part = trim(rest.substr(0, plus));
    if (part.empty()) return Error{fmt::format("the shortcut \"{}\" has an empty part", accelerator)};
    if (auto m = modifier_of(part)) {
      if (key) return Error{fmt::format("the shortcut \"{}\" has a modifier after its key", accelerator)};
      // Repeating a modifier, as in "Ctrl+Control+P", sets the same bit again and is not an error.
      out.modifiers = out.modifiers | *m;
    } else if (auto k = key_of(part)) {
      if (key) return Error{fmt::format("the shortcut \"{}\" has two keys: {} and {}", accelerator, *key, k->name)};
      key = k->name;
    } else if (plus == std::string_view::npos) {
      // Only the wording depends on the position: an unknown last part is reported as a key, an
      // earlier one as a modifier.
      return Error{fmt::format("unknown key \"{}\" in the shortcut \"{}\"", part, accelerator)};
    } else {
      return Error{fmt::format("unknown modifier \"{}\" in the shortcut \"{}\"", part, accelerator)};
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!key) return Error{fmt::format("the shortcut \"{}\" has no key", accelerator)};
  out.key = std::move(*key);
  return out;
}

// Goes through `key_of`, so aliases and other letter cases work too. The view points into the
// static tables and stays valid after `key` is gone.
std::string_view keysym_name(std::string_view key) {
  auto k = key_of(key);
  return k ? k->keysym : std::string_view{};
}

}  // namespace tumbleden::shell
