/*
 * Assembles the application context from compiled-in values and writes the policy text served with
 * a page. The context holds the fixed directives; served_csp adds what varies, namely the script
 * hashes and, if the page has one, a nonce such as make_style_nonce produces.
 */
#include "app/context.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "base/encoding.hpp"
#include "base/version.hpp"

// Build settings, overridable with -D at configure time.
#ifndef TUMBLEDEN_UPDATE_FEED
#error "TUMBLEDEN_UPDATE_FEED must be defined by the build"
#endif
#ifndef TUMBLEDEN_UPDATER_PUBKEY
#error "TUMBLEDEN_UPDATER_PUBKEY must be defined by the build"
#endif
#ifndef TUMBLEDEN_PET_SITE_ORIGIN
#error "TUMBLEDEN_PET_SITE_ORIGIN must be defined by the build"
#endif
#ifndef TUMBLEDEN_AUTHORS
#error "TUMBLEDEN_AUTHORS must be defined by the build"
#endif

namespace tumbleden {
namespace {

#include "app/window_icons.inc"

constexpr std::string_view kDescription = "Desktop pets that wander your screen";

// The compiled-in version must be a plain release version.
SemVer parse_version(std::string_view text) {
  // A pre-release or build suffix is refused as well as unreadable text: x.y.z passes, x.y.z-rc.1
  // and x.y.z+5 throw.
  std::optional<SemVer> v = parse_semver(text);
  if (!v || !v->pre.empty() || !v->build.empty()) throw std::logic_error(fmt::format("bad version {}", text));
  return *v;
}

// There is no script-src here because served_csp appends it; adding one would put the directive in
// the policy twice, and browsers ignore the second.
std::vector<CspDirective> policy() {
  return {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc: http://ipc.localhost tumbleden: http://tumbleden.localhost"},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"img-src",
       fmt::format("'self' data: blob: tumbleden: http://tumbleden.localhost {}", TUMBLEDEN_PET_SITE_ORIGIN)},
      {"object-src", "'none'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
}

json::Json components() {
  json::Json updater = json::Json::object();
  updater["endpoints"] = json::Json::array({TUMBLEDEN_UPDATE_FEED});
  updater["pubkey"] = TUMBLEDEN_UPDATER_PUBKEY;
  updater["requireSignedVersion"] = true;
  updater["windows"] = json::Json{{"installMode", "passive"}};
  json::Json all = json::Json::object();
  all["updater"] = std::move(updater);
  return all;
}

}  // namespace

AppContext generated_context() {
  AppContext context;
  const SemVer version = parse_version(kVersion);
  context.identity = {kProductName, kIdentifier, version, std::string(kDescription)};
  context.csp = policy();
  context.build = {"http://localhost:1420/", "../dist"};
  context.icon_files = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
  context.components = components();
  context.package = {kProductName, version, TUMBLEDEN_AUTHORS, std::string(kDescription), "tumbleden"};
  // Copies the views, not the pictures; the image bytes stay in the compiled-in arrays.
  context.window_icons.assign(std::begin(kWindowIcons), std::end(kWindowIcons));
  context.acl = build_acl();
  return context;
}

std::string make_style_nonce() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // The kernel may deliver fewer bytes than asked, so the loop continues after those it has: 10
    // bytes, then the other 6. A call interrupted by a signal is repeated with nothing counted.
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  return encode_hex(std::span<const std::uint8_t>(bytes));
}

std::string served_csp(const AppContext& context, std::span<const std::string_view> script_hashes,
                       std::optional<std::string_view> style_nonce) {
  std::string out;
  for (const auto& directive : context.csp) {
    out += fmt::format("{} {}", directive.name, directive.sources);
    // Once a nonce is present, browsers ignore 'unsafe-inline' in the same directive, so an inline
    // style element must carry this nonce to apply.
    if (style_nonce && directive.name == "style-src") out += fmt::format(" 'nonce-{}'", *style_nonce);
    out += "; ";
  }
  // Written last and without a closing separator; each directive before it has already added its
  // own "; ".
  out += "script-src 'self'";
  for (std::string_view hash : script_hashes) (out += " ") += hash;
  return out;
}

}  // namespace tumbleden
