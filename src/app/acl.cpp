/*
 * Decides which commands a page may call, judged by the label of its window. Constant tables of
 * commands, window kinds and facilities are turned by build_acl into catalogues of named
 * permissions and one capability per window kind. It then expands each capability's references
 * through collect into command keys, and stores a grant under each key in the allowed or denied
 * table. Acl::check does no expanding of its own: it looks the key up in those two tables and
 * compares window patterns with label_matches. A new command therefore has to be in the tables
 * before build_acl runs.
 */
#include "app/acl.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

namespace tumbleden {
namespace {

using Names = std::vector<std::string_view>;

// Every command the dispatcher knows; each gets an allow-/deny- pair in the application catalogue.
const Names kAppCommands = {
    "get_snapshot",
    "manager_ready",
    "take_imports",
    "set_pet_lane",
    "open_external",
    "open_link",
    "dismiss_notices",
    "update_settings",
    "rescan",
    "show_hidden_zarvo",
    "rename_pet",
    "set_pet_facing",
    "set_run_flipped",
    "edit_collections",
    "import_dialog",
    "import_paths",
    "add_starters",
    "reveal_pet",
    "summon",
    "summon_many",
    "dismiss_pet",
    "dismiss_many",
    "set_pet_scale",
    "pet_init",
    "pet_ready",
    "pet_set_frame",
    "pet_walk",
    "pet_walk_stop",
    "pet_set_interactive",
    "pet_set_shape",
    "pet_pose",
    "pet_context_menu",
    "pet_set_scale",
    "pet_persist",
    "pet_hover",
    "pet_care",
    "pet_log",
    "pet_nudge",
    "app_action",
    "menu_looks",
    "card_init",
    "card_action",
    "card_fit",
    "capture_init",
    "capture_hide",
    "capture_blur",
    "notch_init",
    "notch_fit",
    "notch_action",
    "flyout_init",
    "flyout_fit",
    "flyout_action",
    "care_action",
    "pet_collect",
    "game_view",
    "game_level_up",
    "game_train",
    "game_set_party",
    "game_battle",
    "game_equip",
    "game_evolve",
    "game_rebirth",
    "game_seen",
    "game_act",
    "game_mine",
    "buddy_view",
    "buddy_stats",
    "buddy_action",
    "notes_list",
    "notes_save",
    "notes_delete",
    "habits_view",
    "habits_save",
    "habit_action",
    "habits_share_save",
    "habits_share_copy",
    "remove_pet",
    "remove_many",
    "trash_list",
    "trash_restore",
    "trash_delete",
    "trash_empty",
    "gallery_browse",
    "gallery_install",
    "import_url",
    "sysmon_sample",
    "update_check",
    "update_install",
    "update_news_seen",
};

// Each entry becomes a permission set in the application catalogue and a capability that refers to
// that set, so one row drives both build_catalogues and build_capabilities.
struct WindowKind {
  // Matched against window labels by label_matches, so "pet-*" covers "pet-12" while "card" covers
  // that one label alone.
  std::string_view pattern;
  std::string_view set;
  // Each name must also stand in kAppCommands. Otherwise no allow- permission exists for it, and
  // build_acl throws when it expands the set.
  Names commands;
};

// One permission set per kind of window; the order within a set is the stored order.
const std::vector<WindowKind> kWindowKinds = {
    {"manager",
     "manager-commands",
     {"get_snapshot",    "manager_ready",   "import_paths",      "import_dialog",     "take_imports",
      "rescan",          "remove_pet",      "remove_many",       "show_hidden_zarvo", "trash_list",
      "trash_restore",   "trash_delete",    "trash_empty",       "reveal_pet",        "menu_looks",
      "rename_pet",      "set_pet_facing",  "set_run_flipped",   "set_pet_lane",      "edit_collections",
      "game_view",       "game_level_up",   "game_train",        "game_set_party",    "game_battle",
      "game_equip",      "game_evolve",     "game_rebirth",      "game_seen",         "game_act",
      "game_mine",       "summon",          "summon_many",       "dismiss_pet",       "dismiss_many",
      "set_pet_scale",   "update_settings", "open_external",     "buddy_view",        "buddy_stats",
      "buddy_action",    "notes_list",      "notes_save",        "notes_delete",      "habits_view",
      "habits_save",     "habit_action",    "habits_share_save", "habits_share_copy", "open_link",
      "sysmon_sample",   "dismiss_notices", "app_action",        "care_action",       "gallery_browse",
      "gallery_install", "add_starters",    "import_url",        "update_check",      "update_install",
      "update_news_seen"}},
    {"pet-*",
     "pet-commands",
     {"pet_init", "pet_ready", "pet_set_frame", "pet_walk", "pet_walk_stop", "pet_set_interactive", "pet_set_shape",
      "pet_pose", "pet_context_menu", "pet_set_scale", "pet_persist", "pet_log", "pet_hover", "pet_care", "pet_collect",
      "pet_nudge"}},
    {"card", "card-commands", {"card_init", "card_action", "card_fit", "buddy_action"}},
    {"flyout", "flyout-commands", {"flyout_init", "flyout_fit", "flyout_action", "buddy_action", "notes_save"}},
    {"notch", "notch-commands", {"notch_init", "notch_fit", "notch_action", "buddy_action", "notes_save"}},
    {"capture", "capture-commands", {"capture_init", "capture_hide", "capture_blur", "buddy_action", "notes_save"}},
};

// The only shell commands beyond the core default set that any window gets.
const Names kManagerWindowCommands = {"close", "destroy", "start_dragging"};

// An owner with its commands, turned into a catalogue by facility_catalogue. The core:window entry
// copies kManagerWindowCommands while these constants are being initialised, so that list has to
// stay defined above kCoreFacilities.
struct Facility {
  std::string_view owner;
  Names defaults;  // what every window gets
  Names others;    // offered by the facility, granted only by name
};

// The shell's facilities. The window defaults only read state (and toggle maximise); nothing in
// them moves, sizes, shows, hides or closes a window.
const std::vector<Facility> kCoreFacilities = {
    {"core:window",
     {"inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "scale_factor",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "title",
      "theme",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "get_all_windows",
      "activity_name",
      "scene_name",
      "internal_toggle_maximize"},
     kManagerWindowCommands},
    {"core:webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}, {}},
    {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {}},
    {"core:app",
     {"name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows", "register_listener",
      "remove_listener"},
     {}},
    {"core:menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "is_checked",
      "set_checked",
      "accelerator",
      "set_accelerator",
      "icon",
      "set_icon",
      "popup",
      "set_as_app_menu",
      "set_as_window_menu",
      "set_as_help_menu"},
     {}},
    {"core:tray",
     {"new", "get_by_id", "get_default", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
     {}},
    {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
    {"core:path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
     {}},
    {"core:resources", {"close"}, {}},
};

// Components installed into the shell. No window is granted any of their commands: pages reach
// these services only through the program's own commands.
const std::vector<Facility> kComponents = {
    {"autostart", {"enable", "disable", "is_enabled"}, {}},
    {"dialog", {"open", "save", "message", "ask", "confirm"}, {}},
    {"global-shortcut", {"register", "unregister", "unregister_all", "is_registered"}, {}},
    {"usage", {"track_event"}, {}},
    {"log", {"log"}, {}},
    {"notification", {"notify", "is_permission_granted", "request_permission"}, {}},
    {"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {}},
    {"updater", {"check", "download", "install", "download_and_install"}, {}},
};

// Only permission identifiers are hyphenated; the command inside a permission keeps its
// underscores, because the resolved keys are made from it. Two commands that differ only in '_'
// and '-' would get the same identifier, and collect would find just the first.
std::string hyphenated(std::string_view command) {
  std::string id(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// Pairs, sets and capabilities all take their identifiers from here, so the spelling cannot drift
// between the place that defines a permission and those that refer to it: "set_pet_lane" gives
// "allow-set-pet-lane".
std::string allow_id(std::string_view command) { return "allow-" + hyphenated(command); }

// Defining a pair grants nothing. It only makes both identifiers known to collect; a command is
// granted once a capability reaches its allow- half.
void add_pair(Catalogue& catalogue, std::string_view command) {
  catalogue.permissions.push_back({allow_id(command), {std::string(command)}, {}});
  catalogue.permissions.push_back({"deny-" + hyphenated(command), {}, {std::string(command)}});
}

Catalogue facility_catalogue(const Facility& facility) {
  Catalogue catalogue;
  // Created even when the facility has no defaults, so that "owner:default" expands to nothing
  // instead of being an unknown permission.
  catalogue.default_set.emplace();
  for (auto command : facility.defaults) {
    add_pair(catalogue, command);
    catalogue.default_set->push_back(allow_id(command));
  }
  // These get their pair but stay out of the default set, so a capability has to name them:
  // "core:window:default" does not bring in "close".
  for (auto command : facility.others) add_pair(catalogue, command);
  return catalogue;
}

// Builds the permissions by owner. The application's catalogue gets no default set, so a bare
// "default" reference is unknown to collect.
std::map<std::string, Catalogue, std::less<>> build_catalogues() {
  std::map<std::string, Catalogue, std::less<>> catalogues;
  Catalogue& app = catalogues[std::string(kAppCatalogue)];
  for (auto command : kAppCommands) add_pair(app, command);
  for (const auto& kind : kWindowKinds) {
    PermissionSet set{std::string(kind.set), {}};
    for (auto command : kind.commands) set.permissions.push_back(allow_id(command));
    app.sets.push_back(std::move(set));
  }

  // This reference is used while the loop below inserts further catalogues, which is sound because
  // std::map never moves its elements. A container that relocates them would leave it dangling.
  Catalogue& core = catalogues["core"];
  core.default_set.emplace();
  for (const auto& facility : kCoreFacilities) {
    catalogues[std::string(facility.owner)] = facility_catalogue(facility);
    // "core" defines no permissions itself; its default set points at the other facilities'
    // defaults, so "core:default" expands in two steps, through "core:window:default" to
    // "core:window:allow-title".
    core.default_set->push_back(std::string(facility.owner) + ":default");
  }
  // Components get catalogues too, but their defaults are not added to core's default set, which
  // is what keeps "core:default" from granting them.
  for (const auto& component : kComponents) {
    catalogues[std::string(component.owner)] = facility_catalogue(component);
  }
  return catalogues;
}

std::vector<Capability> build_capabilities() {
  std::vector<Capability> capabilities;
  for (const auto& kind : kWindowKinds) {
    Capability capability{{std::string(kind.pattern)}, PageContext::Local, {std::string(kind.set), "core:default"}};
    // Compared with the pattern text, so renaming the manager's pattern in kWindowKinds alone
    // would silently drop these window commands from it.
    if (kind.pattern == "manager") {
      for (auto command : kManagerWindowCommands) {
        capability.permissions.push_back("core:window:" + allow_id(command));
      }
    }
    capabilities.push_back(std::move(capability));
  }
  return capabilities;
}

// How a catalogue's command is keyed in the resolved table.
std::string command_key(std::string_view owner, std::string_view command) {
  // Application commands are keyed by their bare name, such as "get_snapshot".
  if (owner == kAppCatalogue) return std::string(command);
  // Drops the five characters of "core:", so "core:window" and "close" give "plugin:window|close".
  // A component must not share a core facility's short name, or their keys would mix. The view is
  // a copy, so the caller's owner is unchanged.
  if (owner.starts_with("core:")) owner.remove_prefix(5);
  return fmt::format("plugin:{}|{}", owner, command);
}

// Sets rather than lists, so a command reached through several references of one capability still
// yields a single grant for it.
struct Collected {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// Expands a permission reference ("pet-commands", "core:default", "core:window:allow-close") into
// the command keys it allows and denies. References without an owner are the application's.
void collect(const std::map<std::string, Catalogue, std::less<>>& catalogues, std::string_view reference,
             Collected& out) {
  // Splits at the last colon because owners may contain one: "core:window:allow-close" is owner
  // "core:window" and name "allow-close".
  auto colon = reference.rfind(':');
  std::string_view owner = colon == std::string_view::npos ? kAppCatalogue : reference.substr(0, colon);
  std::string_view name = colon == std::string_view::npos ? reference : reference.substr(colon + 1);
  auto unknown = [&] { return std::logic_error(fmt::format("unknown permission {}", reference)); };
  auto catalogue = catalogues.find(owner);
  if (catalogue == catalogues.end()) throw unknown();

  auto members = [&](const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      // Members of a set are written relative to its owner. "allow-title" inside core:window
      // becomes "core:window:allow-title", while an id with a colon is already complete and the
      // application's ids need no owner.
      bool qualified = id.find(':') != std::string::npos || owner == kAppCatalogue;
      collect(catalogues, qualified ? id : fmt::format("{}:{}", owner, id), out);
    }
  };
  const Catalogue& c = catalogue->second;
  // The order decides which meaning wins: "default" first, then sets, then single permissions. A
  // set that shared a permission's identifier would hide it.
  if (name == "default") {
    if (!c.default_set) throw unknown();
    return members(*c.default_set);
  }
  for (const auto& set : c.sets) {
    if (set.identifier == name) return members(set.permissions);
  }
  for (const auto& permission : c.permissions) {
    if (permission.identifier != name) continue;
    for (const auto& command : permission.allow) out.allow.insert(command_key(owner, command));
    for (const auto& command : permission.deny) out.deny.insert(command_key(owner, command));
    return;
  }
  // Throwing turns a misspelt name in the tables into a failure of build_acl rather than a command
  // that is quietly refused later.
  throw unknown();
}

// Serves both the allowed and the denied table. A key without an entry matches nothing, and one
// fitting pattern in one local grant is enough.
bool any_grant_matches(const ResolvedCommands& commands, std::string_view key, std::string_view label,
                       bool is_local_page) {
  auto it = commands.find(key);
  if (it == commands.end()) return false;
  for (const auto& grant : it->second) {
    // No capability names web addresses, so a remote grant could match no page.
    if (grant.context != PageContext::Local || !is_local_page) continue;
    for (const auto& pattern : grant.windows) {
      if (label_matches(pattern, label)) return true;
    }
  }
  return false;
}

}  // namespace

// Matches the whole label, byte by byte, with '*' standing for any run of characters, even an
// empty one. On a mismatch it returns to the last star: for "a*bc" and "abbc" the star first takes
// nothing, "b" matches, "c" fails on the second "b", so the star takes one "b" and the rest fits.
// Earlier stars need no retry, since a later star can absorb whatever they leave.
bool label_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Let the last star swallow one more character and try again.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the label used up, only stars may be left in the pattern, so "pet-*" also accepts "pet-"
  // but not "pet".
  return p == pattern.size();
}

// A matching deny outweighs any allow. Unknown commands, unlisted windows and pages that are not
// local all end in the same error, since none of them finds a grant. The key must have the form
// command_key produces, for example "plugin:window|close" for a shell command.
Result<void> Acl::check(std::string_view command_key, std::string_view window_label, bool is_local_page) const {
  if (!any_grant_matches(denied, command_key, window_label, is_local_page) &&
      any_grant_matches(allowed, command_key, window_label, is_local_page)) {
    return {};
  }
  return make_error(fmt::format("Command {} not allowed by ACL", command_key));
}

// Catalogues must be complete before the loop, because collect resolves each reference in them.
// Throws std::logic_error if one cannot be resolved.
Acl build_acl() {
  Acl acl;
  acl.catalogues = build_catalogues();
  acl.capabilities = build_capabilities();
  for (const auto& capability : acl.capabilities) {
    Collected collected;
    for (const auto& reference : capability.permissions) {
      collect(acl.catalogues, reference, collected);
    }
    Grant grant{capability.context, capability.windows};
    // Grants pile up under a key, one per capability that reaches it: "buddy_action" ends with
    // five, for manager, card, flyout, notch and capture, and a label needs to fit just one.
    for (const auto& key : collected.allow) acl.allowed[key].push_back(grant);
    for (const auto& key : collected.deny) acl.denied[key].push_back(grant);
  }
  return acl;
}

}  // namespace tumbleden
