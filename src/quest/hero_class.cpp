/*
 * Derives a hero class from a pet's key, kind and sheet layout alone, so equal facts give equal
 * classes and no game state is read. class_of_pet lets the animation layout win, then the kind in
 * lower case, and turns to key_hash when the kind is absent or matches no known word. hero_classes
 * runs it over a whole list.
 */
#include "quest/hero_class.hpp"

#include <array>
#include <vector>

namespace tumbleden::game {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// h = h × 31 + unit over the key's UTF-16 code units; a byte that starts no UTF-8 sequence counts as
// U+FFFD, as the key would read on a page.
std::uint32_t key_hash(std::string_view key) {
  std::uint32_t h = 0;
  auto unit = [&h](std::uint32_t u) { h = h * 31 + u; };
  for (std::size_t i = 0; i < key.size();) {
    const auto c = static_cast<unsigned char>(key[i]);
    // The lead byte's high bits give the length, and the bytes after it add six bits each: C3 A9
    // has length 2 and gives 3 << 6 | 0x29 = 233.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    bool ok = len != 0 && i + len <= key.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto d = static_cast<unsigned char>(key[i + k]);
      ok = (d & 0xc0) == 0x80;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (!ok) {
      unit(0xfffd);
      // Skips one byte, not len, so the bytes after a broken lead are examined again: a key ending
      // in E2 82 adds two U+FFFD units.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 adds 0xD83D, then 0xDE00.
      cp -= 0x10000;
      unit(0xd800 + (cp >> 10));
      unit(0xdc00 + (cp & 0x3ff));
    } else {
      unit(cp);
    }
    i += len;
  }
  return h;
}

}  // namespace

HeroClass class_of_pet(std::string_view key, const std::optional<std::string>& kind, bool animation_layout) {
  if (animation_layout) return HeroClass::mystic;
  const std::string k = ascii_lower(kind.value_or(""));
  if (k == "person" || k == "human") return HeroClass::knight;
  if (k == "animal" || k == "creature" || k == "monster") return HeroClass::beast;
  if (k == "robot" || k == "machine") return HeroClass::guardian;
  if (k == "mage" || k == "wizard" || k == "witch") return HeroClass::mystic;
  // The remainder is cast straight to the enum, so its four values must stay 0 to 3, and
  // reordering them changes classes: key "a" hashes to 97, and 97 % 4 = 1 is beast.
  return static_cast<HeroClass>(key_hash(key) % 4);
}

KeyMap<HeroClass> hero_classes(const std::vector<PetFacts>& pets) {
  KeyMap<HeroClass> classes;
  for (const PetFacts& p : pets) classes.emplace_hint(classes.end(), p.key, class_of_pet(p.key, p.kind, p.animation));
  return classes;
}

}  // namespace tumbleden::game
