// SPDX-License-Identifier: MIT
#include "exec/drive_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "exec/process_guards.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

// Used in two ways: walked letter by letter to check the entries, and passed whole as a drive
// list.
const std::string allDrives = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// prefix('C') is the three characters C, colon and backslash.
std::string prefix(char letter) { return std::string{letter, ':', '\\'}; }

// Works in a fresh current directory and never leaves a table behind.
class DriveTable : public ::testing::Test {
protected:
  DriveTable() { fs::current_path(dir.path()); }
  // Runs also when an ASSERT leaves a test early. The table belongs to the process, not to the
  // fixture, so one left behind would be seen by the next test. Tests that free the table
  // themselves make this a second free.
  ~DriveTable() override { driveDirectories(freeDriveTable); }

  void expectOnlyPrefixes() const {
    for (const char letter : allDrives)
      EXPECT_EQ(driveEntry(letter), prefix(letter)) << letter;
  }

  test::TempDir dir;
  // Declared after dir on purpose: it saves the old directory before the constructor body changes
  // it, and it is destroyed first, so the process has left the temporary directory by the time dir
  // goes.
  test::CurrentDirectoryGuard cwd;
};

TEST_F(DriveTable, EveryEntryStartsAsItsLetterAColonAndABackslash) {
  EXPECT_EQ(driveEntry('C'), "") << "no table before it is allocated";
  ASSERT_EQ(driveDirectories(allocateDriveTable), 0);
  expectOnlyPrefixes();
  // '@' and '[' are the direct neighbours of 'A' and 'Z' in ASCII, so they catch a range check
  // that is off by one at either end. The message prints the number because '\0' has no visible
  // form.
  for (const char notADrive : {'a', 'z', '@', '[', '\0', ':'})
    EXPECT_EQ(driveEntry(notADrive), "") << static_cast<int>(notADrive);
  ASSERT_EQ(driveDirectories(freeDriveTable), 0);
  EXPECT_EQ(driveEntry('A'), "");
}

TEST_F(DriveTable, KnownCodesReturnZeroAndOthersMinusOneWithTheTableUntouched) {
  const int unknown[] = {4, 5, -1, 100, INT_MIN, INT_MAX};
  // The list given here does not limit the table: expectOnlyPrefixes below still finds all 26
  // entries filled.
  ASSERT_EQ(driveDirectories(allocateDriveTable, "XYZ"), 0);
  for (const int code : unknown) {
    EXPECT_EQ(driveDirectories(code, allDrives), -1) << code;
    EXPECT_EQ(driveEntry('A'), prefix('A')) << "table freed or changed by code " << code;
  }
  expectOnlyPrefixes();
  EXPECT_EQ(driveDirectories(saveDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(restoreDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(freeDriveTable), 0);
  // The same codes again, now without a table, to show that an unknown code does not allocate one
  // either.
  for (const int code : unknown) {
    EXPECT_EQ(driveDirectories(code, allDrives), -1) << code;
    EXPECT_EQ(driveEntry('A'), "") << "table allocated by code " << code;
  }
  // Without a table, saving and restoring have nothing to do.
  EXPECT_EQ(driveDirectories(saveDriveDirectories, allDrives), 0);
  EXPECT_EQ(driveDirectories(restoreDriveDirectories, allDrives), 0);
}

TEST_F(DriveTable, SaveAndRestoreChangeNothingWhereThereAreNoDrives) {
  // Names a restore could take for a drive's directory.
  fs::create_directory(dir / "C:\\");
  // On a POSIX file system colon and backslash are ordinary characters, so these are plain
  // directories inside dir. "D:\\sub" is a single name and needs no parent.
  fs::create_directory(dir / "C:");
  fs::create_directory(dir / "D:\\sub");
  ASSERT_EQ(driveDirectories(allocateDriveTable), 0);
  const std::string lists[] = {"C", "CD", "c: d:", "C, D", allDrives, ""};
  for (const std::string& list : lists) {
    EXPECT_EQ(driveDirectories(saveDriveDirectories, list), 0);
    expectOnlyPrefixes();
    EXPECT_EQ(driveDirectories(restoreDriveDirectories, list), 0);
    // The directories made above exist, so a restore that treated an entry as a path could really
    // change into one, and this comparison would show it.
    EXPECT_EQ(fs::current_path(), dir.path()) << "drive list \"" << list << '"';
  }
}

TEST_F(DriveTable, ChangeToPathRemembersWhereItWasAndComesBack) {
  fs::create_directory(dir / "sub dir");
  std::string saved;
  ASSERT_EQ(changeToPath((dir / "sub dir").string(), &saved), 0);
  EXPECT_EQ(saved, dir.path().string());
  EXPECT_EQ(fs::current_path(), dir / "sub dir");
  // The saved text is itself a valid argument, which is how a caller returns. A null buffer means
  // the old directory is not wanted.
  ASSERT_EQ(changeToPath(saved, nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir.path());
  // A relative path is taken from the current directory.
  ASSERT_EQ(changeToPath("sub dir", nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir / "sub dir");
}

TEST_F(DriveTable, ChangeToPathWithAnEmptyPathStaysButStillFillsTheBuffer) {
  // Starts with other text so that a buffer left alone or appended to fails the comparison.
  std::string saved = "stale";
  EXPECT_EQ(changeToPath("", &saved), 0);
  EXPECT_EQ(saved, dir.path().string());
  EXPECT_EQ(changeToPath("", nullptr), 0);
  EXPECT_EQ(fs::current_path(), dir.path());
}

TEST_F(DriveTable, ChangeToPathReturnsTheErrorCodeOfAFailedChangeAndStays) {
  dir.write("file", "");
  // A name that does not exist gives 2; a file in the directory's place, or a name of 300
  // characters, beyond the usual limit of 255, gives 3. These are not plain errno values, as
  // ENOTDIR is 20 on Linux.
  const std::pair<std::string, int> cases[] = {
      {(dir / "missing").string(), 2}, {"missing/deeper", 2}, {(dir / "file").string(), 3}, {"file/below", 3},
      {std::string(300, 'n'), 3},
  };
  for (const auto& [path, code] : cases) {
    // New for each case, so the check below proves that the buffer is filled even when the change
    // fails.
    std::string saved;
    EXPECT_EQ(changeToPath(path, &saved), code) << path;
    EXPECT_EQ(saved, dir.path().string());
    EXPECT_EQ(fs::current_path(), dir.path()) << path;
  }
}

TEST_F(DriveTable, DirectoryScopeReturnsOnEveryPathOut) {
  fs::create_directories(dir / "outer/inner");
  {
    const DirectoryScope outer("outer");
    EXPECT_EQ(outer.error(), 0);
    EXPECT_EQ(fs::current_path(), dir / "outer");
    {
      // Relative to outer's directory, so the scopes have to unwind in reverse order, each going
      // back to where it began.
      const DirectoryScope inner("inner");
      EXPECT_EQ(fs::current_path(), dir / "outer/inner");
    }
    EXPECT_EQ(fs::current_path(), dir / "outer");
  }
  EXPECT_EQ(fs::current_path(), dir.path());

  try {
    // Unwinding destroys the scope before the handler is entered, so the directory is already
    // restored when the check after it runs.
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
  // Had the failed scope gone back to its starting point, this would be dir itself.
  EXPECT_EQ(fs::current_path(), dir / "outer");
}

} // namespace
} // namespace varnox
