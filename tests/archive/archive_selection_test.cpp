// SPDX-License-Identifier: MIT
#include "archive/archive_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/drive_table.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Queue = std::vector<std::string>;

// Windows has other rules for hidden files and names, and its tests make no
// links (under wine one made from the Linux side would be followed).
const bool posixRules = fs::path::preferred_separator == '/';

// Builds real directory trees in temporary directories, makes one of them the current directory
// and compares what selectArchives queues for an argument with the expected paths, in order. The
// files are laid down first, then a DirectoryScope is held for the rest of the test. A test stops
// when the scope reports an error, because its relative arguments would then be resolved against
// some other directory. Most tests hand a table of arguments to expectSelected, which goes through
// this helper to turn the deque into a comparable vector. The last test checks absolutePath under
// the same kind of scope.
Queue selected(std::string_view argument) {
  const std::deque<std::string> queue = selectArchives(argument);
  return Queue(queue.begin(), queue.end());
}

// The expected paths stand in queue order, so a right set in the wrong order fails. An empty list
// means that the argument queues nothing at all.
struct Case {
  std::string argument;
  Queue expected;
};

void expectSelected(const std::vector<Case>& cases) {
  // EXPECT_EQ lets the remaining rows run after a mismatch, so the message has to say which
  // argument failed.
  for (const Case& c : cases)
    EXPECT_EQ(selected(c.argument), c.expected) << "argument: " << c.argument;
}

// A directory holding regular files, hidden ones, directories and, on
// POSIX, links.
class ArchiveSelection : public ::testing::Test {
protected:
  ArchiveSelection() {
    for (const char* name : {"b.zip", "a.zip", "C.zip", "x.txt", "OLD.PAK", ".h.zip", ".hd/in.zip", "sub/in.zip",
                             "sub/other.rar", "d.zip/in.zip"})
      dir.write(name, "data");
    if (!posixRules)
      return;
    fs::create_symlink("a.zip", dir / "l.zip");
    fs::create_symlink("nothing", dir / "broken.zip");
    fs::create_symlink("d.zip", dir / "ld.zip");
  }

  // The path Varnox makes of `relative`, with the platform's separators.
  [[nodiscard]] std::string at(std::string_view relative) const {
    return (dir / fs::path(relative).make_preferred()).string();
  }
  // `queue` without the link l.zip where none was made.
  [[nodiscard]] Queue found(Queue queue) const {
    if (!posixRules)
      std::erase(queue, at("l.zip"));
    return queue;
  }

  TempDir dir;
};

TEST_F(ArchiveSelection, WildcardFindsRegularFilesInByteOrderAsAbsolutePaths) {
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  const Queue zips = found({at("C.zip"), at("a.zip"), at("b.zip"), at("l.zip")});
  expectSelected({
      {"*.zip", zips},
      {"?.zip", zips},
      {"*", found({at("C.zip"), at("OLD.PAK"), at("a.zip"), at("b.zip"), at("l.zip"), at("x.txt")})},
      {dir.path().string() + "/*.zip", zips},
  });
}

TEST_F(ArchiveSelection, HiddenFilesOnlyForAPatternWithALeadingDotAndDirectoriesNever) {
  if (!posixRules)
    GTEST_SKIP() << "Windows hides a file by its attribute, not by a leading dot";
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  expectSelected({
      {"*", {at("C.zip"), at("OLD.PAK"), at("a.zip"), at("b.zip"), at("l.zip"), at("x.txt")}},
      {"*.h.zip", {}},
      {"?h.zip", {}},
      // As in a shell, a pattern that begins with a dot matches hidden names.
      {".*", {at(".h.zip")}},
      {".h*", {at(".h.zip")}},
      {".hd/*.zip", {at(".hd/in.zip")}}, // a hidden directory may still be named
      {"d.*", {}},
      {"ld.*", {}},
      // A hidden name typed whole is found like any other.
      {".h.zip", {at(".h.zip")}},
      {"./.h.zip", {at(".h.zip")}},
      // A directory is no archive: queued as typed.
      {"d.zip", {"d.zip"}},
      {"ld.zip", {"ld.zip"}},
  });
}

TEST_F(ArchiveSelection, PlainNameIsFoundOrQueuedAsTyped) {
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  expectSelected({
      {"a.zip", {at("a.zip")}},
      {"./sub/../a.zip", {at("a.zip")}},
      {"sub/in.zip", {at("sub/in.zip")}},
      {"new.zip", {"new.zip"}},
      {"-new.zip", {"-new.zip"}},
      {"OLD", {"OLD"}}, // no extension is ever added
      // Windows compares names without regard to case.
      {"old.pak", posixRules ? Queue{"old.pak"} : Queue{at("old.pak")}},
      {"sub", {"sub"}},
      {"sub/", {"sub/"}},
      {"a.zip/", {"a.zip/"}},
      {"broken.zip", {"broken.zip"}},
      {"nodir/x.zip", {"nodir/x.zip"}},
  });
  dir.write("OLD", "data");
  expectSelected({{"OLD", {at("OLD")}}});
  if (posixRules)
    expectSelected({{"l.zip", {at("l.zip")}}}); // the link itself, not its target
}

TEST_F(ArchiveSelection, RelativeNameAboveTheCurrentDirectory) {
  const DirectoryScope scope(at("sub"));
  ASSERT_EQ(scope.error(), 0);
  expectSelected({
      {"../a.zip", {at("a.zip")}},
      {"../none.zip", {"../none.zip"}},
      {"../*.zip", found({at("C.zip"), at("a.zip"), at("b.zip"), at("l.zip")})},
      {"../sub/./*.rar", {at("sub/other.rar")}},
  });
}

TEST_F(ArchiveSelection, WildcardWithoutMatchQueuesNothing) {
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  // Unlike a plain name, a pattern is not queued as typed when nothing fits. A directory that is
  // absent, or is really a file like x.txt, counts as no match too.
  expectSelected({
      {"*.rar", {}},
      {"sub/*.zip.bak", {}},
      {"nodir/*.zip", {}},
      {"x.txt/*", {}},
  });
}

TEST_F(ArchiveSelection, WildcardAfterADirectoryPrefix) {
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  expectSelected({
      {"sub/*", {at("sub/in.zip"), at("sub/other.rar")}},
      {"sub/*.zip", {at("sub/in.zip")}},
      {"./sub//*.rar", {at("sub/other.rar")}},
      {at("sub") + "/?n.zip", {at("sub/in.zip")}},
  });
}

// The directory part is no pattern: its wildcard characters stand for themselves.
TEST_F(ArchiveSelection, WildcardCharactersInTheDirectoryPartAreNotExpanded) {
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  expectSelected({{"s*/in.zip", {"s*/in.zip"}}, {"s?b/in.zip", {"s?b/in.zip"}}});
  if (!posixRules)
    return; // no Windows name holds a "*"
  dir.write("s*/in.zip", "data");
  expectSelected({{"s*/in.zip", {at("s*/in.zip")}}, {"s*/*.zip", {at("s*/in.zip")}}});
}

// "link/.." is where the system takes it: the parent of the link's target.
TEST(ArchiveSelectionLinks, DotDotAfterALinkedDirectoryNamesTheFileFound) {
  if (!posixRules)
    GTEST_SKIP() << "no links are made on Windows";
  const TempDir dir;
  dir.write("real/x.zip", "found");
  dir.write("real/deep/keep", "");
  dir.write("work/x.zip", "another archive");
  fs::create_symlink("../real/deep", dir / "work/link");
  const DirectoryScope scope((dir / "work").string());
  ASSERT_EQ(scope.error(), 0);
  const std::string found = (dir / "real/x.zip").string();
  expectSelected({{"link/../x.zip", {found}}, {"link/../*.zip", {found}}, {"link/./../x.zip", {found}}});
}

TEST(ArchiveSelectionMany, TenThousandMatchesAreAllQueuedInOrder) {
  const TempDir dir;
  Queue expected;
  // Counting down creates the files in the reverse of the expected order, so a queue left in
  // creation order would fail.
  for (int i = 9999; i >= 0; --i) {
    char name[16];
    // A name such as f09999.zip takes 10 characters and the terminating null, which fits into the
    // 16 bytes. The padding to five digits makes byte order equal numeric order.
    std::snprintf(name, sizeof name, "f%05d.zip", i);
    dir.write(name, "");
    expected.push_back((dir / name).string());
  }
  // Shares the leading f but not the ending, so it must be left out.
  dir.write("f.txt", "");
  std::sort(expected.begin(), expected.end());
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  EXPECT_EQ(selected("f*.zip"), expected);
}

TEST(ArchiveSelectionNames, NamesWithBlanksLineFeedsAndInvalidUtf8) {
  if (!posixRules)
    GTEST_SKIP() << "Windows names hold no line feed, tab or backslash, and are UTF-16";
  const TempDir dir;
  const std::vector<std::string> names = {"my arc.zip", "line\nfeed.zip", "\xff\xfe.zip", "\xc3(.zip",
                                          "tab\t.zip",  "a\\b.zip",       "-x.zip"};
  Queue expected;
  for (const std::string& name : names) {
    dir.write(name, "");
    expected.push_back((dir / name).string());
  }
  std::sort(expected.begin(), expected.end());
  const DirectoryScope scope(dir.path().string());
  ASSERT_EQ(scope.error(), 0);
  EXPECT_EQ(selected("*.zip"), expected);
  for (const std::string& name : names)
    EXPECT_EQ(selected(name), Queue{(dir / name).string()}) << name;
}

TEST(AbsolutePath, ResolvesDotsAgainstTheCurrentDirectory) {
  if (!posixRules)
    GTEST_SKIP() << "POSIX paths; platform/win32_test holds the Windows ones";
  const TempDir dir;
  const std::string base = dir.path().string();
  const DirectoryScope scope(base);
  ASSERT_EQ(scope.error(), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"a.zip", base + "/a.zip"},
      {"a/./b/../c", base + "/a/c"},
      {"", base},
      {".", base},
      {"..", dir.path().parent_path().string()},
      {"/x/../../y", "/y"},
      {"//a//b/", "/a/b"},
      {"/", "/"},
      {"/..", "/"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(absolutePath(path), expected) << path;
}

} // namespace
} // namespace varnox
