/*
 * Turns the JSON text of the pixel art into checked pictures, or into an error that names the part
 * at fault. The palette is read first, because each picture's letters are checked against it. The
 * first fault ends the reading, so a caller gets a whole PetArt or none.
 */
#include "pets/engine/art.hpp"

#include "core/json.hpp"

namespace tumbleden::pets::engine {
namespace {

// No picture of ours is larger; a bigger one is a broken file.
constexpr std::size_t kMostSide = 64;

// Builds the number one hex digit at a time, in either letter case: the end of "#00001f" gives 1,
// then 1 * 16 + 15 = 31. Anything but a "#" and six hex digits gives nullopt.
std::optional<std::uint32_t> colour(const json::Json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  std::uint32_t c = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    char h = s[i];
    int d = h >= '0' && h <= '9'   ? h - '0'
            : h >= 'a' && h <= 'f' ? h - 'a' + 10
            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    c = c * 16 + static_cast<std::uint32_t>(d);
  }
  return c;
}

// Checks each row before it is kept, so the width can be taken from the first row and holds for
// the rest. An empty list fails here, which makes rows[0] below sure to exist.
Result<Picture> picture(const json::Json& v, const std::map<char, std::uint32_t>& palette, const std::string& name) {
  if (!v.is_array() || v.empty() || v.size() > kMostSide) return make_error(name + ": not a picture");
  Picture p;
  for (const json::Json& row : v) {
    if (!row.is_string()) return make_error(name + ": a row is not text");
    const std::string& r = row.get_ref<const std::string&>();
    // The first row has nothing to be compared with; the later ones must match its length.
    if (r.empty() || r.size() > kMostSide || (!p.rows.empty() && r.size() != p.rows[0].size()))
      return make_error(name + ": rows of different lengths");
    for (char c : r)
      if (c != '.' && !palette.contains(c))
        return make_error(name + ": letter " + std::string(1, c) + " has no colour");
    p.rows.push_back(r);
  }
  p.width = static_cast<int>(p.rows[0].size());
  p.height = static_cast<int>(p.rows.size());
  return p;
}

// Reads a named set; an empty object is accepted and gives an empty map. Errors carry the path,
// such as "hats." and the key.
Result<std::map<std::string, Picture>> pictures(const json::Json& v, const std::map<char, std::uint32_t>& palette,
                                                const char* name) {
  if (!v.is_object()) return make_error(std::string(name) + ": not a set of pictures");
  std::map<std::string, Picture> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto p = picture(it.value(), palette, std::string(name) + "." + it.key());
    if (!p) return make_error(p.error());
    out.emplace(it.key(), std::move(*p));
  }
  return out;
}

}  // namespace

Result<PetArt> read_art(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return make_error(parsed.error());
  const json::Json& j = *parsed;
  if (!j.is_object() || !j.contains("palette") || !j["palette"].is_object()) return make_error("no palette");
  PetArt art;
  for (auto it = j["palette"].begin(); it != j["palette"].end(); ++it) {
    auto c = colour(it.value());
    // A key is one byte, since rows are read byte by byte, and "." is refused because it already
    // means clear.
    if (it.key().size() != 1 || it.key() == "." || !c) return make_error("palette: " + it.key() + " is not a colour");
    art.palette[it.key()[0]] = *c;
  }
  // A missing key yields a shared null value instead of an exception. Null is neither an object
  // nor an array, so the readers below refuse it with their own message.
  auto member = [&](const char* key) -> const json::Json& {
    static const json::Json none;
    return j.contains(key) ? j[key] : none;
  };
  for (auto [key, out] : {std::pair{"hats", &art.hats}, {"nudgeIcons", &art.nudge_icons}, {"foods", &art.foods}}) {
    auto set = pictures(member(key), art.palette, key);
    if (!set) return make_error(set.error());
    *out = std::move(*set);
  }
  const json::Json& coins = member("coins");
  // The array has four places so that a pile's size is its index. Place 0 is skipped unread and
  // art.coins[0] stays an empty picture.
  if (!coins.is_array() || coins.size() != 4) return make_error("coins: not three piles");
  for (std::size_t i = 1; i < 4; ++i) {
    auto p = picture(coins[i], art.palette, "coins." + std::to_string(i));
    if (!p) return make_error(p.error());
    art.coins[i] = std::move(*p);
  }
  for (auto [key, out] : {std::pair{"smallCoin", &art.small_coin}, {"heart", &art.heart}, {"sparkle", &art.sparkle}}) {
    auto p = picture(member(key), art.palette, key);
    if (!p) return make_error(p.error());
    *out = std::move(*p);
  }
  return art;
}

}  // namespace tumbleden::pets::engine
