/*
 * Lists the mounted file systems and turns those worth showing into volume rows, the system volume
 * first. The mount table is filtered and freed of repeats, sizes are asked only for places that
 * could show, and each mount then becomes a row or nothing. The finished rows stay in the sampler
 * for 30 seconds, so the caller must hold the sampler's lock.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "base/encoding.hpp"
#include "sysmon/sampler.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;

// Mounts of these types are left out of the mount list itself, even at "/".
constexpr std::array<std::string_view, 18> kHiddenTypes = {
    "rootfs", "sysfs", "proc", "devtmpfs", "cgroup", "cgroup2", "pstore", "squashfs", "rpc_pipefs",
    "iso9660", "devpts", "hugetlbfs", "mqueue", "tmpfs", "nfs", "nfs4", "cifs", "autofs"};
// Plain text prefixes: "/home" matches the mount point itself, while "/mnt/" needs something after
// the slash.
constexpr std::array<std::string_view, 6> kShownPrefixes = {"/home", "/media/", "/mnt/", "/run/media/", "/srv", "/data"};
// Refused a size and a row anywhere but at "/", so an overlay root still shows while an overlay
// under "/srv" does not.
constexpr std::array<std::string_view, 6> kNotShownTypes = {"tmpfs", "devtmpfs", "squashfs", "overlay", "efivarfs", "ramfs"};

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Of everything under /run only /run/media stays, where removable disks are commonly mounted.
bool dropped_line(const MountLine& m) {
  return one_of(m.file_system, kHiddenTypes) || starts(m.mount_point, "/sys") || starts(m.mount_point, "/proc") ||
         (starts(m.mount_point, "/run") && !starts(m.mount_point, "/run/media")) || starts(m.device, "sunrpc");
}

// The rows the list can show: the system volume, and the data places on a real file system.
bool could_show(std::string_view mount_point, std::string_view file_system) {
  if (mount_point == "/") return true;
  return std::any_of(kShownPrefixes.begin(), kShownPrefixes.end(), [&](std::string_view p) { return starts(mount_point, p); }) &&
         !one_of(file_system, kNotShownTypes);
}

}  // namespace

std::vector<MountedVolume> list_mounted_volumes(const SysRoot& root, SysEnv& env) {
  std::vector<MountedVolume> out;
  std::optional<std::string> text = read_bounded(root.proc / "mounts", kTableLimit);
  if (!text) return out;
  for (MountLine& m : mounts_of(*text)) {
    // The kernel escapes what a path cannot hold; a mount point with a NUL would name another path.
    if (dropped_line(m) || m.mount_point.find('\0') != std::string::npos) continue;
    // Paths are compared piece by piece, so "/mnt//a" equals "/mnt/a". Device and type must match
    // too: another device on the same mount point stays in the list.
    const bool again = std::any_of(out.begin(), out.end(), [&](const MountedVolume& v) {
      return std::filesystem::path(v.mount_point) == std::filesystem::path(m.mount_point) && v.device == m.device &&
             v.file_system == m.file_system;
    });
    if (again) continue;
    // The strings are moved out of m, which must not be read after this. The sizes start at 0.
    MountedVolume v{std::move(m.device), std::move(m.file_system), std::move(m.mount_point)};
    // statvfs only where a row can come of it: a hung network or FUSE mount elsewhere would hold
    // the whole reading, and with it the sampler's lock.
    if (could_show(v.mount_point, v.file_system)) {
      // On failure the total stays 0, which volume_reading takes as no row.
      if (std::optional<VfsFigures> f = env.statvfs(v.mount_point)) {
        v.total = mul_sat(f->fragment_size, f->blocks);
        v.available = mul_sat(f->fragment_size, f->blocks_available);
        v.read_only = f->read_only;
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<VolumeReading> volume_reading(const MountedVolume& v) {
  if (v.read_only || v.total == 0 || !could_show(v.mount_point, v.file_system)) return std::nullopt;
  VolumeReading r;
  r.mount = lossy_utf8(v.mount_point);
  r.total = v.total;
  // Keeps available from exceeding total, so a used size worked out from the two cannot wrap below
  // 0.
  r.available = std::min(v.available, v.total);
  if (v.mount_point == "/") {
    r.name = "System";
    r.startup = true;
    return r;
  }
  std::string_view mp = v.mount_point;
  std::string_view last;
  std::size_t start = 0;
  // Keeps the last piece that is not empty, so a slash at the end does no harm: "/mnt/usb/" gives
  // "usb".
  while (start <= mp.size()) {
    const std::size_t slash = mp.find('/', start);
    const std::string_view part = mp.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty()) last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  r.name = lossy_utf8(last.empty() ? mp : last);
  return r;
}

std::vector<VolumeReading> sample_volumes(SysmonSampler& s, MonoTime now) {
  // The caller gets a copy of the cached rows. An empty list is cached as well, so a new disk can
  // take up to 30 seconds to appear.
  if (s.volume_cache && now - s.volume_cache->first < 30s) return s.volume_cache->second;
  std::vector<VolumeReading> rows;
  for (const MountedVolume& v : list_mounted_volumes(s.root(), s.env()))
    if (std::optional<VolumeReading> r = volume_reading(v)) rows.push_back(std::move(*r));
  // Stable, so volumes of the same name keep the order of the mount table.
  std::stable_sort(rows.begin(), rows.end(), [](const VolumeReading& a, const VolumeReading& b) {
    if (a.startup != b.startup) return a.startup;
    return a.name < b.name;
  });
  rows.erase(std::unique(rows.begin(), rows.end(), [](const VolumeReading& a, const VolumeReading& b) { return a.mount == b.mount; }),
             rows.end());
  s.volume_cache = std::make_pair(now, rows);
  return rows;
}

}  // namespace tumbleden::sysmon
