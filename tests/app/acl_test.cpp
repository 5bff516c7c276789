/*
 * Checks the access table that decides which window may call which command. One set of tests asks
 * the table's check for single calls by command, window label and whether the page is local.
 * Others read the catalogues and the resolved grants directly, so a permission that was added,
 * lost or moved to another window shows up even if no listed call covers it. The tests share one
 * table, built at first use and not changed afterwards, so they can run in any order.
 */
#include "app/acl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace tumbleden {
namespace {

// The two lists run in parallel: entry i of kLabels is a concrete label that pattern i of kKinds
// matches. They differ just for pets, whose pattern ends in a star. A new window kind belongs in
// both.
const std::vector<std::string> kKinds = {"manager", "pet-*", "card", "flyout", "notch", "capture"};
const std::vector<std::string> kLabels = {"manager", "pet-1a2b3c4d", "card", "flyout", "notch", "capture"};

// Built on the first call and kept for the whole run; the const reference keeps one test from
// changing what the next one sees.
const Acl& table() {
  static const Acl acl = build_acl();
  return acl;
}

// The exact error text for a refused call. The key is repeated as it was asked, so an unknown
// command and a known one without a grant read alike and the caller can't tell them apart.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Turns a result into one string, so a single comparison covers both the verdict and the wording,
// and a failure prints the error text.
std::string outcome(const Result<void>& result) { return result.ok() ? "allowed" : result.error(); }

TEST(Acl, ChecksCallsByWindowLabel) {
  struct Case {
    std::string command;
    std::string label;
    bool allowed;
  };
  // The allowed rows matter as much as the refused ones: a table that refused everything would
  // pass a list of refusals alone. The same command appears under several labels to show that the
  // label decides, as with notes_save, refused to the card but granted to the notch.
  const Case cases[] = {
      {"pet_set_frame", "manager", false},
      {"pet_init", "manager", false},
      {"summon", "pet-1a2b3c4d", false},
      {"summon", "manager", true},
      {"pet_init", "card", false},
      {"pet_set_frame", "pet-1a2b3c4d", true},
      {"buddy_action", "pet-1a2b3c4d", false},
      {"buddy_action", "card", true},
      {"buddy_action", "flyout", true},
      {"buddy_action", "notch", true},
      {"buddy_action", "capture", true},
      {"buddy_action", "manager", true},
      {"notes_save", "card", false},
      {"notes_save", "notch", true},
      {"plugin:window|close", "pet-1a2b3c4d", false},
      {"plugin:window|close", "manager", true},
      {"plugin:window|start_dragging", "card", false},
      {"plugin:window|set_size", "manager", false},
      {"plugin:event|listen", "manager", true},
      {"plugin:event|listen", "pet-1a2b3c4d", true},
      {"plugin:event|listen", "card", true},
      {"plugin:event|listen", "flyout", true},
      {"plugin:event|listen", "notch", true},
      {"plugin:event|listen", "capture", true},
      // The day companion: every companion window acts, the manager alone reads the view and the stats.
      {"buddy_action", "capture", true},
      {"buddy_action", "card", true},
      {"buddy_view", "capture", false},
      {"buddy_stats", "capture", false},
      {"buddy_stats", "manager", true},
      // "pet-*" matches an empty tail; letter case and a missing hyphen match nothing.
      {"pet_init", "pet-", true},
      {"plugin:event|listen", "pet-", true},
      {"plugin:event|listen", "Manager", false},
      {"get_snapshot", "Manager", false},
      {"plugin:event|listen", "PET-1", false},
      {"plugin:event|listen", "pets", false},
      {"pet_init", "pets", false},
      {"plugin:event|listen", "card2", false},
      {"plugin:event|listen", "", false},
      // Names that no catalogue holds.
      {"no_such_command", "manager", false},
      {"Get_snapshot", "manager", false},
      {"get_snapshot ", "manager", false},
      {"plugin:event|Listen", "manager", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label);
    // The last argument says that the page is local; RemotePagesCanCallNothing covers the other
    // value.
    EXPECT_EQ(outcome(table().check(c.command, c.label, true)), c.allowed ? "allowed" : refusal(c.command));
  }
}

TEST(Acl, NoWindowMayCallComponentCommands) {
  for (const char* owner :
       {"autostart", "dialog", "global-shortcut", "usage", "log", "notification", "opener", "updater"}) {
    // The lookup throws when a component has no catalogue, which fails the test. The two
    // assertions below it keep an empty catalogue from passing without a single call being
    // checked.
    const Catalogue& catalogue = table().catalogues.at(owner);
    ASSERT_TRUE(catalogue.default_set.has_value()) << owner;
    ASSERT_FALSE(catalogue.permissions.empty()) << owner;
    for (const auto& permission : catalogue.permissions) {
      for (const auto& command : permission.allow) {
        // Rebuilds the full key that check expects from the short name in the catalogue: owner
        // "log" and a command c give "plugin:log|c". Being listed in a catalogue makes a command
        // known, but it takes a grant to a window to make it callable.
        const std::string key = std::string("plugin:") + owner + "|" + command;
        for (const auto& label : kLabels) {
          EXPECT_EQ(outcome(table().check(key, label, true)), refusal(key)) << label;
        }
      }
    }
  }
}

TEST(Acl, RemotePagesCanCallNothing) {
  // Walks the keys that do hold grants, so a refusal here comes from the page not being local and
  // not from an unknown key.
  for (const auto& [key, grants] : table().allowed) {
    for (const auto& label : kLabels) EXPECT_FALSE(table().check(key, label, false).ok()) << key;
  }
}

// Derives permission identifiers from command names, in the order given: "pet_set_frame" becomes
// "allow-pet-set-frame". Every underscore is replaced, not just the first.
std::vector<std::string> allow_ids(std::initializer_list<std::string_view> commands) {
  std::vector<std::string> ids;
  for (auto c : commands) {
    std::string id = "allow-" + std::string(c);
    std::replace(id.begin(), id.end(), '_', '-');
    ids.push_back(id);
  }
  return ids;
}

TEST(Acl, ApplicationCatalogueHoldsThePairsAndTheSixSets) {
  const Catalogue& app = table().catalogues.at(std::string(kAppCatalogue));
  EXPECT_FALSE(app.default_set.has_value());

  std::set<std::string> commands;
  // Permissions lie in pairs, the allow entry at an even index and its deny twin right after it,
  // hence the step of two.
  for (std::size_t i = 0; i < app.permissions.size(); i += 2) {
    const Permission& allow = app.permissions[i];
    const Permission& deny = app.permissions[i + 1];
    ASSERT_EQ(allow.allow.size(), 1u);
    const std::string& command = allow.allow[0];
    EXPECT_EQ(allow_ids({command}), std::vector<std::string>{allow.identifier});
    EXPECT_TRUE(allow.deny.empty());
    // Dropping the five letters of "allow" leaves the hyphen and the rest, so "allow-pet-init"
    // must be followed by "deny-pet-init".
    EXPECT_EQ(deny.identifier, "deny" + allow.identifier.substr(5));
    EXPECT_TRUE(deny.allow.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{command});
    commands.insert(command);
  }
  // The set drops repeats, so this count and the next one together prove that no command has two
  // pairs: 89 distinct commands make exactly 178 permissions.
  EXPECT_EQ(commands.size(), 89u);
  EXPECT_EQ(app.permissions.size(), 2 * commands.size());
  // A spot check with literal names, independent of allow_ids: the identifier has hyphens
  // throughout while the command keeps its underscores.
  const auto share = std::find_if(app.permissions.begin(), app.permissions.end(),
                                  [](const Permission& p) { return p.identifier == "allow-habits-share-copy"; });
  ASSERT_NE(share, app.permissions.end());
  EXPECT_EQ(share->allow, std::vector<std::string>{"habits_share_copy"});

  // Both the order of the sets and the order inside each one count, since vectors are compared.
  // Commands shared between windows are listed again in each set: buddy_action is in five,
  // notes_save in four. Adding a command means updating its set here and the totals in this test
  // and the next.
  const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
      {"manager-commands",
       allow_ids({"get_snapshot",    "manager_ready",   "import_paths",      "import_dialog",     "take_imports",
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
                  "update_news_seen"})},
      {"pet-commands",
       allow_ids({"pet_init", "pet_ready", "pet_set_frame", "pet_walk", "pet_walk_stop", "pet_set_interactive",
                  "pet_set_shape", "pet_pose", "pet_context_menu", "pet_set_scale", "pet_persist", "pet_log",
                  "pet_hover", "pet_care", "pet_collect", "pet_nudge"})},
      {"card-commands", allow_ids({"card_init", "card_action", "card_fit", "buddy_action"})},
      {"flyout-commands", allow_ids({"flyout_init", "flyout_fit", "flyout_action", "buddy_action", "notes_save"})},
      {"notch-commands", allow_ids({"notch_init", "notch_fit", "notch_action", "buddy_action", "notes_save"})},
      {"capture-commands", allow_ids({"capture_init", "capture_hide", "capture_blur", "buddy_action", "notes_save"})},
  };
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(app.sets.size(), sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(app.sets[i].identifier, sets[i].first);
    EXPECT_EQ(app.sets[i].permissions, sets[i].second) << sets[i].first;
  }
  // Guards the expected lists themselves. With the three commands that the card, flyout, notch and
  // capture sets each have of their own, the sum is 61 + 16 + 4 * 3 = 89, the catalogue's total.
  EXPECT_EQ(sets[0].second.size(), 61u);
  EXPECT_EQ(sets[1].second.size(), 16u);
}

TEST(Acl, ResolvedTableGrantsEachWindowItsOwnCommands) {
  const Acl& acl = table();
  EXPECT_TRUE(acl.denied.empty());
  ASSERT_EQ(acl.capabilities.size(), 6u);

  // Window patterns granted each key, and the application commands per window.
  std::map<std::string, std::set<std::string>> patterns_of;
  // Both maps turn the table around: from key to the patterns granted it, and from pattern to its
  // application commands. The checks below rest on them.
  std::map<std::string, std::set<std::string>> app_commands_of;
  for (const auto& [key, grants] : acl.allowed) {
    for (const auto& grant : grants) {
      EXPECT_EQ(grant.context, PageContext::Local);
      // One pattern per grant is what lets the code below take windows[0] as the whole grant.
      ASSERT_EQ(grant.windows.size(), 1u);
      // The insert reports false when the pattern is already there, so a key granted twice to the
      // same window fails even though the sets would hide it.
      EXPECT_TRUE(patterns_of[key].insert(grant.windows[0]).second) << "two grants for " << key;
      if (!key.starts_with("plugin:")) app_commands_of[grant.windows[0]].insert(key);
    }
  }

  // Every application command is callable from some window.
  std::size_t app_keys = 0;
  // Adds 1 for each key without the "plugin:" prefix, which is how application commands are told
  // from shell commands.
  for (const auto& [key, patterns] : patterns_of) app_keys += !key.starts_with("plugin:");
  EXPECT_EQ(app_keys, 89u);
  EXPECT_EQ(patterns_of.at("buddy_action"), (std::set<std::string>{"manager", "card", "flyout", "notch", "capture"}));
  EXPECT_EQ(patterns_of.at("notes_save"), (std::set<std::string>{"manager", "flyout", "notch", "capture"}));
  EXPECT_EQ(app_commands_of.at("manager").size(), 61u);
  EXPECT_EQ(app_commands_of.at("pet-*").size(), 16u);
  // Only the start of the name is looked at, so rename_pet is fine for the manager while a name
  // such as pet_init is not.
  for (const auto& command : app_commands_of.at("manager")) {
    for (const char* prefix : {"pet_", "card_", "flyout_", "notch_", "capture_"}) {
      EXPECT_FALSE(command.starts_with(prefix)) << command;
    }
  }

  // Shell commands: the core default set for all six kinds, three window commands for the manager.
  const std::set<std::string> all(kKinds.begin(), kKinds.end());
  std::map<std::string, std::size_t> defaults_per_facility;
  std::set<std::string> manager_only;
  for (const auto& [key, patterns] : patterns_of) {
    if (!key.starts_with("plugin:")) continue;
    // A shell key is either granted to all six patterns or to the manager alone; anything between
    // the two fails in the other branch.
    if (patterns == all) {
      // Cuts out the facility between the prefix and the bar. In "plugin:window|close" the prefix
      // takes 7 characters and the bar is at 13, so 6 characters from 7 give "window".
      ++defaults_per_facility[key.substr(7, key.find('|') - 7)];
    } else {
      EXPECT_EQ(patterns, std::set<std::string>{"manager"}) << key;
      manager_only.insert(key);
    }
  }
  // The whole map is compared, so a facility that is not named here fails as well, even with one
  // command. The numbers add up to the 92 checked below.
  const std::map<std::string, std::size_t> expected = {{"window", 28}, {"webview", 4}, {"event", 4},
                                                       {"app", 8},     {"menu", 22},   {"tray", 12},
                                                       {"image", 5},   {"path", 8},    {"resources", 1}};
  EXPECT_EQ(defaults_per_facility, expected);
  std::size_t core_total = 0;
  for (const auto& [facility, n] : defaults_per_facility) core_total += n;
  EXPECT_EQ(core_total, 92u);
  EXPECT_EQ(manager_only,
            (std::set<std::string>{"plugin:window|close", "plugin:window|destroy", "plugin:window|start_dragging"}));
  for (const auto& key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                          "plugin:window|inner_size", "plugin:resources|close", "plugin:menu|popup"}) {
    // The index operator gives an empty set for a key that has no grant, so a missing key shows as
    // a mismatch under its own name instead of an exception.
    EXPECT_EQ(patterns_of[key], all) << key;
  }
}

TEST(Acl, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A star takes any run of characters, also an empty one, which is why "a**" matches "a". The
  // rest must match exactly, with letter case, over the whole label: "xpet-1" fails at the front
  // and "cards" at the end. "acb" fails "a*b*c" because no c follows its b.
  const Case cases[] = {
      {"*", "", true},          {"*", "anything", true},    {"pet-*", "pet-", true},  {"pet-*", "pet-1", true},
      {"pet-*", "pets", false}, {"pet-*", "xpet-1", false}, {"a*b*c", "abbbc", true}, {"a*b*c", "acb", false},
      {"a**", "a", true},       {"card", "card", true},     {"card", "cards", false}, {"card", "Card", false},
      {"", "", true},           {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

}  // namespace
}  // namespace tumbleden
