// SPDX-License-Identifier: MIT
// Small helpers that several test areas share: finding a real tool and a
// text that is the same on every run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace varnox::test {

// The program `name` in an absolute PATH entry, searched the way varnox
// searches for archivers; absent when it is not installed.
[[nodiscard]] std::optional<std::filesystem::path> findTool(std::string_view name);

// Sets (a value) or removes (nullopt) a variable of the test process's own
// environment, where both the C runtime and the system read it.
void setTestEnvironment(const std::string& name, const std::optional<std::string>& value);

// About `size` bytes of digits and blanks, the same on every run. It does not
// compress to nothing, so the middle of an archive made of it lies in its data.
[[nodiscard]] std::string pseudoRandomText(std::size_t size = 40000);

// The names at the top of `directory`.
[[nodiscard]] std::set<std::string> namesIn(const std::filesystem::path& directory);

} // namespace varnox::test
