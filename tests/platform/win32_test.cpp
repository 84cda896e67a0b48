// SPDX-License-Identifier: MIT
// The Windows side of the platform layer: paths with drive letters and UNC
// roots, each drive's own current directory, names outside the ANSI code
// page, and the removal and staging of trees that never follow a junction.
#include "platform/platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/command_line.h"
#include "exec/drive_table.h"
#include "exec/process_guards.h"
#include "platform/directory_tree.h"
#include "platform/staging.h"
#include "support/temp_dir.h"

namespace varnox::platform {
namespace {

namespace fs = std::filesystem;

// u8string gives the path as UTF-8 in char8_t units, which are copied one for one into a plain
// string. path.string() would convert to the narrow code page instead and could lose or reject
// characters.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The reverse needs char8_t as well: a path built from plain chars is read in the system's narrow
// encoding, one built from a u8string as UTF-8.
fs::path fromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// A directory symbolic link at `link` that leads to `target`; false where the
// system makes none (wine reports success and makes nothing).
bool makeDirectoryLink(const fs::path& link, const fs::path& target) {
  // Windows records in the link whether it leads to a directory, so the directory flag has to be
  // given here. The other flag lets an account without the link privilege create one where
  // developer mode is on.
  const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
    return false;
  // The attributes are those of the link itself, not of its target, so the reparse bit tells a
  // real link from a plain directory. INVALID_FILE_ATTRIBUTES has every bit set and would pass the
  // bit test, hence the separate check for it.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(Win32Paths, RootsNamesAndTrailingSeparators) {
  struct Case {
    std::string_view path;
    bool root;
    // Offset at which the last component begins; it equals the length when the path ends in a
    // separator or is a bare drive, as with "C:" and 2.
    std::size_t nameStart;
    std::string_view trimmed;
  };
  // Offsets count characters after the escapes are resolved: the share with its trailing backslash
  // is 2 + 6 + 1 + 5 + 1 = 15 long. A root keeps its separator when trimmed, because "C:\" and
  // "C:" mean different places: the second is the drive's current directory and so no root.
  const Case cases[] = {
      {"C:\\", true, 3, "C:\\"},
      {"d:/", true, 3, "d:/"},
      {"\\", true, 1, "\\"},
      {"/", true, 1, "/"},
      {"\\\\server\\share\\", true, 15, "\\\\server\\share\\"},
      {"\\\\server\\share", true, 9, "\\\\server\\share"},
      {"C:", false, 2, "C:"},
      {"C:name.zip", false, 2, "C:name.zip"},
      {"C:\\dir\\", false, 7, "C:\\dir"},
      {"dir/sub/", false, 8, "dir/sub"},
      {"a\\b/c.zip", false, 4, "a\\b/c.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRootDirectory(c.path), c.root) << c.path;
    EXPECT_EQ(fileNameStart(c.path), c.nameStart) << c.path;
    EXPECT_EQ(withoutTrailingSeparator(c.path), c.trimmed) << c.path;
  }
  EXPECT_TRUE(isSeparator('\\'));
  EXPECT_TRUE(isSeparator('/'));
  // A backslash is put in where the directory has no separator at its end; the two cases after it
  // already end in one, and a forward slash stays as written.
  EXPECT_EQ(joinPath("C:\\dir", "a.zip"), "C:\\dir\\a.zip");
  EXPECT_EQ(joinPath("C:\\", "a.zip"), "C:\\a.zip");
  EXPECT_EQ(joinPath("C:/dir/", "a.zip"), "C:/dir/a.zip");
}

TEST(Win32Paths, AbsolutePathsKeepTheirRootAndResolveDotsBeneathIt) {
  const test::TempDir dir;
  // Declared after the directory and therefore destroyed before it. Windows does not remove a
  // directory that is still the current directory of a process.
  const test::CurrentDirectoryGuard cwd;
  fs::current_path(dir.path());
  const std::string here = utf8(dir.path());
  // The two characters of the drive, such as "C:". A path that starts with a single backslash
  // names a root but no drive, so the expected result takes the current one.
  const std::string drive = here.substr(0, 2);
  // In the second case two of the three ".." remove b and a, and the third finds nothing left
  // above the root, which gives "C:\" with the letter in upper case. For a UNC path the share
  // belongs to the root, so ".." cannot remove it.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\a\\..\\b\\.\\c.zip", "C:\\b\\c.zip"},
      {"c:/a/b/../../..", "C:\\"},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
      {"\\top\\file", drive + "\\top\\file"},
      {"sub\\..\\my archive.zip", here + "\\my archive.zip"},
      {"./a/b", here + "\\a\\b"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(absolutePath(path), expected) << path;
}

// Values for cmd stand in double quotes: added where the template has none,
// not doubled inside the template's own; backslashes that end a value are
// doubled before a closing quote, so the child's reading keeps them.
TEST(Win32Shell, ValuesAreQuotedForCmdWhereTheyStand) {
  struct Case {
    std::vector<ShellPiece> pieces;
    std::string_view text;
  };
  const Case cases[] = {
      {{{false, "zip "}, {true, "my arc.zip"}, {false, " -@<"}, {true, "list & more"}},
       "zip \"my arc.zip\" -@<\"list & more\""},
      {{{false, "tool -o\""}, {true, "a b"}, {false, "\" >out"}}, "tool -o\"a b\" >out"},
      {{{false, "tool "}, {true, "C:\\dir\\"}, {false, " >out"}}, "tool \"C:\\dir\\\\\" >out"},
      {{{false, "tool \""}, {true, "C:\\dir\\"}, {false, "\" >out"}}, "tool \"C:\\dir\\\\\" >out"},
      {{{false, "tool \""}, {true, "C:\\dir\\"}, {false, "x\" >out"}}, "tool \"C:\\dir\\x\" >out"},
      {{{false, "tool "}, {true, ""}, {false, " >out"}}, "tool  >out"},
      {{{false, "tool "}, {true, "^!<>|&()"}, {false, " >out"}}, "tool \"^!<>|&()\" >out"},
  };
  for (const Case& c : cases) {
    const ShellLine line = shellLine(c.pieces);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.refusedValue, "") << c.text;
  }
  // Quoting cannot carry these values: a double quote would end the quoted part, cmd expands
  // percent signs even between quotes, and a line break ends the command. The refused value itself
  // is reported, not the harmless one that comes before it.
  for (const std::string_view value : {"a\"b", "100%", "%PATH%", "line\nfeed", "carriage\rreturn"}) {
    const ShellPiece pieces[] = {{false, "tool "}, {true, "fine"}, {false, " "}, {true, value}, {false, " >out"}};
    EXPECT_EQ(shellLine(pieces).refusedValue, value);
  }
  EXPECT_FALSE(isShellQuote('\'')) << "a single quote is an ordinary character for cmd";
  EXPECT_TRUE(isShellQuote('"'));
  // So only double quotes hide a redirection of the template from cmd.
  const std::pair<std::string_view, bool> redirects[] = {
      {"prog 'a < b'", true}, {"prog \"a > b\"", false}, {"prog \"it's > x\"", false}, {"prog a | more", false}};
  // In 'a < b' the single quotes hide nothing, so the < counts. In "it's > x" the apostrophe does
  // not end the double quotes, so the > stays hidden. A pipe is not counted as a redirection.
  for (const auto& [text, expected] : redirects)
    EXPECT_EQ(CommandLine::fromText(text).redirects(), expected) << text;
}

// Wine keeps no current directory for any drive but the current one; the
// program keeps its own table, so "X:" and "X:name" go back to where it was.
TEST(Win32Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  const test::TempDir dir;
  const test::CurrentDirectoryGuard cwd;
  fs::create_directory(dir / "work");
  const std::string work = utf8(dir / "work");
  ASSERT_EQ(work.substr(0, 2), "C:") << "the temporary directory lies on C:";
  ASSERT_EQ(changeDirectory(work), 0);
  // Leaving C: for Z: makes C: a drive that is not current, so the "C:" paths below have to be
  // resolved through the remembered directory.
  ASSERT_EQ(changeDirectory("Z:\\tmp"), 0);
  EXPECT_EQ(currentDirectory(), "Z:\\tmp");
  EXPECT_EQ(absolutePath("C:name.zip"), work + "\\name.zip");
  // Files are found there too, by the program's table, not the system's.
  dir.write("work/found.zip", "PK");
  EXPECT_EQ(fileKind("C:found.zip"), FileKind::Regular);
  EXPECT_EQ(readFile("C:found.zip"), "PK");
  EXPECT_EQ(listDirectory("C:"), std::vector<std::string>{"found.zip"});
  // Drives are numbered from A as 1, so C is 3, Q is 17 and Z is 26. The directory comes back
  // without its drive and root, which is why three characters are cut from the expected path.
  EXPECT_EQ(driveDirectory(3), work.substr(3));
  EXPECT_EQ(driveDirectory(26), "tmp");

  // Restoring another drive's entry changes neither the current drive nor
  // its directory.
  ASSERT_TRUE(restoreDriveDirectory("C:\\windows"));
  EXPECT_EQ(currentDirectory(), "Z:\\tmp");
  EXPECT_EQ(absolutePath("C:x"), "C:\\windows\\x");
  // A bare drive goes to the directory remembered for it, here the entry just restored, and not to
  // the root or to the earlier work directory.
  ASSERT_EQ(changeDirectory("C:"), 0);
  EXPECT_EQ(currentDirectory(), "C:\\windows");
  ASSERT_EQ(changeDirectory("Z:"), 0);
  EXPECT_EQ(currentDirectory(), "Z:\\tmp");
  ASSERT_EQ(changeDirectory(work), 0);

  // A drive that does not exist is no drive: nothing is changed.
  EXPECT_EQ(driveDirectory(17), std::nullopt) << "Q: exists";
  // The two calls report in opposite ways: restoreDriveDirectory gives false on failure,
  // changeDirectory a value other than 0.
  EXPECT_FALSE(restoreDriveDirectory("Q:\\x"));
  EXPECT_NE(changeDirectory("Q:\\"), 0);
  EXPECT_EQ(currentDirectory(), work);
}

// The drive table saves each listed drive's directory around a child and
// puts it back afterwards, the current drive's included.
TEST(Win32Drives, TheDriveTableSavesAndRestoresAroundAChange) {
  const test::TempDir dir;
  const test::CurrentDirectoryGuard cwd;
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  ASSERT_EQ(changeDirectory(utf8(dir / "one")), 0);
  ASSERT_EQ(changeDirectory("Z:\\tmp"), 0);
  // The calls go in the order allocate, save, restore, free, and each of the first three returns 0
  // on success. The string lists the drives by letter.
  ASSERT_EQ(driveDirectories(allocateDriveTable), 0);
  ASSERT_EQ(driveDirectories(saveDriveDirectories, "CZ"), 0);
  EXPECT_EQ(driveEntry('C'), utf8(dir / "one"));
  EXPECT_EQ(driveEntry('Z'), "Z:\\tmp");
  EXPECT_EQ(driveEntry('D'), "D:\\") << "a drive not listed keeps its prefix";
  // What a child might do to our drives meanwhile.
  ASSERT_EQ(changeDirectory(utf8(dir / "two")), 0);
  // By now both listed drives differ from what was saved: C: is in "two" and Z: at its root. The
  // checks that follow can therefore pass only if the restore put both back.
  ASSERT_EQ(changeDirectory("Z:\\"), 0);
  ASSERT_EQ(driveDirectories(restoreDriveDirectories, "CZ"), 0);
  EXPECT_EQ(currentDirectory(), "Z:\\tmp");
  // The directory of a drive that is not current shows only after switching to it, so C: is
  // entered by its bare name.
  ASSERT_EQ(changeDirectory("C:"), 0);
  EXPECT_EQ(currentDirectory(), utf8(dir / "one"));
  driveDirectories(freeDriveTable);
}

TEST(Win32Files, NamesOutsideTheAnsiCodePageWork) {
  const test::TempDir dir;
  // A hex escape runs on for as long as hex digits follow. Here a backslash, the m, a space or the
  // dot ends each of them, so the literal needs no splitting.
  const std::string name = "\xCE\xA9mega \xD0\x96\xE4\xB8\xAD.txt"; // Greek, Cyrillic, CJK
  {
    // The block closes the stream before the file is read, so the contents are written out and the
    // file is no longer open.
    std::ofstream file(dir.path() / fromUtf8(name), std::ios::binary);
    file << "contents";
  }
  const std::string path = joinPath(utf8(dir.path()), name);
  EXPECT_EQ(fileKind(path), FileKind::Regular);
  EXPECT_EQ(readFile(path), "contents");
  const auto names = listDirectory(utf8(dir.path()));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{name});
  auto reader = FileReader::open(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->size(), 8);
  EXPECT_EQ(fileKind(utf8(dir.path())), FileKind::Directory);
  EXPECT_EQ(fileKind(path + ".missing"), FileKind::Missing);
  EXPECT_EQ(readFile(utf8(dir.path())), std::nullopt) << "a directory is no text";
}

TEST(Win32Files, WildcardsIgnoreCaseAndNeverFindHiddenFiles) {
  EXPECT_TRUE(matchesWildcard("*.ZIP", "a.zip"));
  // The character is two bytes in UTF-8, so a match that counted bytes would need two question
  // marks.
  EXPECT_TRUE(matchesWildcard("?.zip", "\xC3\xA4.zip")) << "? takes one whole character";
  EXPECT_TRUE(matchesWildcard("*", ".profile")) << "a leading dot is an ordinary character";
  EXPECT_FALSE(matchesWildcard("*.zip", "a.zip.bak"));
  const test::TempDir dir;
  dir.write("shown.zip", "");
  const fs::path hidden = dir.write("hidden.zip", "");
  // Hiding is an attribute of the file, which a comparison of pattern and name cannot see; hence
  // the separate question to hiddenFromWildcards.
  ASSERT_TRUE(::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(hiddenFromWildcards(utf8(dir / "shown.zip")));
  EXPECT_TRUE(hiddenFromWildcards(utf8(hidden)));
  ::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A junction inside the tree is removed as itself: what it points to, outside
// the tree, stays whole. Read-only files go too, and what was kept stays.
TEST(Win32Tree, RemovalTakesAJunctionAwayAndLeavesItsTargetUntouched) {
  const test::TempDir dir;
  dir.write("outside/precious.txt", "keep me");
  dir.write("tree/kept.txt", "kept");
  dir.write("tree/sub/deep/file.txt", "x");
  const fs::path readOnly = dir.write("tree/sub/read-only.txt", "x");
  // Windows refuses to delete a file that has this attribute, so a plain delete would fail here
  // and leave sub behind as well.
  ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const fs::path link = dir / "tree" / "link";
  if (!makeDirectoryLink(link, dir / "outside"))
    GTEST_SKIP() << "this system makes no directory links (wine 8 has none)";

  const OpenDirectory tree(utf8(dir / "tree"));
  ASSERT_EQ(tree.error(), 0);
  EXPECT_EQ(tree.removeEntriesExcept({"kept.txt"}), 0);
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(dir / "tree" / "sub"));
  EXPECT_TRUE(fs::exists(dir / "tree" / "kept.txt"));
  EXPECT_EQ(dir.read("outside/precious.txt"), "keep me");
}

TEST(Win32Tree, SnapshotListsWhatTheDirectoryHeld) {
  const test::TempDir dir;
  dir.write("a", "");
  fs::create_directory(dir / "b");
  const DirectorySnapshot snapshot = snapshotDirectory(utf8(dir.path()));
  EXPECT_EQ(snapshot.error, 0);
  EXPECT_EQ(snapshot.names, (std::set<std::string>{"a", "b"}));
  // A missing directory yields an empty set of names, the same as an empty one, so the names alone
  // do not tell the two apart.
  EXPECT_TRUE(snapshotDirectory(utf8(dir / "missing")).names.empty());
}

TEST(Win32Staging, MovesNewEntriesMergesDirectoriesAndReplacesNothing) {
  const test::TempDir dir;
  dir.write("target/exists.txt", "the user's");
  dir.write("target/sub/old.txt", "old");
  StagingDirectory staging(utf8(dir / "target"));
  ASSERT_EQ(staging.error(), 0);
  const fs::path staged = fromUtf8(staging.path());
  EXPECT_EQ(staged.parent_path(), dir / "target");
  EXPECT_TRUE(staged.filename().string().starts_with(".varnox-staging-"));
  // Each temporary stream closes at the end of its statement, so the files are complete and closed
  // before the move.
  std::ofstream(staged / "exists.txt") << "the archive's";
  std::ofstream(staged / "new.txt") << "new";
  fs::create_directories(staged / "sub" / "deeper");
  std::ofstream(staged / "sub" / "deeper" / "file.txt") << "deep";
  // The entries are exists.txt, new.txt and sub; what lies inside sub is not counted.
  EXPECT_EQ(staging.topLevelCount(), 3u);

  // With default options an existing file wins and its name is reported. sub exists on both sides,
  // so it is merged: old.txt stays and deeper is added beside it.
  const MoveReport report = staging.moveInto(utf8(dir / "target"), {});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(report.notReplaced, std::vector<std::string>{"exists.txt"});
  EXPECT_TRUE(report.dropped.empty());
  EXPECT_EQ(dir.read("target/exists.txt"), "the user's");
  EXPECT_EQ(dir.read("target/new.txt"), "new");
  EXPECT_EQ(dir.read("target/sub/old.txt"), "old");
  EXPECT_EQ(dir.read("target/sub/deeper/file.txt"), "deep");
  // The staging directory lies inside the target, so it has to go after the move or it would
  // remain among the user's entries.
  EXPECT_EQ(staging.remove(), 0);
  EXPECT_FALSE(fs::exists(staged));

  StagingDirectory replacing(utf8(dir / "target"));
  std::ofstream(fromUtf8(replacing.path()) / "exists.txt") << "replaced";
  // With replaceExisting the same clash is settled the other way: the staged file takes the place
  // of the old one and no name is reported.
  EXPECT_TRUE(replacing.moveInto(utf8(dir / "target"), {.replaceExisting = true}).notReplaced.empty());
  EXPECT_EQ(dir.read("target/exists.txt"), "replaced");
}

TEST(Win32Staging, DropsLinksTheArchiverMade) {
  const test::TempDir dir;
  dir.write("outside/secret.txt", "secret");
  fs::create_directory(dir / "target");
  StagingDirectory staging(utf8(dir / "target"));
  ASSERT_EQ(staging.error(), 0);
  const fs::path link = fromUtf8(staging.path()) / "escape";
  if (!makeDirectoryLink(link, dir / "outside"))
    GTEST_SKIP() << "this system makes no directory links (wine 8 has none)";
  const MoveReport report = staging.moveInto(utf8(dir / "target"), {});
  EXPECT_EQ(report.dropped, std::vector<std::string>{"escape"});
  // Asked of the link itself, so a link that had been moved would be found even if its target
  // could not be reached.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "target" / "escape")));
  EXPECT_EQ(dir.read("outside/secret.txt"), "secret");
}

} // namespace
} // namespace varnox::platform
