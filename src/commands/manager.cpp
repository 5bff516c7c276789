/*
 * Answers the manager page's commands: its first snapshot, links and folders, library scans, the
 * Trash and the settings. They share AppState, whose parts sit behind separate locks; several
 * commands lock one part for a short block, copy what they need and go on after it is released.
 * Commands that change pets, the Trash or the settings finish by sending change events so that the
 * pages can refresh. Failures come back as a Result or through a Later.
 */
#include "commands/manager.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include "base/encoding.hpp"
#include "app/events.hpp"
#include "app/settings_apply.hpp"
#include "base/files.hpp"
#include "app/run_state.hpp"
#include "app/setup.hpp"
#include "base/spans.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "library/library.hpp"
#include "pets/pets.hpp"
#include "pets/screen.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "base/log.hpp"
#include "trash/moves.hpp"
#include "updates/update.hpp"

#ifndef TUMBLEDEN_PET_SITE_ORIGIN
#error "TUMBLEDEN_PET_SITE_ORIGIN must be defined by the build"
#endif

namespace tumbleden::commands {
using json::Json;

namespace {

// The fixed links of the manager's pages (the pet website, the credits of the About page).
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kExternalLinks = {{
    {"zarvo-pets", TUMBLEDEN_PET_SITE_ORIGIN},
    {"aseprite", "https://www.aseprite.org/"},
    {"aseprite-source", "https://github.com/aseprite/aseprite"},
    {"cc-by", "https://creativecommons.org/licenses/by/4.0/"},
    {"game-icons", "https://game-icons.net/"},
}};

// The next code point of UTF-8 text, or none for a byte that starts no well-formed sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The byte at i is read straight away, so i must be below the size of the text.
  const unsigned char c = byte(i);
  // The high bits of the first byte give the length: E2 matches the three-byte pattern, while a
  // stray continuation byte such as 80 matches none and gets 0.
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 80 A8 starts as 2, becomes 0x80 and then 0x2028,
    // the line separator.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The least value each length may encode, indexed by length. It refuses overlong forms: C0 AF
  // decodes to 0x2F, below the 0x80 that two bytes must reach. Surrogates and values past U+10FFFF
  // are refused in the same test.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // The position moves only on success. A caller that went on after a failure would read the same
  // byte again, so is_openable_link stops there.
  i += len;
  return cp;
}

// White space in the Unicode sense, or a control character.
bool is_space_or_control(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // C0, space, DEL, C1 (with U+0085), U+00A0
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Only s is folded to lower case, so the prefix must already be given in lower case; a capital in
// it would never match.
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

constexpr std::string_view kTarget = "tumbleden_lib::commands::manager";

}  // namespace

bool is_openable_link(std::string_view url) {
  if (!starts_with_ascii_nocase(url, "https://") && !starts_with_ascii_nocase(url, "http://") &&
      !starts_with_ascii_nocase(url, "mailto:"))
    return false;
  // The whole address is decoded, not just its start, and ill-formed UTF-8 refuses the link just
  // as a space does.
  for (std::size_t i = 0; i < url.size();) {
    std::optional<char32_t> c = next_code_point(url, i);
    if (!c || is_space_or_control(*c)) return false;
  }
  return true;
}

// The view returned points into the constant table, so it stays valid for as long as the program
// runs.
std::optional<std::string_view> external_link(std::string_view key) {
  for (const auto& [k, address] : kExternalLinks)
    if (k == key) return address;
  return std::nullopt;
}

Json get_snapshot(const CommandContext& ctx) {
  AppState& state = ctx.state;
  Json pets = Json::array();
  Json zarvo_dir = nullptr;
  {
    // This lock ends with the block and is released before the settings lock below is taken.
    auto library = state.library.lock();
    for (const library::LibraryEntry& e : library::list_library_sorted(*library))
      pets.push_back(write_library_entry(e));
    // A path is bytes and need not be UTF-8, which JSON text has to be. Without a folder the value
    // stays null.
    if (library->zarvo_dir) zarvo_dir = lossy_utf8(library->zarvo_dir->native());
  }
  Json instances = Json::array();
  for (const Instance& i : snapshot_instances(state)) instances.push_back(write_instance_json(i));

  std::shared_ptr<Updates> updates = ctx.app.try_state<Updates>();
  Json snapshot = Json::object();
  {
    // Lock order: settings, pending_tab, care.
    auto settings = state.settings.lock();
    Json settings_json = settings_to_json(*settings);
    auto tab = state.pending_tab.lock();
    // Taking the tab empties it, so the next snapshot gets null unless another tab was set in
    // between.
    std::optional<std::string> taken = std::exchange(*tab, std::nullopt);
    // The three locks are held until the snapshot is filled, so the settings, the tab and the
    // needs belong to one moment; the pets and instances were read earlier.
    auto care = state.care.lock();
    Json needs = write_needs_map(*care);
    Json locale = write_locale(locale_facts());
    std::vector<std::string> notices = pending_notices();
    Json run = write_run_state_json(snapshot_run_state(state));
    // Updates may not be registered with the app. The page then gets a default state and null
    // news, and no key is left out.
    Json update = serialize_update_state(updates ? updates->state.copy() : UpdateState{});
    std::optional<std::string> news = updates ? updates->news.copy() : std::nullopt;
    std::optional<std::string> store = update_store_name();

    snapshot["pets"] = std::move(pets);
    snapshot["instances"] = std::move(instances);
    snapshot["settings"] = std::move(settings_json);
    snapshot["zarvoDir"] = std::move(zarvo_dir);
    snapshot["version"] = kVersion;
    snapshot["tab"] = taken ? Json(*taken) : Json(nullptr);
    snapshot["care"] = std::move(needs);
    snapshot["locale"] = std::move(locale);
    snapshot["notices"] = std::move(notices);
    snapshot["run"] = std::move(run);
    snapshot["update"] = std::move(update);
    snapshot["news"] = news ? Json(*news) : Json(nullptr);
    snapshot["updatesFrom"] = store ? Json(*store) : Json(nullptr);
    snapshot["hasNotch"] = false;  // no display here has a notch
  }
  return snapshot;
}

void manager_ready(const CommandContext& ctx) {
  if (auto w = ctx.app.window("manager")) {
    w->show();
    w->set_focus();
  }
}

Json take_imports(const CommandContext& ctx) {
  // The reports leave the list only in an answer that can be written: a name that is not text (file
  // names are bytes) is shown repaired rather than failing the answer and losing every report.
  auto pending = ctx.state.pending_imports.lock();
  Json answer = json::with_valid_text(Json(*pending));
  // Cleared under the lock that the answer was built under, so a report added by another thread
  // lands either in this answer or in the next one.
  pending->clear();
  return answer;
}

void dismiss_notices(const CommandContext& ctx) {
  // Copied before the clearing, because notices_dismissed has to be told which ones went.
  const std::vector<std::string> seen = pending_notices();
  tumbleden::dismiss_notices();
  pets::notices_dismissed(ctx.app, seen);
}

Result<void> open_link(const CommandContext& ctx, std::string url) {
  if (!is_openable_link(url)) return make_error("Tumbleden only opens web and email links.");
  return ctx.app.open_url(url);
}

Result<void> open_external(const CommandContext& ctx, std::string target) {
  // The fixed links are tried before the folder keys. Their addresses are constants of the
  // program, so they don't pass through is_openable_link.
  if (std::optional<std::string_view> address = external_link(target)) return ctx.app.open_url(*address);
  if (target == "data-folder") {
    // The data folder is the one that holds paths.buddy. A bare file name has an empty parent,
    // which is refused below.
    std::filesystem::path folder = ctx.state.paths.buddy.parent_path();
    if (folder.empty()) return make_error("no data folder");
    return ctx.app.open_folder(folder);
  }
  if (target == "zarvo-folder") {
    // The lock lasts for this statement alone, so the library isn't locked while the disk is asked
    // about the folder.
    std::optional<std::filesystem::path> folder = ctx.state.library.lock()->zarvo_dir;
    std::error_code ec;
    if (!folder) return make_error("~/.zarvo/pets doesn't exist yet");
    // Name the folder actually used: ZARVO_HOME may put it elsewhere.
    if (!std::filesystem::is_directory(*folder, ec))
      return make_error(shell::display_folder(*folder) + " doesn't exist yet");
    return ctx.app.open_folder(*folder);
  }
  if (target == "notification-settings") return make_error("There's no notification settings page to open here.");
  return make_error("unknown link");
}

Json rescan(const CommandContext& ctx) {
  // Copied, so that the settings lock is released before the scan starts.
  const std::vector<std::string> hidden = ctx.state.settings.lock()->hidden_zarvo;
  const library::RescanOutcome scan = library::rescan_library(ctx.state.library, hidden);
  for (const library::ScanError& e : scan.errors)
    log::warn(kTarget, "skipped {}: {}", lossy_utf8(e.path.native()), e.message);
  if (scan.changed) emit_library_changed(ctx.app);
  return scan.count;
}

void show_hidden_zarvo(const CommandContext& ctx) {
  // The ids are gathered first and restored once the Trash lock is gone, since a restore may
  // change the entries being walked.
  std::vector<std::string> ids;
  {
    auto trash = ctx.state.trash.lock();
    // The entries are raw JSON, so the shape of each is checked; a row from another source or
    // without a text id is passed over.
    auto entries = trash->fields.find("entries");
    if (entries != trash->fields.end() && entries->is_array())
      for (const Json& e : *entries)
        if (e.is_object() && e.value("source", Json()) == "zarvo" && e.contains("id") && e["id"].is_string())
          ids.push_back(e["id"].get<std::string>());
  }
  // A failed restore is logged and the loop goes on, so one bad entry doesn't hold back the
  // others.
  for (const std::string& id : ids)
    if (auto restored = restore_from_trash(ctx.app, id); !restored)
      log::warn(kTarget, "couldn't bring a Zarvo pet back from the Trash: {}", restored.error().text);
  // Also the keys whose Trash entry expired or whose restore failed.
  ctx.state.settings.lock()->hidden_zarvo.clear();
  save_and_broadcast_settings(ctx.app);
  // Has to follow the clearing: rescan reads hidden_zarvo from the settings and would otherwise
  // scan with the old keys.
  rescan(ctx);
  // Sent whatever the scan found, because rescan sends it only when its own scan saw a change.
  emit_library_changed(ctx.app);
  emit_trash_changed(ctx.app);
}

// ---- the trash ----------------------------------------------------------------------------------

namespace {

// After any move into the trash or out of it, whatever came of it: the page refreshes from these.
void announce_trash_moves(shell::App& app) {
  save_and_broadcast_settings(app);
  emit_library_changed(app);
  emit_trash_changed(app);
}

Result<void> answer_of(const std::optional<std::string>& error) {
  if (error) return make_error(*error);
  return {};
}

}  // namespace

Result<void> remove_pet(const CommandContext& ctx, std::string key) { return remove_many(ctx, {std::move(key)}); }

Result<void> remove_many(const CommandContext& ctx, std::vector<std::string> keys) {
  // All the pets are dismissed before the first one is moved, so a pet whose move then fails is
  // off the desktop all the same.
  pets::dismiss_pets(ctx.app, keys);
  std::optional<std::string> first;
  // Every key is tried even after a failure, but only the first error is kept: with a, b and c
  // where b and c fail, the page hears about b.
  for (const std::string& key : keys)
    if (library::LibResult<void> moved = move_pet_to_trash(ctx.app, key); !moved && !first) first = moved.error().text;
  announce_trash_moves(ctx.app);
  return answer_of(first);
}

Json trash_list(const CommandContext& ctx) {
  purge_expired_trash(ctx.app);
  return encode_trash_list(list_trash(ctx.app));
}

Result<void> trash_restore(const CommandContext& ctx, std::string id) {
  library::LibResult<std::string> restored = restore_from_trash(ctx.app, id);
  announce_trash_moves(ctx.app);
  return answer_of(restored ? std::nullopt : std::optional<std::string>(restored.error().text));
}

Result<void> trash_delete(const CommandContext& ctx, std::string id) {
  library::LibResult<void> deleted = delete_from_trash(ctx.app, id);
  // Only the Trash event is sent, unlike after a restore: the settings are not saved and the
  // library is not announced.
  emit_trash_changed(ctx.app);
  return answer_of(deleted ? std::nullopt : std::optional<std::string>(deleted.error().text));
}

Result<void> trash_empty(const CommandContext& ctx) {
  std::optional<std::string> first = empty_trash(ctx.app);
  emit_trash_changed(ctx.app);
  return answer_of(first);
}

void reveal_pet(const CommandContext& ctx, Later later, std::string key) {
  std::optional<std::string> dir;
  {
    auto library = ctx.state.library.lock();
    // The folder is copied out because the entry may change or go once the library is unlocked.
    if (const library::LibraryEntry* e = library::find_pet(*library, key)) dir = e->dir;
  }
  if (!dir) return later.fail(library::LibraryError::not_found(key).text);
  std::error_code ec;
  // canonical resolves links and dots and fails for a path that doesn't exist, so a missing folder
  // ends here with the system's message.
  std::filesystem::path folder = std::filesystem::canonical(*dir, ec);
  if (ec) return later.fail(ec.message());
  ctx.app.reveal_items({std::move(folder)}, [later](Result<void> outcome) { later.finish(outcome); });
}

void set_pet_lane(const CommandContext& ctx, std::string key, Lane) {
  // Pets walk only along the bottom here, whichever lane the page names.
  constexpr Lane applied = Lane::Bottom;
  // Written whether or not the pet is out, and added if the pet had no lane saved yet.
  ctx.state.settings.lock()->pet_lanes[key] = applied;
  {
    auto windows = ctx.state.pet_windows.lock();
    for (auto& [label, w] : *windows) {
      // More than one window may show the same pet, so the loop goes on past the first match.
      if (w.instance.pet_key != key) continue;
      w.instance.lane = applied;
      pets::send_pet_message(w.channel, pets::msg::SetLane{applied});
    }
  }
  save_and_broadcast_settings(ctx.app);
  emit_instances_changed(ctx.app);
}

Result<void> update_settings(const CommandContext& ctx, json::Json settings) {
  Result<Settings> read = deserialize_settings_arg(settings);
  if (!read) return make_error(invalid_args_text("settings", "update_settings", read.error()));
  Settings next = std::move(read).value();
  // Done before the record is stored, so that the stored settings and apply_settings work from the
  // same values.
  normalize_settings(next);
  Settings previous;
  {
    auto current = ctx.state.settings.lock();
    // The page sends its whole copy, which may predate a change these commands made since.
    next.hidden_zarvo = current->hidden_zarvo;
    next.pet_scales = current->pet_scales;
    next.run_flipped = current->run_flipped;
    next.pet_lanes = current->pet_lanes;
    next.collections = current->collections;
    next.unsorted_collapsed = current->unsorted_collapsed;
    // The swap shares a lock with the copies above, so no other command's change can fall between
    // them and be lost.
    previous = std::exchange(*current, next);
  }
  // The lock is released by now, so apply_settings is free to lock the settings itself.
  apply_settings(ctx.app, previous, next);
  save_and_broadcast_settings(ctx.app);
  return {};
}

}  // namespace tumbleden::commands
