/*
 * Finds compiled-in page files by key and unpacks them on demand. A lookup gives a pointer into
 * the table, and decompress turns that entry's brotli bytes into a new string, so each call
 * unpacks afresh.
 */
#include "app/assets.hpp"

#include <algorithm>
#include <cstdint>

#include <brotli/decode.h>

namespace tumbleden::assets {

const Asset* find(std::string_view key) {
  std::span<const Asset> table = all();
  auto it =
      std::lower_bound(table.begin(), table.end(), key, [](const Asset& a, std::string_view k) { return a.key < k; });
  // The search stops at the first key not less than the wanted one, which may be a different key
  // or the end.
  return it != table.end() && it->key == key ? &*it : nullptr;
}

Result<std::string> decompress(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return make_error("out of memory");
  std::string out;
  const std::uint8_t* in = asset.brotli.data();
  std::size_t in_left = asset.brotli.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t done = out.size();
    // The buffer doubles while output remains: 64 KiB, then 128, then 256.
    out.resize(std::max<std::size_t>(done * 2, 64 * 1024));
    std::uint8_t* next = reinterpret_cast<std::uint8_t*>(out.data()) + done;
    std::size_t out_left = out.size() - done;
    r = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    // Cuts off the unwritten tail, so the size is again the count of decoded bytes.
    out.resize(out.size() - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  // A stream cut short asks for more input; the table holds whole streams, so that is a fault too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0)
    return make_error("asset " + std::string(asset.key) + " is not a whole brotli stream");
  return out;
}

}  // namespace tumbleden::assets
