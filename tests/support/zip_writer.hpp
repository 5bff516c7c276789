/*
 * Builds a zip archive in memory as a string. For each item, a local header, the name and the
 * packed bytes go straight to the output, while the matching directory record gathers in a second
 * string that is appended after the last item. Optional ZIP64 records and the end record close the
 * archive. The overrides change only the header values written, while the data, its packing and
 * the offsets stay true, so one override breaks one thing.
 */
#pragma once
// Zip packages written byte by byte, so tests can make them good or broken in exactly one way.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tumbleden::testing {

struct ZipItem {
  std::string name;
  std::string data;                            // unpacked
  std::uint16_t method = 8;                    // 0 stored, 8 deflate; another number stores the data as it is
  bool encrypted = false;                      // sets the flag only
  std::optional<std::uint32_t> declared_size;  // a lie about the unpacked size
  std::optional<std::uint32_t> crc;            // a wrong CRC
};

struct ZipOptions {
  std::optional<std::uint16_t> total_entries;  // what the end record announces
  // Announced in the end record only; the bytes written after it are still those of the comment,
  // so a larger number points past the end of the archive.
  std::optional<std::uint16_t> comment_length;
  std::string comment;
  // A ZIP64 end record and locator before the end record, announcing this many entries.
  std::optional<std::uint64_t> zip64_entries;
  // Read only when zip64_entries is set. False leaves a ZIP64 end record that no locator points
  // to.
  bool zip64_locator = true;
};

// Low byte first, as zip wants: 0x0800 is written as 00 08. Bits above the 16th are dropped.
inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate, as zip stores it.
inline std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream, without the zlib header and checksum that a
  // zip entry must not contain.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the stream's settings, so it is asked after the init. With that much room
  // a single Z_FINISH call takes in the whole input.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string zip_bytes(const std::vector<ZipItem>& items, const ZipOptions& options = {}) {
  std::string out, central;
  for (const ZipItem& item : items) {
    const std::string packed = item.method == 8 ? deflate_raw(item.data) : item.data;
    // The CRC covers the unpacked data, even for a deflated item.
    const std::uint32_t crc = item.crc.value_or(
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), item.data.size())));
    const std::uint32_t size = item.declared_size.value_or(static_cast<std::uint32_t>(item.data.size()));
    const std::uint16_t flags = (item.encrypted ? 1 : 0) | 0x800;
    // Taken before the local header is written, since the directory record must point at that
    // header's signature; the first item gets 0.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The 26 bytes that both headers share, from the version needed to the extra field's length.
    // The packed size is the real one even when declared_size lies about the unpacked size.
    auto common = [&](std::string& s) {
      put16(s, 20);
      put16(s, flags);
      put16(s, item.method);
      put16(s, 0);
      put16(s, 0x21);
      put32(s, crc);
      put32(s, static_cast<std::uint32_t>(packed.size()));
      put32(s, size);
      put16(s, static_cast<std::uint32_t>(item.name.size()));
      put16(s, 0);
    };
    put32(out, 0x04034b50);
    common(out);
    out += item.name;
    out += packed;
    put32(central, 0x02014b50);
    put16(central, 20);
    common(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += item.name;
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  const std::uint16_t count = options.total_entries.value_or(static_cast<std::uint16_t>(items.size()));
  if (options.zip64_entries) {
    const auto end64_at = static_cast<std::uint64_t>(out.size());
    put32(out, 0x06064b50);
    // The size counts what follows this field: 2+2+4+4+8+8+8+8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, *options.zip64_entries);
    put64(out, *options.zip64_entries);
    put64(out, central.size());
    put64(out, cd_offset);
    if (options.zip64_locator) {
      put32(out, 0x07064b50);
      put32(out, 0);
      put64(out, end64_at);
      put32(out, 1);
    }
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, options.comment_length.value_or(static_cast<std::uint16_t>(options.comment.size())));
  out += options.comment;
  return out;
}

}  // namespace tumbleden::testing
