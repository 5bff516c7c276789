#pragma once
// The permission table compiled into the program: which window may call which command.
//
// Catalogues hold permissions (allow/deny lists of command names) and permission sets; capabilities
// grant permissions to windows by label pattern; at start the capabilities are resolved into one
// map from command key to grants, and every call a page makes is checked against that map.
// Application commands are keyed by their own name ("pet_init"), shell commands by
// "plugin:<facility>|<command>" ("plugin:window|close").
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tumbleden {

// The owner of the application's own catalogue.
inline constexpr std::string_view kAppCatalogue = "__app-acl__";

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // identifiers within the same catalogue, in stored order
};

struct Catalogue {
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
  // Members of the default set; "core" lists other catalogues' defaults ("core:window:default").
  std::optional<std::vector<std::string>> default_set;
};

// Our own pages as the shell serves them, or a page loaded from a web address.
enum class PageContext { Local, Remote };

// Every window hosts one web view under the window's label, so grants go by window label alone.
struct Capability {
  std::vector<std::string> windows;  // label patterns
  PageContext context = PageContext::Local;
  std::vector<std::string> permissions;  // "manager-commands", "core:default", "core:window:allow-close"
};

struct Grant {
  PageContext context;
  std::vector<std::string> windows;
};

using ResolvedCommands = std::map<std::string, std::vector<Grant>, std::less<>>;

struct Acl {
  std::map<std::string, Catalogue, std::less<>> catalogues;
  std::vector<Capability> capabilities;
  ResolvedCommands allowed;  // one grant per capability that grants the command
  ResolvedCommands denied;

  // Allowed, or the refusal "Command <key> not allowed by ACL". Every call goes through here,
  // application commands included. Our shell delivers channel messages inline, so there is no
  // channel-fetch command that would need to bypass the check.
  Result<void> check(std::string_view command_key, std::string_view window_label, bool is_local_page) const;
};

// The program's table: catalogues, the six capabilities and their resolution. Throws
// std::logic_error when a capability names a permission that no catalogue holds.
Acl build_acl();

// Whole-label, case-sensitive match where '*' stands for any run of characters, including none.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tumbleden
