// SPDX-License-Identifier: MIT
#include "exec/drive_table.h"

#include <array>
#include <memory>

#include "platform/platform.h"

namespace varnox {
namespace {

using DriveTable = std::array<std::string, 26>;

// The pointer stays null until `allocateDriveTable` runs and is null again after `freeDriveTable`.
// Callers get a reference so they can replace the table itself.
std::unique_ptr<DriveTable>& table() {
  static std::unique_ptr<DriveTable> instance;
  return instance;
}

char letterOf(std::size_t index) { return static_cast<char>('A' + index); }

bool selected(std::string_view driveList, std::size_t index) {
  return driveList.find(letterOf(index)) != std::string_view::npos;
}

std::string prefixOf(std::size_t index) { return std::string{letterOf(index), ':', '\\'}; }

} // namespace

int driveDirectories(int code, std::string_view driveList) {
  auto& drives = table();
  switch (code) {
  case allocateDriveTable:
    // Allocating again discards saved directories and resets the entries to "A:\" through "Z:\".
    drives = std::make_unique<DriveTable>();
    for (std::size_t i = 0; i < drives->size(); ++i)
      (*drives)[i] = prefixOf(i);
    return 0;
  case saveDriveDirectories:
  case restoreDriveDirectories:
    // Without a table, saving and restoring succeed and do nothing.
    if (!drives)
      return 0;
    for (std::size_t i = 0; i < drives->size(); ++i) {
      if (!selected(driveList, i))
        continue;
      // `driveDirectory` counts from 1: index 2 is drive C, asked for as 3, and a result of "WORK"
      // is stored as "C:\WORK". An absent result keeps the previous entry.
      if (code == restoreDriveDirectories)
        platform::restoreDriveDirectory((*drives)[i]);
      else if (auto directory = platform::driveDirectory(static_cast<int>(i) + 1))
        (*drives)[i] = prefixOf(i) + *directory;
    }
    return 0;
  case freeDriveTable: drives.reset(); return 0;
  default: return -1;
  }
}

// The view points into the table, so a later save, allocation or free can invalidate it.
std::string_view driveEntry(char letter) {
  const auto& drives = table();
  if (!drives || letter < 'A' || letter > 'Z')
    return {};
  return (*drives)[static_cast<std::size_t>(letter - 'A')];
}

int changeToPath(std::string_view path, std::string* saveBuffer) {
  // An unknown current directory is saved as an empty string, which makes changing back a
  // successful no-op.
  if (saveBuffer != nullptr)
    *saveBuffer = platform::currentDirectory().value_or(std::string());
  if (path.empty())
    return 0;
  return platform::changeDirectory(std::string(path));
}

} // namespace varnox
