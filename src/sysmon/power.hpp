#pragma once
// Where the machine's power comes from and how its battery is doing, read afresh from the kernel's
// power-supply folder on every call. Stateless; safe on any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "sysmon/sample.hpp"
#include "sysmon/system.hpp"

namespace tumbleden::sysmon {

PowerReading read_power_sources(const SysRoot& root = sysroot_in_use());

// The attribute file of a supply, trimmed; none when it cannot be read.
std::optional<std::string> read_supply_attr(const std::filesystem::path& entry, std::string_view name);
// An attribute as a number: unsigned decimal with an optional leading "+"; anything else is none.
std::optional<std::uint64_t> supply_number(std::string_view text);

}  // namespace tumbleden::sysmon
