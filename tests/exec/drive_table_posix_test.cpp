// SPDX-License-Identifier: MIT
// The drive table where no drive exists, and POSIX's error codes.
#include "exec/drive_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exec/drive_table_fixture.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::allDrives;
using test::DriveTable;

TEST_F(DriveTable, SaveAndRestoreChangeNothingWhereThereAreNoDrives) {
  // Names a restore could take for a drive's directory.
  fs::create_directory(dir / "C:\\");
  fs::create_directory(dir / "C:");
  fs::create_directory(dir / "D:\\sub");
  ASSERT_EQ(driveDirectories(allocateDriveTable), 0);
  const std::string lists[] = {"C", "CD", "c: d:", "C, D", allDrives, ""};
  for (const std::string& list : lists) {
    EXPECT_EQ(driveDirectories(saveDriveDirectories, list), 0);
    expectOnlyPrefixes();
    EXPECT_EQ(driveDirectories(restoreDriveDirectories, list), 0);
    EXPECT_EQ(fs::current_path(), dir.path()) << "drive list \"" << list << '"';
  }
}

TEST_F(DriveTable, ChangeToPathReturnsTheErrorCodeOfAFailedChangeAndStays) {
  dir.write("file", "");
  // Code 2 stands for a missing path, 3 for one that ends at or passes through a regular file, and
  // also for a 300-character name, longer than common file systems allow.
  const std::pair<std::string, int> cases[] = {
      {(dir / "missing").string(), 2}, {"missing/deeper", 2}, {(dir / "file").string(), 3}, {"file/below", 3},
      {std::string(300, 'n'), 3},
  };
  for (const auto& [path, code] : cases) {
    std::string saved;
    EXPECT_EQ(changeToPath(path, &saved), code) << path;
    // Filled in even though the change failed.
    EXPECT_EQ(saved, dir.path().string());
    EXPECT_EQ(fs::current_path(), dir.path()) << path;
  }
}

} // namespace
} // namespace varnox
