// The usage client's texts: any bytes read as a state record or a body round-trip exactly, and a body
// built from any bytes (texts that are not UTF-8 included) reads back as the service receives it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "updates/usage.hpp"

using namespace tumbleden;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto state = usage::parse_state(bytes)) {
    if (!usage::valid_install_id(state->install_id)) __builtin_trap();
    if (usage::parse_state(usage::write_state(*state)) != state) __builtin_trap();
  }
  if (auto body = usage::parse_body(bytes)) {
    const std::string text = usage::write_body(*body);
    if (usage::parse_body(text) != usage::repaired(*body)) __builtin_trap();
  }

  // A body whose texts are the NUL-separated pieces of the input.
  std::vector<std::string> pieces(1);
  for (char c : bytes) {
    if (c == '\0') pieces.emplace_back();
    else pieces.back() += c;
  }
  std::size_t next = 0;
  auto take = [&] { return next < pieces.size() ? pieces[next++] : std::string(); };
  usage::Body built;
  built.product_key = take();
  built.install_id = take();
  built.app_version = take();
  built.start_reason = static_cast<std::uint8_t>(size % 3);
  if (pieces.size() % 2 == 0) built.system.name = take();
  if (pieces.size() % 3 == 0) built.system.version = take();
  while (next < pieces.size()) {
    usage::Event e;
    e.name = take();
    e.at = size * 2654435761u;
    for (int k = 0; k < 2 && next < pieces.size(); ++k) {
      std::string key = take();
      e.props.emplace_back(std::move(key), take());
    }
    built.events.push_back(std::move(e));
  }
  const std::string written = usage::write_body(built);
  const auto read = usage::parse_body(written);
  if (!read || *read != usage::repaired(built)) __builtin_trap();
  if (usage::write_body(*read) != written) __builtin_trap();
  return 0;
}
