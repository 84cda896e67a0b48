// SPDX-License-Identifier: MIT
#include "platform/directory_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

using test::namesIn;

// Root ignores permissions, so for the cases about them the test tree is
// given to "nobody" (when running as root) and the work runs in a child
// process as that user. False when the tree could not be given.
bool giveToOrdinaryUser(const test::TempDir& tree) {
  if (::geteuid() != 0)
    return true;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr)
    return false;
  const auto give = [&](const fs::path& path) { return ::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0; };
  bool given = give(tree.path());
  // give() stands before `given` in the &&, so one failure does not stop the remaining entries
  // from being handed over.
  for (const auto& entry : fs::recursive_directory_iterator(tree.path()))
    given = give(entry.path()) && given;
  return given;
}

// Runs `work` as an ordinary user and returns its result (0 to 255), or -1
// when that could not be arranged.
int asOrdinaryUser(const std::function<int()>& work) {
  if (::geteuid() != 0)
    return work();
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr)
    return -1;
  // The work runs in a fork because a root process that gives up its user id this way cannot take
  // it back for later tests. The result travels as the exit status: an error 5 leaves through
  // _exit(5) and WEXITSTATUS gives 5 again. Checks made inside `work` would not count in the
  // parent, so it must return the value to compare.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    // _exit ends the child without running exit handlers or flushing buffers copied from the test
    // program.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      ::_exit(255);
    ::_exit(work() & 0xff);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A path longer than any the system resolves at once.
std::string overlongPath(const test::TempDir& dir) {
  // Linux takes at most 4096 bytes for a path, the NUL included. Each round adds 201 bytes, so a
  // start of 20 bytes ends at 5045 after 25 rounds. A name of 200 bytes stays under the usual
  // limit of 255, so it is the whole path that is too long.
  std::string path = dir.path().string();
  while (path.size() < 5000)
    path += "/" + std::string(200, 'x');
  return path;
}

TEST(DirectorySnapshot, ListsTheEntriesWithoutFollowingLinks) {
  test::TempDir dir;
  dir.write("scan/a.txt", "a");
  dir.write("scan/.hidden", "h");
  dir.write("scan/sub/inner.txt", "i");
  dir.write("outside/file.txt", "o");
  fs::create_symlink(dir / "outside", dir / "scan" / "to-dir");
  fs::create_symlink(dir / "nowhere", dir / "scan" / "dangling");
  // Both links must show up under their own names, the dangling one too, while inner.txt must not:
  // the listing is one level deep and does not depend on what a link points to.
  const DirectorySnapshot snapshot = snapshotDirectory((dir / "scan").string());
  EXPECT_EQ(snapshot.error, 0);
  EXPECT_EQ(snapshot.names, (Names{".hidden", "a.txt", "dangling", "sub", "to-dir"}));
}

// A path that leads to no directory gives an empty snapshot and no error, unlike OpenDirectory,
// which reports 2 or 3 for such paths.
TEST(DirectorySnapshot, FindsNothingToKeepWhereNoDirectoryIs) {
  test::TempDir dir;
  dir.write("a-file", "f");
  for (const std::string& path : {(dir / "missing").string(), (dir / "a-file").string(),
                                  (dir / "a-file" / "below").string(), overlongPath(dir)}) {
    SCOPED_TRACE(path.substr(0, 80));
    const DirectorySnapshot snapshot = snapshotDirectory(path);
    EXPECT_EQ(snapshot.error, 0);
    EXPECT_TRUE(snapshot.names.empty());
  }
}

TEST(DirectorySnapshot, ReportsADirectoryThatCannotBeRead) {
  test::TempDir dir;
  dir.write("scan/a.txt", "a");
  // Mode 0300 allows entering and writing but not listing, so the directory exists and yet its
  // entries cannot be known. That must give error 5, since an empty snapshot without an error
  // would say that nothing is there.
  fs::permissions(dir / "scan", fs::perms(0300));
  const std::string scan = (dir / "scan").string();
  ASSERT_TRUE(giveToOrdinaryUser(dir));
  EXPECT_EQ(asOrdinaryUser([&] { return snapshotDirectory(scan).error; }), 5);
  fs::permissions(dir / "scan", fs::perms(0700));
}

TEST(OpenDirectory, ReportsWhatCannotBeOpened) {
  test::TempDir dir;
  dir.write("a-file", "f");
  const std::pair<std::string, int> cases[] = {
      {(dir / "missing").string(), 2}, {(dir / "a-file").string(), 3}, {overlongPath(dir), 3}};
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path.substr(0, 80));
    const OpenDirectory directory(path);
    EXPECT_EQ(directory.error(), error);
    // A failed open is remembered, and a later removal through the same object returns that error.
    EXPECT_EQ(directory.removeEntriesExcept({}), error);
  }
  fs::create_directory(dir / "unreadable");
  fs::permissions(dir / "unreadable", fs::perms(0300));
  const std::string unreadable = (dir / "unreadable").string();
  ASSERT_TRUE(giveToOrdinaryUser(dir));
  EXPECT_EQ(asOrdinaryUser([&] { return OpenDirectory(unreadable).error(); }), 5);
}

TEST(OpenDirectory, RemovesAllButTheKeptEntriesAndNeverFollowsALink) {
  test::TempDir dir;
  dir.write("scan/own.txt", "mine");
  dir.write("scan/own-dir/inner.txt", "inner");
  dir.write("scan/own-dir/added-later.txt", "added");
  dir.write("scan/new.txt", "n");
  dir.write("scan/new-dir/deeper/file.txt", "d");
  fs::create_directory(dir / "scan" / "empty-dir");
  // Opening a fifo for reading normally waits for a writer, so a removal that simply opened its
  // entries would hang here.
  ASSERT_EQ(::mkfifo((dir / "scan" / "fifo").c_str(), 0600), 0);
  dir.write("outside/file.txt", "o");
  dir.write("outside/tree/file.txt", "t");
  fs::create_symlink(dir / "outside" / "file.txt", dir / "scan" / "to-file");
  fs::create_symlink(dir / "outside" / "tree", dir / "scan" / "to-dir");
  fs::create_symlink("../outside", dir / "scan" / "relative");
  fs::create_symlink(dir / "nowhere", dir / "scan" / "dangling");

  const OpenDirectory directory((dir / "scan").string());
  ASSERT_EQ(directory.error(), 0);
  // The names to keep apply to the top level: own-dir stays with all it holds, added-later.txt
  // included, though that name is not in the list.
  EXPECT_EQ(directory.removeEntriesExcept({"own.txt", "own-dir"}), 0);
  EXPECT_EQ(namesIn(dir / "scan"), (Names{"own-dir", "own.txt"}));
  EXPECT_EQ(namesIn(dir / "scan" / "own-dir"), (Names{"added-later.txt", "inner.txt"})) << "kept whole";
  EXPECT_EQ(dir.read("scan/own.txt"), "mine");
  EXPECT_EQ(dir.read("outside/file.txt"), "o");
  EXPECT_EQ(dir.read("outside/tree/file.txt"), "t");
}

TEST(OpenDirectory, EmptiesDirectoriesThatLackPermissionsButNoLinkTarget) {
  test::TempDir dir;
  // The modes block different steps of the removal: 0555 forbids unlinking entries, 0600 lists
  // names but does not reach them, 0300 reaches them but does not list, and 0 forbids all of this.
  // The owner may still change the mode, so the directories can be emptied without root.
  const std::pair<std::string, fs::perms> locked[] = {{"scan/read-only", fs::perms(0555)},
                                                      {"scan/sealed", fs::perms(0)},
                                                      {"scan/no-search", fs::perms(0600)},
                                                      {"scan/write-only", fs::perms(0300)},
                                                      {"scan/read-only/sealed-inside", fs::perms(0)}};
  for (const auto& [path, mode] : locked)
    dir.write(path + "/file.txt", "f");
  dir.write("outside/file.txt", "o");
  fs::create_symlink(dir / "outside", dir / "scan" / "to-outside");
  fs::permissions(dir / "outside", fs::perms(0555));
  for (auto it = std::rbegin(locked); it != std::rend(locked); ++it)
    fs::permissions(dir / it->first, it->second);

  const std::string scan = (dir / "scan").string();
  ASSERT_TRUE(giveToOrdinaryUser(dir));
  EXPECT_EQ(asOrdinaryUser([&] { return OpenDirectory(scan).removeEntriesExcept({}); }), 0);
  EXPECT_TRUE(namesIn(dir / "scan").empty());
  EXPECT_EQ(fs::status(dir / "outside").permissions(), fs::perms(0555));
  EXPECT_EQ(dir.read("outside/file.txt"), "o");
}

TEST(OpenDirectory, ReportsAnEntryThatStaysAndRemovesTheRest) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make an entry that belongs to another user";
  test::TempDir dir;
  dir.write("scan/foreign/file.txt", "f");
  dir.write("scan/new.txt", "n");
  dir.write("scan/new-dir/file.txt", "d");
  const std::string scan = (dir / "scan").string();
  // A directory of another user, locked by its owner, cannot be emptied.
  ASSERT_TRUE(giveToOrdinaryUser(dir));
  // This must come after the whole tree is given away, or it would be undone. The ordinary user is
  // then not the owner, so it can neither unlink file.txt under mode 0555 nor change that mode.
  ASSERT_EQ(::lchown((dir / "scan" / "foreign").c_str(), 0, 0), 0);
  fs::permissions(dir / "scan" / "foreign", fs::perms(0555));
  EXPECT_EQ(asOrdinaryUser([&] { return OpenDirectory(scan).removeEntriesExcept({}); }), 5);
  EXPECT_EQ(namesIn(dir / "scan"), Names{"foreign"});
  EXPECT_EQ(dir.read("scan/foreign/file.txt"), "f");
}

// Adds inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) to a file or directory,
// or reads them with `added` 0; -1 when that fails.
int addInodeFlags(const fs::path& path, int added) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  int flags = 0;
  bool done = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  // The flags are read first and written back with the addition, so those already set survive.
  flags |= added;
  done = done && (added == 0 || ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0);
  if (descriptor >= 0)
    ::close(descriptor);
  return done ? flags : -1;
}

TEST(OpenDirectory, ClearsTheFlagsThatKeepAnAddedEntryFromItsRemoval) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to set immutable and append-only flags";
  test::TempDir dir;
  dir.write("scan/kept.txt", "mine");
  dir.write("scan/immutable.txt", "i");
  dir.write("scan/append.txt", "a");
  dir.write("scan/append-dir/file.txt", "f");
  dir.write("scan/sealed-dir/deeper/file.txt", "f");
  fs::create_directory(dir / "scan" / "sealed-empty");
  // An immutable entry cannot be unlinked, and an immutable or append-only directory does not let
  // its entries go. As scan itself is append-only, even a plain entry in it could not be removed
  // before that flag is cleared.
  const std::pair<const char*, int> flagged[] = {{"scan/kept.txt", FS_IMMUTABLE_FL},
                                                 {"scan/immutable.txt", FS_IMMUTABLE_FL},
                                                 {"scan/append.txt", FS_APPEND_FL},
                                                 {"scan/append-dir/file.txt", FS_IMMUTABLE_FL},
                                                 {"scan/append-dir", FS_APPEND_FL},
                                                 {"scan/sealed-dir/deeper", FS_IMMUTABLE_FL},
                                                 {"scan/sealed-dir", FS_IMMUTABLE_FL},
                                                 {"scan/sealed-empty", FS_IMMUTABLE_FL},
                                                 {"scan", FS_APPEND_FL}};
  for (const auto& [path, flag] : flagged)
    ASSERT_GE(addInodeFlags(dir / path, flag), 0) << path;

  const int result = OpenDirectory((dir / "scan").string()).removeEntriesExcept({"kept.txt"});
  const int keptFlags = addInodeFlags(dir / "scan" / "kept.txt", 0);
  // Cleared by hand (the test's own clean-up cannot do it) before anything can fail.
  const int cleared = FS_IMMUTABLE_FL | FS_APPEND_FL;
  for (const char* path : {"scan/kept.txt", "scan"}) {
    // addInodeFlags can only add, so the two flags are masked out here and the result is written
    // directly.
    int flags = addInodeFlags(dir / path, 0) & ~cleared;
    const int descriptor = ::open((dir / path).c_str(), O_RDONLY | O_NONBLOCK);
    (void)::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
    ::close(descriptor);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(namesIn(dir / "scan"), Names{"kept.txt"});
  EXPECT_EQ(keptFlags & FS_IMMUTABLE_FL, FS_IMMUTABLE_FL) << "a kept entry is left as it was";
}

TEST(OpenDirectory, StaysWithTheDirectoryItOpenedWhenThePathChanges) {
  test::TempDir dir;
  dir.write("scan/new.txt", "n");
  const OpenDirectory directory((dir / "scan").string());
  ASSERT_EQ(directory.error(), 0);
  // The object holds the directory and not its name: after the rename it empties moved, and the
  // new directory under the old path keeps its file of the same name.
  fs::rename(dir / "scan", dir / "moved");
  dir.write("scan/new.txt", "another directory's file");
  EXPECT_EQ(directory.removeEntriesExcept({}), 0);
  EXPECT_TRUE(namesIn(dir / "moved").empty());
  EXPECT_EQ(dir.read("scan/new.txt"), "another directory's file");
}

TEST(OpenDirectory, RemovesATreeDeeperThanAPathCanName) {
  test::TempDir dir;
  fs::create_directory(dir / "scan");
  int level = ::open((dir / "scan").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(level, 0);
  const std::string name(100, 'd');
  // 60 names of 100 bytes with their slashes make 6060 bytes, past the 4096 of a path, so the tree
  // is built level by level with mkdirat and openat. If openat fails, `level` turns negative, the
  // loop ends and the ASSERT after it reports it.
  for (int depth = 0; depth < 60 && level >= 0; ++depth) {
    ASSERT_EQ(::mkdirat(level, name.c_str(), 0700), 0);
    const int next = ::openat(level, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(level);
    level = next;
  }
  ASSERT_GE(level, 0);
  const int file = ::openat(level, "bottom.txt", O_WRONLY | O_CREAT, 0600);
  EXPECT_GE(file, 0);
  ::close(file);
  ::close(level);

  EXPECT_EQ(OpenDirectory((dir / "scan").string()).removeEntriesExcept({}), 0);
  EXPECT_TRUE(namesIn(dir / "scan").empty());
}

} // namespace
} // namespace varnox::platform
