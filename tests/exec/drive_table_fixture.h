// SPDX-License-Identifier: MIT
// The drive table tests' fixture, shared by the portable tests and those of
// one platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exec/drive_table.h"
#include "exec/process_guards.h"
#include "support/temp_dir.h"

namespace varnox::test {

inline const std::string allDrives = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline std::string prefix(char letter) { return std::string{letter, ':', '\\'}; }

// Works in a fresh current directory and never leaves a table behind.
class DriveTable : public ::testing::Test {
protected:
  DriveTable() { std::filesystem::current_path(dir.path()); }
  ~DriveTable() override { driveDirectories(freeDriveTable); }

  void expectOnlyPrefixes() const {
    for (const char letter : allDrives)
      EXPECT_EQ(driveEntry(letter), prefix(letter)) << letter;
  }

  test::TempDir dir;
  test::CurrentDirectoryGuard cwd;
};

} // namespace varnox::test
