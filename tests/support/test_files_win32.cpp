// SPDX-License-Identifier: MIT
#include "support/test_files.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace varnox::test {

// Looks up programs in PATH and changes both copies of the environment. The first match in PATH
// order wins, and relative entries are skipped.
std::optional<fs::path> findTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::istringstream entries(path ? path : "");
  for (std::string entry; std::getline(entries, entry, ';');) {
    // All three forms are tried in one directory before the next: "tar", "tar.com", "tar.exe".
    for (const char* extension : {"", ".com", ".exe"}) {
      const fs::path candidate = fs::path(entry) / (std::string(name) + extension);
      // With an error code, a candidate that cannot be examined counts as no match instead of
      // throwing.
      std::error_code error;
      if (fs::path(entry).is_absolute() && fs::is_regular_file(candidate, error))
        return candidate;
    }
  }
  return std::nullopt;
}

void setTestEnvironment(const std::string& name, const std::optional<std::string>& value) {
  // Going through u8string makes path read the bytes as UTF-8 rather than in the active code page.
  const std::wstring wideName = fs::path(std::u8string(name.begin(), name.end())).wstring();
  const std::wstring wideValue = value ? fs::path(std::u8string(value->begin(), value->end())).wstring() : L"";
  // The C runtime's copy and the process's own; an empty value removes it.
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
  ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
}

} // namespace varnox::test
