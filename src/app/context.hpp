#pragma once
// The application context compiled into the program: identity, the pages' content-security policy,
// component settings, package information, the default window icon and the permission table.
// Built once at start, before the window shell, and read-only afterwards. The page assets and their
// script hashes live with the asset table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/acl.hpp"
#include "base/json.hpp"
#include "updates/update.hpp"

namespace tumbleden {

struct Identity {
  std::string product_name;
  std::string identifier;
  SemVer version;
  std::string description;
};

struct CspDirective {
  std::string name;
  std::string sources;
};

// Only used when building against a development server.
struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string code_name;
};

struct AppContext {
  Identity identity;
  std::vector<CspDirective> csp;  // in the order the policy is written
  BuildSettings build;
  std::vector<std::string> icon_files;  // packaging icons, in order
  json::Json components;                // component name → its settings; only "updater"
  PackageInfo package;
  // For every window that sets no icon of its own: PNG images of one picture, 32 to 256 pixels.
  std::vector<std::span<const std::uint8_t>> window_icons;
  Acl acl;
};

// Reads nothing from the environment. Throws std::logic_error when a compiled-in text does not
// parse; start-up cannot go on without the context.
AppContext generated_context();

// Pages carry this text where a style nonce belongs (the pet page's inline style element); the
// shell replaces each occurrence with the nonce it serves in the policy.
inline constexpr std::string_view kStyleNoncePlaceholder = "__TUMBLEDEN_STYLE_NONCE__";

// A fresh nonce: 16 bytes from the kernel's random source, as 32 hex digits.
std::string make_style_nonce();

// The Content-Security-Policy of one served page: the directives of the context, style-src with
// "'nonce-<nonce>'" added when the page has a nonce, and script-src of "'self'" and the script
// hashes (each already in its "'sha256-…'" form), joined by "; ".
std::string served_csp(const AppContext& context, std::span<const std::string_view> script_hashes,
                       std::optional<std::string_view> style_nonce);

}  // namespace tumbleden
