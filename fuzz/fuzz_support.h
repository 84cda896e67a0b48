// SPDX-License-Identifier: MIT
// Shared helpers of the fuzz targets: property checks that stop the run with
// a clear message, and splitting the fuzzer's bytes into several texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace varnox::fuzz {

// Stops the run when a property does not hold; libFuzzer then saves the input.
inline void require(bool holds, const char* property) {
  if (holds)
    return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `text` between `separator` bytes; n separators give n + 1 parts.
inline std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1)
    parts.emplace_back(text.substr(start, end - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

// A text as the program holds one: it ends at its first NUL.
inline std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

} // namespace varnox::fuzz
