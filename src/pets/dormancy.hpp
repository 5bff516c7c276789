#pragma once
// Dormancy: the pets rest while nobody can see the screen. Four reasons (bits 1, 2, 4, 8); no
// source on this desktop sets one, and the cursor watcher ends any it finds.
#include <cstdint>
#include <functional>
#include <string_view>

namespace tumbleden {
namespace shell {
class App;
}

namespace pets {

inline constexpr std::uint8_t kDormancyReasons[] = {1, 2, 4, 8};
inline constexpr std::string_view kDormancyTarget = "tumbleden_lib::dormancy";

// Sets or clears one reason; only the change that empties or fills the set logs and tells the pets.
void set_pets_dormant(shell::App& app, std::uint8_t reason, bool on);

// The slot a source of reasons would call; stored once by the live start.
using DormancyHook = std::function<void(std::uint8_t reason, bool on)>;
void set_dormancy_hook(DormancyHook hook);
const DormancyHook& dormancy_hook();

}  // namespace pets
}  // namespace tumbleden
