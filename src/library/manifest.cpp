/*
 * Turns the bytes of pet.json into a checked PetManifest, compares sheet sizes with it, and writes
 * the manifest of an import. Reading has two stages: read_raw and its helpers look at JSON types
 * and collect a RawManifest, then parse_manifest trims, fills in defaults and checks ranges.
 * Helper errors are plain text that gains its key path on the way up and becomes
 * LibraryError::invalid at the top. The layout checks take plain numbers, so they can run as soon
 * as a sheet's width and height are known.
 */
#include "library/manifest.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Put before syntax errors and wrong-type errors alike, since parse_manifest reports failures of
// read_raw with the same prefix.
constexpr std::string_view kNotJson = "pet.json is not valid JSON: ";
constexpr std::string_view kBadSheetPath = "spritesheetPath must be a relative path inside the pet";

// The keys of the file as read, before any check but their JSON types.
struct RawManifest {
  std::optional<std::string> id;  // a string, or a number's text as written
  std::optional<std::string> display_name, description, spritesheet_path, kind;
  // Points into the parsed tree, so a RawManifest must not outlive the Json root it was read from.
  const Json* version = nullptr;  // any JSON value: its check has a message of its own
  std::optional<AnimationMeta> animation;
  std::optional<Facing> run_facing;
};

// Null reads as an absent key, so the defaults in parse_manifest apply to both.
Result<std::optional<std::string>> read_optional_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  Result<std::string> t = json::read_text(v);
  if (!t) return make_error(t.error());
  return std::optional<std::string>(std::move(t).value());
}

// Null is a success without a value; callers must test the Result first and the optional inside it
// second.
Result<std::optional<Facing>> read_facing(const Json& v) {
  if (v.is_null()) return std::optional<Facing>();
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected `left` or `right`", json::describe(v)));
  std::optional<Facing> f = facing_from_word(v.get_ref<const std::string&>());
  if (!f)
    return make_error(fmt::format("unknown variant `{}`, expected `left` or `right`", v.get_ref<const std::string&>()));
  return f;
}

// Walks the keys once, ticks off the required ones in seen, then names the first one missing.
// Unknown keys are ignored and null means no animation. Types are checked here; the ranges of the
// grid wait for check_animation_layout.
Result<std::optional<AnimationMeta>> read_animation(const Json& v) {
  if (v.is_null()) return std::optional<AnimationMeta>();
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected an object", json::describe(v)));
  AnimationMeta a;
  // Slot i belongs to kRequired[i] below, so the slot numbers and that list must keep the same
  // order.
  bool seen[5] = {};
  for (const auto& item : v.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    Result<void> read;
    // The slot is ticked even if the value is bad: the key is there, and the error in read reports
    // it after the chain of keys.
    auto number = [&](std::uint32_t& out, int slot) {
      seen[slot] = true;
      Result<std::uint32_t> n = json::read_u32(value);
      if (!n)
        read = make_error(n.error());
      else
        out = *n;
    };
    if (key == "cellWidth")
      number(a.cell_width, 0);
    else if (key == "cellHeight")
      number(a.cell_height, 1);
    else if (key == "columns")
      number(a.columns, 2);
    else if (key == "frames")
      number(a.frames, 3);
    else if (key == "delays") {
      seen[4] = true;
      if (!value.is_array()) {
        read = make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(value)));
      } else {
        a.delays.clear();
        for (const Json& d : value) {
          Result<std::uint32_t> n = json::read_u32(d);
          if (!n) {
            read = make_error(n.error());
            break;
          }
          a.delays.push_back(*n);
        }
      }
    } else if (key == "faces") {
      // An explicit null means Right, while a missing key leaves the default of AnimationMeta.
      Result<std::optional<Facing>> f = read_facing(value);
      if (!f)
        read = make_error(f.error());
      else
        a.faces = f->value_or(Facing::Right);
    } else if (key == "pixelated") {
      if (!value.is_null()) {
        Result<bool> b = json::read_bool(value);
        if (!b)
          read = make_error(b.error());
        else
          a.pixelated = *b;
      }
    }
    // Each level adds its part of the path: "frames: ..." here becomes "animation.frames: ..." in
    // read_extension and "tumbleden.animation.frames: ..." in read_raw.
    if (!read) return make_error(fmt::format("{}: {}", key, read.error()));
  }
  static constexpr const char* kRequired[] = {"cellWidth", "cellHeight", "columns", "frames", "delays"};
  for (int i = 0; i < 5; ++i)
    if (!seen[i]) return make_error(fmt::format("missing field `{}`", kRequired[i]));
  return std::optional<AnimationMeta>(std::move(a));
}

// Writes straight into raw. Null counts as an absent extension and unknown keys are skipped, so a
// newer key does not make a pet unreadable.
Result<void> read_extension(const Json& v, RawManifest& raw) {
  if (v.is_null()) return {};
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected an object", json::describe(v)));
  for (const auto& [key, value] : v.items()) {
    if (key == "animation") {
      Result<std::optional<AnimationMeta>> a = read_animation(value);
      if (!a) return make_error(fmt::format("animation.{}", a.error()));
      raw.animation = std::move(a).value();
    } else if (key == "runFacing") {
      Result<std::optional<Facing>> f = read_facing(value);
      if (!f) return make_error(fmt::format("runFacing: {}", f.error()));
      raw.run_facing = *f;
    }
  }
  return {};
}

// Sorts the top-level keys into a RawManifest and stops at the first value of a wrong type.
// Unknown keys are passed over.
Result<RawManifest> read_raw(const Json& root) {
  if (!root.is_object()) return make_error(fmt::format("invalid type: {}, expected an object", json::describe(root)));
  RawManifest raw;
  for (const auto& item : root.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    // Shared by the text lambda and the extension branch, so the one test after the chain handles
    // the errors of both.
    Result<void> read;
    auto text = [&](std::optional<std::string>& out) {
      Result<std::optional<std::string>> t = read_optional_text(value);
      if (!t)
        read = make_error(t.error());
      else
        out = std::move(t).value();
    };
    if (key == "id") {
      // Numbers arrive as their text; any other kind counts as no id.
      if (value.is_string()) raw.id = value.get<std::string>();
    } else if (key == "displayName") {
      text(raw.display_name);
    } else if (key == "description") {
      text(raw.description);
    } else if (key == "spritesheetPath") {
      text(raw.spritesheet_path);
    } else if (key == "kind") {
      text(raw.kind);
    } else if (key == "spriteVersionNumber") {
      // The address of the element inside root, not of a copy, which is why it stays valid after
      // the loop.
      raw.version = &value;
    } else if (key == "tumbleden") {
      Result<void> r = read_extension(value, raw);
      if (!r) read = make_error(fmt::format("tumbleden.{}", r.error()));
    }
    if (!read) {
      // Nested errors already name their path below the key.
      const std::string& e = read.error();
      // Without this test the message would begin "tumbleden: tumbleden.animation".
      if (e.starts_with("tumbleden.")) return make_error(e);
      return make_error(fmt::format("{}: {}", key, e));
    }
  }
  return raw;
}

// The names of a relative path, "." parts and doubled slashes dropped; none when the path leaves
// the folder, is absolute or names nothing.
std::optional<std::vector<std::string_view>> path_names(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  // Views into the caller's string, which must outlive them.
  std::vector<std::string_view> names;
  // "./a//b.png" gives "a" and "b.png". "a/../b.png" gives none, although it would end up inside
  // the folder again.
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A NUL would end the path early when it reaches the system.
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    names.push_back(part);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace

LibResult<PetManifest> parse_manifest(std::string_view bytes) {
  // Tested before parsing, so the parser gets at most 65536 bytes. read_manifest_bytes reads one
  // byte more than that to let a larger file fail here.
  if (bytes.size() > kMaxManifestBytes) return LibraryError::invalid("pet.json is larger than 64 KB");
  json::ParseOptions options;
  // Without this a numeric id would arrive as a number, and the string test in read_raw would drop
  // it.
  options.numbers_as_written = {{"id"}};
  Result<Json> root = json::parse_strict(bytes, options);
  if (!root) return LibraryError::invalid(fmt::format("{}{}", kNotJson, root.error()));
  Result<RawManifest> raw = read_raw(*root);
  if (!raw) return LibraryError::invalid(fmt::format("{}{}", kNotJson, raw.error()));

  PetManifest m;
  // Cleaned before the id is chosen, because the name stands in for a missing id. In return an
  // empty name takes the finished id below, so one of the two is enough.
  m.display_name = clean_name(raw->display_name.value_or(""), 64);
  std::string source(trim_white_space(raw->id.value_or("")));
  if (source.empty()) source = std::string(trim_white_space(m.display_name));
  if (source.empty()) return LibraryError::invalid("pet.json needs an id or a displayName");
  m.id = make_pet_id(source);
  if (m.display_name.empty()) m.display_name = m.id;

  // Null is treated like a missing key and leaves m.version unset.
  if (raw->version && !raw->version->is_null()) {
    const Json& v = *raw->version;
    // Plain unsigned integers only: 1.0 and 1e0 arrive as floats, -1 as a signed integer.
    const std::uint64_t n = v.is_number_unsigned() ? v.get<std::uint64_t>() : 0;
    // The 0 that stands for anything but a plain unsigned integer fails here too. The test must
    // come before the narrowing cast: 257 would turn into 1 in eight bits.
    if (n != 1 && n != 2) return LibraryError::invalid("spriteVersionNumber must be 1 or 2");
    m.version = static_cast<std::uint8_t>(n);
  }

  m.spritesheet_path = std::string(trim_white_space(raw->spritesheet_path.value_or("")));
  if (m.spritesheet_path.empty()) m.spritesheet_path = "spritesheet.webp";
  // Just the verdict is used. The path is stored as written, and sheet_relative_path splits it
  // again when a real path is needed.
  if (!path_names(m.spritesheet_path)) return LibraryError::invalid(std::string(kBadSheetPath));

  m.description = clean_name(raw->description.value_or(""), 400);
  // A kind that is empty after cleaning stays unset, so write_import_manifest leaves the key out.
  if (raw->kind) {
    std::string kind = clean_name(*raw->kind, 32);
    if (!kind.empty()) m.kind = std::move(kind);
  }
  m.animation = std::move(raw->animation);
  // Delays under 20 become 100, not 20, and long ones are cut: 0 and 19 give 100, 20 stays 20,
  // 15000 gives 10000.
  if (m.animation)
    for (std::uint32_t& d : m.animation->delays) d = d < 20 ? 100 : std::min<std::uint32_t>(d, 10000);
  m.run_facing = raw->run_facing;
  return m;
}

// A path that path_names refuses gives an empty result, not an error, so pass a path that
// parse_manifest has accepted.
fs::path sheet_relative_path(std::string_view spritesheet_path) {
  fs::path out;
  if (auto names = path_names(spritesheet_path))
    for (std::string_view n : *names) out /= fs::path(std::string(n));
  return out;
}

// The size alone decides: 1872 is 9 rows of 208 pixels and 2288 is 11. The manifest's version can
// contradict that but not choose it, and an unset one matches neither comparison, so it passes.
LibResult<std::uint8_t> check_zarvo_layout(std::uint32_t width, std::uint32_t height,
                                           std::optional<std::uint8_t> version) {
  if (width == 1536 && height == 1872) {
    if (version == 2)
      return LibraryError::invalid("pet.json says spriteVersionNumber 2, which needs a 1536×2288 spritesheet");
    return std::uint8_t{1};
  }
  if (width == 1536 && height == 2288) {
    if (version == 1) return LibraryError::invalid("spritesheet has 11 rows but pet.json says spriteVersionNumber 1");
    return std::uint8_t{2};
  }
  return LibraryError::invalid(fmt::format(
      "this {}×{} image isn't animated and isn't a Zarvo spritesheet (expected 1536×1872 for v1 or 1536×2288 for v2)",
      width, height));
}

LibResult<void> check_animation_layout(const AnimationMeta& a, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t frames = a.frames, columns = a.columns;
  // Tested left to right, so the division is reached only with columns of at least 1. The last row
  // may be partly filled: 10 frames in 4 columns need (10 + 3) / 4 = 3 rows, so cells of 100×50
  // need a 400×150 sheet and 10 delays.
  const bool fits = frames >= 1 && frames <= 240 && columns >= 1 && columns <= frames && a.cell_width >= 1 &&
                    a.cell_width <= 512 && a.cell_height >= 1 && a.cell_height <= 512 && width <= 8192 &&
                    height <= 8192 && a.delays.size() == frames && width == columns * a.cell_width &&
                    height == std::uint64_t{a.cell_height} * ((frames + columns - 1) / columns);
  if (!fits) return LibraryError::invalid("animation data in pet.json doesn't match its spritesheet");
  return {};
}

// The sheet's name and version come from the arguments, not from m, so the result describes the
// imported sheet even where the original manifest named another file or no version.
LibResult<std::string> write_import_manifest(const PetManifest& m, SheetFormat format, std::uint8_t sheet_version) {
  Json out = Json::object();
  out["id"] = m.id;
  out["displayName"] = m.display_name;
  out["description"] = m.description;
  out["spritesheetPath"] = format == SheetFormat::Png   ? "spritesheet.png"
                           : format == SheetFormat::Gif ? "spritesheet.gif"
                                                        : "spritesheet.webp";
  if (sheet_version == 2) out["spriteVersionNumber"] = 2;
  if (m.kind) out["kind"] = *m.kind;
  // A manifest without either value gets no "tumbleden" key at all. The keys written here are the
  // ones read_extension and read_animation look for, so change both sides together.
  if (m.animation || m.run_facing) {
    Json ext = Json::object();
    if (const auto& a = m.animation)
      ext["animation"] =
          Json{{"cellWidth", a->cell_width}, {"cellHeight", a->cell_height}, {"columns", a->columns},
               {"frames", a->frames},        {"delays", a->delays},          {"faces", facing_word(a->faces)},
               {"pixelated", a->pixelated}};
    if (m.run_facing) ext["runFacing"] = facing_word(*m.run_facing);
    out["tumbleden"] = std::move(ext);
  }
  Result<std::string> text = json::to_pretty(out);
  if (!text) return LibraryError::json(text.error());
  return std::move(text).value();
}

}  // namespace tumbleden::library
