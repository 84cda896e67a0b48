// SPDX-License-Identifier: MIT
#include "support/test_files.h"

#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace varnox::test {

// Looks up programs in PATH and changes the process environment. The first match in PATH order
// wins; relative and empty entries are skipped, and directories are ruled out because they too can
// pass the X_OK test.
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

// The 1 lets setenv replace an existing value. An empty text sets the variable; only nullopt
// removes it.
void setTestEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

} // namespace varnox::test
