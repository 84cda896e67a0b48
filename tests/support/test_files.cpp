// SPDX-License-Identifier: MIT
#include "support/test_files.h"

#include <cstdint>

namespace varnox::test {

// Builds repeatable text and lists directory names. The fixed starting state makes the generator's
// numbers the same everywhere; whole numbers are appended, so the text can exceed `size` by a few
// characters. Every eighth number ends a line.
std::string pseudoRandomText(std::size_t size) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += std::to_string(state >> 8) + ((state & 7) == 0 ? "\n" : " ");
  }
  return text;
}

// Does not descend into subdirectories, whose own names are included; a missing directory throws.
std::set<std::string> namesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

} // namespace varnox::test
