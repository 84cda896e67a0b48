// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <windows.h>

#include <random>
#include <system_error>

namespace varnox::test {

// Tries random names below the temporary path until one can be created. Only a name that is
// already taken leads to another attempt; any other error, or 100 taken names, ends in the
// exception.
std::filesystem::path makeFreshDirectory() {
  const std::filesystem::path root = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    // The mask leaves 24 bits, which is at most six hex digits; 0xAB becomes "0000AB".
    swprintf(name, 32, L"varnox-test-%06X", static_cast<unsigned>(random() & 0xFFFFFFu));
    const std::filesystem::path path = root / name;
    if (::CreateDirectoryW(path.c_str(), nullptr))
      return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                          "cannot create a directory in " + root.string());
}

} // namespace varnox::test
