// SPDX-License-Identifier: MIT
#include "support/test_files.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace varnox::test {

// Finds an executable along PATH and makes repeatable filler text for tests. Relative and empty
// PATH entries are skipped, so the result does not depend on the current directory.
std::optional<fs::path> findTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::istringstream entries(path ? path : "/usr/bin:/bin");
  for (std::string entry; std::getline(entries, entry, ':');) {
    const fs::path candidate = fs::path(entry) / name;
    if (fs::path(entry).is_absolute() && !fs::is_directory(candidate) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

// The fixed start value gives the same text on every run. Whole numbers are appended, so the
// result can be slightly longer than size.
std::string pseudoRandomText(std::size_t size) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += std::to_string(state >> 8) + ((state & 7) == 0 ? "\n" : " ");
  }
  return text;
}

} // namespace varnox::test
