// SPDX-License-Identifier: MIT
#include "exec/drive_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "exec/drive_table_fixture.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::allDrives;
using test::DriveTable;
using test::prefix;

TEST_F(DriveTable, EveryEntryStartsAsItsLetterAColonAndABackslash) {
  EXPECT_EQ(driveEntry('C'), "") << "no table before it is allocated";
  ASSERT_EQ(driveDirectories(allocateDriveTable), 0);
  expectOnlyPrefixes();
  // In ASCII, @ comes directly before A and [ directly after Z, so a range check off by one shows
  // here; lower case letters have no entry either.
  for (const char notADrive : {'a', 'z', '@', '[', '\0', ':'})
    EXPECT_EQ(driveEntry(notADrive), "") << static_cast<int>(notADrive);
  ASSERT_EQ(driveDirectories(freeDriveTable), 0);
  EXPECT_EQ(driveEntry('A'), "");
}

// The unknown codes run twice, with a table and without one: entry A must keep its prefix in the
// first round and stay empty in the second, so a code that wrongly frees, changes or allocates the
// table is noticed.
TEST_F(DriveTable, KnownCodesReturnZeroAndOthersMinusOneWithTheTableUntouched) {
  const int unknown[] = {4, 5, -1, 100, INT_MIN, INT_MAX};
  ASSERT_EQ(driveDirectories(allocateDriveTable, "XYZ"), 0);
  for (const int code : unknown) {
    EXPECT_EQ(driveDirectories(code, allDrives), -1) << code;
    EXPECT_EQ(driveEntry('A'), prefix('A')) << "table freed or changed by code " << code;
  }
  expectOnlyPrefixes();
  EXPECT_EQ(driveDirectories(saveDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(restoreDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(freeDriveTable), 0);
  for (const int code : unknown) {
    EXPECT_EQ(driveDirectories(code, allDrives), -1) << code;
    EXPECT_EQ(driveEntry('A'), "") << "table allocated by code " << code;
  }
  // Without a table, saving and restoring have nothing to do.
  EXPECT_EQ(driveDirectories(saveDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(restoreDriveDirectories, allDrives), 0);
}

TEST_F(DriveTable, ChangeToPathRemembersWhereItWasAndComesBack) {
  fs::create_directory(dir / "sub dir");
  std::string saved;
  ASSERT_EQ(changeToPath((dir / "sub dir").string(), &saved), 0);
  EXPECT_EQ(saved, dir.path().string());
  EXPECT_EQ(fs::current_path(), dir / "sub dir");
  // The saved path is absolute, so it leads back from any directory; a null second argument means
  // the caller does not want the old directory.
  ASSERT_EQ(changeToPath(saved, nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir.path());
  // A relative path is taken from the current directory.
  ASSERT_EQ(changeToPath("sub dir", nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir / "sub dir");
}

TEST_F(DriveTable, ChangeToPathWithAnEmptyPathStaysButStillFillsTheBuffer) {
  // Set beforehand so that a call leaving the string untouched would fail the comparison below.
  std::string saved = "stale";
  EXPECT_EQ(changeToPath("", &saved), 0);
  EXPECT_EQ(saved, dir.path().string());
  EXPECT_EQ(changeToPath("", nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir.path());
}

TEST_F(DriveTable, DirectoryScopeReturnsOnEveryPathOut) {
  fs::create_directories(dir / "outer/inner");
  {
    const DirectoryScope outer("outer");
    EXPECT_EQ(outer.error(), 0);
    EXPECT_EQ(fs::current_path(), dir / "outer");
    {
      // Resolved against outer, which is already current. Scopes end in reverse order and each
      // returns to the directory it found: first outer, then the start.
      const DirectoryScope inner("inner");
      EXPECT_EQ(fs::current_path(), dir / "outer/inner");
    }
    EXPECT_EQ(fs::current_path(), dir / "outer");
  }
  EXPECT_EQ(fs::current_path(), dir.path());

  try {
    // Unwinding destroys the scope before the handler runs, so the start directory is current
    // again after the catch.
    const DirectoryScope scope("outer/inner");
    throw std::runtime_error("leaving early");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fs::current_path(), dir.path());

  {
    const DirectoryScope failed("no such dir");
    EXPECT_EQ(failed.error(), 2);
    EXPECT_EQ(fs::current_path(), dir.path());
    fs::current_path(dir / "outer"); // a failed scope has nothing to undo
  }
  // Had the failed scope gone back on destruction, the start directory would be current here
  // instead of outer.
  EXPECT_EQ(fs::current_path(), dir / "outer");
}

} // namespace
} // namespace varnox
