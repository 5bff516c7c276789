/*
 * Shortcut texts go through parse_shortcut, which gives either modifiers with a key or an error
 * whose exact wording is checked. Every accepted shortcut is also written out in its canonical
 * form and parsed again, so the parser and to_string have to agree. The last test takes key names
 * in that canonical spelling and checks the X keysym name that keysym_name gives for each.
 */
#include <gtest/gtest.h>

#include "shell/hotkeys.hpp"

namespace tumbleden::shell {
namespace {

// One accepted text with the result it must give. The modifiers are bits combined into one number,
// so their order in the text is lost and the canonical text uses a fixed one.
struct Good {
  const char* text;
  std::uint8_t modifiers;
  const char* key;
  const char* canonical;
};

TEST(HotkeyParse, Accepted) {
  // Case and spaces around the parts are ignored. Aliases share a bit, so Meta and Cmd together
  // give just Super, and CmdOrCtrl means Control here. A key may also stand without a modifier, as
  // F12 does.
  const Good cases[] = {
      {"Control+Alt+Shift+P", Modifier::Control | Modifier::Alt | Modifier::Shift, "P", "Control+Alt+Shift+P"},
      {"Ctrl+Alt+Super+N", Modifier::Control | Modifier::Alt | Modifier::Super, "N", "Control+Alt+Super+N"},
      {"CmdOrCtrl+Shift+K", Modifier::Control | Modifier::Shift, "K", "Control+Shift+K"},
      {"Alt+F4", static_cast<std::uint8_t>(Modifier::Alt), "F4", "Alt+F4"},
      {"Shift+Space", static_cast<std::uint8_t>(Modifier::Shift), "Space", "Shift+Space"},
      {"shift+ALT+control+p", Modifier::Control | Modifier::Alt | Modifier::Shift, "P", "Control+Alt+Shift+P"},
      {"Meta+Cmd+x", static_cast<std::uint8_t>(Modifier::Super), "X", "Super+X"},
      {" Control + Esc ", static_cast<std::uint8_t>(Modifier::Control), "Escape", "Control+Escape"},
      {"Ctrl+pgdn", static_cast<std::uint8_t>(Modifier::Control), "PageDown", "Control+PageDown"},
      {"Super+-", static_cast<std::uint8_t>(Modifier::Super), "Minus", "Super+Minus"},
      {"F12", 0, "F12", "F12"},
      {"Alt+7", static_cast<std::uint8_t>(Modifier::Alt), "7", "Alt+7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_shortcut(c.text);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->modifiers, c.modifiers);
    EXPECT_EQ(s->key, c.key);
    EXPECT_EQ(s->to_string(), c.canonical);
    // The canonical text reads back as the same shortcut.
    auto again = parse_shortcut(s->to_string());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *s);
  }
}

TEST(HotkeyParse, Refused) {
  // The position of an unknown word decides its error: Hyper has a part after it and is called a
  // modifier, while Banana comes last and is called a key. An empty part is reported as such even
  // at the end, where the key is missing too.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the shortcut is empty"},
      {"  ", "the shortcut is empty"},
      {"Control++P", "the shortcut \"Control++P\" has an empty part"},
      {"Control+", "the shortcut \"Control+\" has an empty part"},
      {"+P", "the shortcut \"+P\" has an empty part"},
      {"Hyper+P", "unknown modifier \"Hyper\" in the shortcut \"Hyper+P\""},
      {"Control+Alt", "the shortcut \"Control+Alt\" has no key"},
      {"Shift", "the shortcut \"Shift\" has no key"},
      {"Control+P+Q", "the shortcut \"Control+P+Q\" has two keys: P and Q"},
      {"P+Control", "the shortcut \"P+Control\" has a modifier after its key"},
      {"Control+Banana", "unknown key \"Banana\" in the shortcut \"Control+Banana\""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto s = parse_shortcut(text);
    // A wrongly accepted text has no error to compare, so the test stops here.
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), error);
  }
}

TEST(HotkeyParse, KeysymNames) {
  // Letters become lower case and some names change completely, such as PageUp to Prior. An
  // unknown key gives an empty string instead of an error.
  const std::pair<const char*, const char*> cases[] = {
      {"P", "p"},           {"7", "7"},         {"F4", "F4"},     {"Space", "space"}, {"PageUp", "Prior"},
      {"Escape", "Escape"}, {"Minus", "minus"}, {"Num3", "KP_3"}, {"Banana", ""},
  };
  for (const auto& [key, keysym] : cases) EXPECT_EQ(keysym_name(key), keysym) << key;
}

}  // namespace
}  // namespace tumbleden::shell
