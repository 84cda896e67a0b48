// SPDX-License-Identifier: MIT
#include "platform/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_entries.h"
#include "support/temp_dir.h"

namespace varnox::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

// Fills a staging directory as an archiver might, moves its contents into a target, and checks
// what arrived, what was reported and what was removed. The usual order is to construct the
// object, check error(), write below path(), call moveInto and then remove. Results are compared
// as text pictures made by describe and describeTree; a second picture of a directory outside the
// target shows that nothing there changed. Owners, device nodes and inode flags need root, so
// asRoot selects some steps and expectations. The choice of rename method is state of the whole
// process, set through WithoutNoReplaceRename.
constexpr int protectionFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
// Set once when the program starts. A child forked by asOrdinaryUser inherits the value, so it
// stays true there even after root has been given up.
const bool asRoot = ::geteuid() == 0;

// Returns -1 when the flags cannot be read. That value has every bit set, so describe shows such
// an entry as flagged.
int inodeFlags(const fs::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a link
  // fail instead of reaching the file behind it.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  int flags = 0;
  if (descriptor < 0 || ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0)
    flags = -1;
  if (descriptor >= 0)
    ::close(descriptor);
  return flags;
}

// Reads the flags first because FS_IOC_SETFLAGS replaces the whole set; writing `added` alone
// would clear the others. Linux lets only a privileged process set the immutable and append-only
// flags, so the callers do this only as root.
bool addInodeFlags(const fs::path& path, int added) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  int flags = 0;
  bool done = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= added;
  // `done` guards the call, so flags that could not be read are never written back.
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  if (descriptor >= 0)
    ::close(descriptor);
  return done;
}

// The system returns the names back to back, each ended by a NUL. For "user.a" and "user.b" the
// size is 14 and `start` goes 0, 7, 14. An error, including a list longer than the buffer, gives
// an empty result.
std::vector<std::string> attributeNames(const fs::path& path) {
  std::string names(4096, '\0');
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  std::vector<std::string> result;
  for (std::size_t start = 0; size > 0 && start < static_cast<std::size_t>(size);) {
    result.emplace_back(names.c_str() + start);
    start += result.back().size() + 1;
  }
  std::sort(result.begin(), result.end());
  return result;
}

// One line that tells what an entry is: kind, mode, content or link text,
// owner (as root), attributes and protection flags; `details` adds what only
// an untouched entry keeps (times, link count).
std::string describe(const fs::path& path, bool details) {
  // lstat looks at the link itself, so a dangling link is described as a link and not as missing.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return "missing";
  std::ostringstream line;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  if (S_ISREG(info.st_mode)) {
    // A file that cannot be opened yields empty content here, not an error.
    std::ifstream file(path, std::ios::binary);
    line << "file " << mode << " " << std::string(std::istreambuf_iterator<char>(file), {});
  } else if (S_ISDIR(info.st_mode)) {
    line << "dir " << mode;
  } else if (S_ISLNK(info.st_mode)) {
    // The mode of a link means nothing on Linux, so only its text is shown.
    line << "link " << fs::read_symlink(path).string();
  } else {
    line << "other " << mode;
  }
  if (asRoot)
    line << " " << info.st_uid << ":" << info.st_gid;
  for (const std::string& name : attributeNames(path))
    line << " " << name;
  // Limited to files and directories, as inodeFlags has to open the entry, which a link refuses
  // and a device might answer with side effects.
  if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && (inodeFlags(path) & protectionFlags) != 0)
    line << " flagged";
  // The access time is left out, since reading the content above may change it.
  if (details)
    line << " links=" << info.st_nlink << " mtime=" << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
  return line.str();
}

// Every entry below `top`, links not followed, by relative path; the staging
// directory is left out.
Tree describeTree(const fs::path& top, bool details = false) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    // Worked out from the text of the paths alone, so a link on the way is not resolved. The
    // prefix test below therefore matches only names directly under `top`.
    const std::string relative = it->path().lexically_relative(top).string();
    if (relative.starts_with(".varnox-staging-")) {
      // Must be called before the iterator advances. It keeps the walk out of the staging
      // directory, where a locked subdirectory could make the iterator throw.
      it.disable_recursion_pending();
      continue;
    }
    tree[relative] = describe(it->path(), details);
  }
  return tree;
}

// Lets the lists in a report be compared without relying on the order in which entries were
// handled.
Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Sets access and modification time of the entry itself, even for a link. For a directory, call it
// after its entries are made, because each new entry updates the directory's time. A failed ASSERT
// leaves only this helper, not the test.
void setTime(const fs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string ownMode(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return "missing";
  std::ostringstream line;
  // The ids need std::dec again: in octal, the user id 1000 would print as 1750.
  line << std::oct << (info.st_mode & 07777) << std::dec << " " << info.st_uid << ":" << info.st_gid;
  return line.str();
}

// Takes the no-replace rename away for the life of the object.
class WithoutNoReplaceRename {
public:
  // The switch applies to the whole process, and the destructor sets it to false, not to its
  // former value, so objects of this class must not be nested.
  explicit WithoutNoReplaceRename(bool active) : active_(active) { posix::assumeNoReplaceRenameRefused(active_); }
  // A copy's destructor would switch the setting off while the first object still lives, so
  // copying is ruled out.
  WithoutNoReplaceRename(const WithoutNoReplaceRename&) = delete;
  WithoutNoReplaceRename& operator=(const WithoutNoReplaceRename&) = delete;
  ~WithoutNoReplaceRename() { posix::assumeNoReplaceRenameRefused(false); }

private:
  bool active_;
};

TEST(StagingDirectory, IsAPrivateDirectoryInTheParentThatGoesAwayWithIt) {
  test::TempDir dir;
  fs::create_directory(dir / "target");
  std::string kept;
  {
    // The trailing slash must not reach the result: the parent of the staging path is still
    // compared with "target".
    StagingDirectory staging((dir / "target/").string());
    ASSERT_EQ(staging.error(), 0);
    const fs::path path = staging.path();
    EXPECT_EQ(path.parent_path(), dir / "target");
    EXPECT_TRUE(path.filename().string().starts_with(".varnox-staging-")) << path;
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::directory);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0700));
    EXPECT_EQ(staging.topLevelCount(), 0U);
    dir.write(path / "one.txt", "1");
    fs::create_directories(path / "two" / "deeper");
    // Only direct entries count, so "one.txt" and "two" make 2 and "two/deeper" adds nothing.
    EXPECT_EQ(staging.topLevelCount(), 2U);
    // Kept as a string, because the object that knows the path is gone when it is checked below.
    kept = path.string();
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(kept))) << "removed without remove()";
  EXPECT_TRUE(fs::is_empty(dir / "target"));

  StagingDirectory second((dir / "target").string());
  ASSERT_EQ(second.error(), 0);
  // Two staging directories may live in one parent at the same time, so their names must differ.
  StagingDirectory third((dir / "target").string());
  EXPECT_NE(second.path(), third.path());
  dir.write(fs::path(second.path()) / "sub" / "file.txt", "f");
  EXPECT_EQ(second.remove(), 0);
  EXPECT_EQ(third.remove(), 0);
  // Removing twice is no error, so the destructor may also run after an explicit remove.
  EXPECT_EQ(second.remove(), 0) << "gone already";
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST(StagingDirectory, ReportsAParentOrTargetItCannotUse) {
  test::TempDir dir;
  dir.write("a-file", "f");
  const std::pair<std::string, int> parents[] = {{(dir / "missing").string(), 2}, {(dir / "a-file").string(), 3}};
  // An object whose construction failed stays usable: moveInto hands back the first error, the
  // count is 0 and remove succeeds. In the second row the result is 3, from the parent that is a
  // file, although the target given does not exist, which alone would give 2.
  for (const auto& [parent, error] : parents) {
    SCOPED_TRACE(parent);
    StagingDirectory staging(parent);
    EXPECT_EQ(staging.error(), error);
    EXPECT_EQ(staging.moveInto((dir / "target").string(), {}).error, error);
    EXPECT_EQ(staging.topLevelCount(), 0U);
    EXPECT_EQ(staging.remove(), 0);
  }

  fs::create_directory(dir / "target");
  StagingDirectory staging((dir / "target").string());
  ASSERT_EQ(staging.error(), 0);
  dir.write(fs::path(staging.path()) / "sub" / "file.txt", "f");
  // The last two rows name the staging directory itself and a directory inside it. A move into its
  // own source is refused with 19, the code that EINVAL maps to.
  const std::pair<std::string, int> targets[] = {{(dir / "missing").string(), 2},
                                                 {(dir / "a-file").string(), 3},
                                                 {staging.path(), 19},
                                                 {staging.path() + "/sub", 19}};
  for (const auto& [target, error] : targets) {
    SCOPED_TRACE(target);
    // A target that cannot be used must be noticed before any entry is touched, as the checks
    // below find the staged file still in place and both lists empty.
    const MoveReport report = staging.moveInto(target, {});
    EXPECT_EQ(report.error, error);
    EXPECT_TRUE(report.notReplaced.empty());
    EXPECT_TRUE(report.dropped.empty());
    EXPECT_EQ(dir.read(fs::path(staging.path()) / "sub" / "file.txt"), "f") << "left where it was";
  }
  EXPECT_EQ(staging.remove(), 0);
}

// What an archiver may leave in the staging directory, and what of it must
// reach the target, for both ways of renaming without replacing.
void checkWhatIsMovedIn(bool withoutNoReplaceRename) {
  // Made before the first staging directory, so that the chosen method holds for the whole test.
  const WithoutNoReplaceRename method(withoutNoReplaceRename);
  test::TempDir dir;
  dir.write("outside/victim.txt", "victim");
  dir.write("outside/linked.txt", "linked");
  const fs::path target = dir / "target";
  // These entries clash with staged ones in four ways: file over file, directory over directory,
  // directory over file and file over directory. Only directory over directory is merged.
  dir.write("target/existing.txt", "old");
  dir.write("target/keep-dir/own.txt", "own");
  dir.write("target/a-file", "user file");
  dir.write("target/a-dir/own.txt", "own");
  fs::permissions(target / "keep-dir", fs::perms(0750));
  // Set after the file inside was written, as that write would have changed the directory's time.
  setTime(target / "keep-dir", 1000000000);
  fs::permissions(target, fs::perms(0750));
  const std::string targetMode = ownMode(target);
  // Taken while "linked.txt" still has one name. The hard link made below raises its count to 2,
  // so the final comparison holds only if that link is gone again.
  const Tree outsideBefore = describeTree(dir / "outside", true);

  StagingDirectory staging(target.string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  dir.write(s / "plain.txt", "p");
  dir.write(s / "nested/deeper/file.txt", "deep");
  dir.write(s / "keep-dir/new.txt", "new");
  dir.write(s / "existing.txt", "new");
  dir.write(s / "a-file/inner.txt", "inner");
  dir.write(s / "a-dir", "file over a directory");
  // Moved into the target, this entry would meet the live staging directory under the same name,
  // so it has to be reported instead.
  dir.write(s / (fs::path(staging.path()).filename().string() + "/x"), "named like the staging directory");
  fs::create_symlink("/etc/passwd", s / "absolute-link");
  fs::create_symlink("../outside", s / "up-link");
  fs::create_symlink("../plain.txt", s / "nested/up-ok");
  // Resolved from "nested/deeper", two ".." reach the top and the third leaves it, so this link is
  // dropped. "nested/up-ok" climbs one level from "nested" and stays.
  fs::create_symlink("../../../outside/victim.txt", s / "nested/deeper/too-far");
  fs::create_symlink("..", s / "nested/up");
  // Read as text, this path ends at "nested/outside", inside the tree. But "nested/up" is itself a
  // link to the top, so the ".." behind it leaves the target and the link must be dropped.
  fs::create_symlink("nested/up/../outside", s / "through-link");
  // The odd spelling must arrive unchanged: link texts are judged but not rewritten.
  fs::create_symlink("./nested//deeper/file.txt", s / "inside-link");
  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((s / "nested/fifo").c_str(), 0644), 0);
  // The file has two names and only one of them is staged, which shows that it is shared with
  // something outside.
  fs::create_hard_link(dir / "outside/linked.txt", s / "hard-outside");
  dir.write(s / "pair-a", "pair");
  // Here both names are staged, so the link count of 2 is fully accounted for and the pair may
  // move in, still as one file.
  fs::create_hard_link(s / "pair-a", s / "nested/pair-b");
  dir.write(s / "setuid", "s");
  // The mode loses its setuid bit, and 04755 becomes 0755. Below, write permission for others goes
  // as well, so 0777 becomes 0775.
  fs::permissions(s / "setuid", fs::perms(04755));
  dir.write(s / "open-file", "o");
  fs::permissions(s / "open-file", fs::perms(0777));
  dir.write(s / "setgid-dir/file.txt", "g");
  // Loses setgid and write permission for others and becomes 0775. The sticky bit of the next
  // directory stays, so 01777 becomes 1775.
  fs::permissions(s / "setgid-dir", fs::perms(02777));
  fs::create_directory(s / "sticky-dir");
  fs::permissions(s / "sticky-dir", fs::perms(01777));
  fs::create_directory(s / "read-only");
  dir.write(s / "read-only/file.txt", "r");
  // Set after the file was written; without root, nothing more could be created in the directory.
  fs::permissions(s / "read-only", fs::perms(0555));
  // Must follow every write into "nested". Taking out its FIFO during the move changes this time
  // again, so the move has to put it back.
  setTime(s / "nested", 946684800);
  setTime(s / "keep-dir", 946684800);
  // The archive's "." member changes the staging directory, not the target.
  fs::permissions(s, fs::perms(04777));
  // Counts direct entries of any kind, including those that will be dropped or not replaced.
  EXPECT_EQ(staging.topLevelCount(), 19U);

  const MoveReport report = staging.moveInto(target.string(), {});
  EXPECT_EQ(report.error, 0);
  // A clash is reported by the entry that could not be placed, so "a-file" is listed and not
  // "a-file/inner.txt".
  EXPECT_EQ(sorted(report.notReplaced),
            sorted({"a-dir", "a-file", "existing.txt", fs::path(staging.path()).filename().string()}));
  EXPECT_EQ(sorted(report.dropped), sorted({"absolute-link", "fifo", "hard-outside", "nested/deeper/too-far",
                                            "nested/fifo", "through-link", "up-link"}));

  // describe adds the owner only for root, so the expected lines need the same suffix in that
  // case.
  const std::string owner = asRoot ? " 0:0" : "";
  // Merged directories keep the target's mode, hence 0750 for "keep-dir". Nothing dropped may
  // appear, and neither may "a-file/inner.txt".
  const Tree expected = {
      {"a-dir", "dir 0755" + owner},
      {"a-dir/own.txt", "file 0644 own" + owner},
      {"a-file", "file 0644 user file" + owner},
      {"existing.txt", "file 0644 old" + owner},
      {"inside-link", "link ./nested//deeper/file.txt" + owner},
      {"keep-dir", "dir 0750" + owner},
      {"keep-dir/new.txt", "file 0644 new" + owner},
      {"keep-dir/own.txt", "file 0644 own" + owner},
      {"nested", "dir 0755" + owner},
      {"nested/deeper", "dir 0755" + owner},
      {"nested/deeper/file.txt", "file 0644 deep" + owner},
      {"nested/pair-b", "file 0644 pair" + owner},
      {"nested/up", "link .." + owner},
      {"nested/up-ok", "link ../plain.txt" + owner},
      {"open-file", "file 0775 o" + owner},
      {"pair-a", "file 0644 pair" + owner},
      {"plain.txt", "file 0644 p" + owner},
      {"read-only", "dir 0555" + owner},
      {"read-only/file.txt", "file 0644 r" + owner},
      {"setgid-dir", "dir 0775" + owner},
      {"setgid-dir/file.txt", "file 0644 g" + owner},
      {"setuid", "file 0755 s" + owner},
      {"sticky-dir", "dir 1775" + owner},
  };
  // The staging directory still exists in the target at this point; describeTree leaves it out.
  EXPECT_EQ(describeTree(target), expected);
  EXPECT_TRUE(fs::equivalent(target / "pair-a", target / "nested/pair-b"));
  struct stat nested {};
  ASSERT_EQ(::lstat((target / "nested").c_str(), &nested), 0);
  EXPECT_EQ(nested.st_mtim.tv_sec, 946684800) << "the archiver's time, though entries were taken out";
  struct stat keepDir {};
  ASSERT_EQ(::lstat((target / "keep-dir").c_str(), &keepDir), 0);
  // The merge adds "new.txt" to the target's directory, and the staged directory's time must not
  // be copied over afterwards.
  EXPECT_NE(keepDir.st_mtim.tv_sec, 946684800) << "a merged directory does not take the staged one's time";
  // The mode 04777 given to the staging directory must not have reached the target itself.
  EXPECT_EQ(ownMode(target), targetMode);
  // The move also undoes that mode on the staging directory, which ends as 0700 under the user's
  // own ids.
  EXPECT_EQ(ownMode(s), "700 " + std::to_string(::geteuid()) + ":" + std::to_string(::getegid())) << "shut again";
  EXPECT_EQ(describeTree(dir / "outside", true), outsideBefore);

  EXPECT_EQ(staging.remove(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s)));
  // Removing what was left behind must not reach entries that have already been moved in.
  EXPECT_EQ(describeTree(target), expected);
}

TEST(StagingDirectory, MovesInOnlyWhatStaysSafeInsideTheTarget) { checkWhatIsMovedIn(false); }

// Both methods face the same tree and the same expectations, so a difference between them fails
// one of the two tests.
TEST(StagingDirectory, MovesInTheSameWayWhereNoReplaceRenameIsRefused) { checkWhatIsMovedIn(true); }

TEST(StagingDirectory, RemovesSecurityAttributesAndKeepsTheUsersOnes) {
  test::TempDir dir;
  const fs::path target = dir / "target";
  fs::create_directory(target);
  StagingDirectory staging(target.string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  dir.write(s / "file.txt", "f");
  dir.write(s / "dir/inner.txt", "i");
  fs::create_symlink("file.txt", s / "link");
  // Works on the entry itself and not on what a link leads to; flags of 0 create the attribute or
  // replace its value.
  const auto set = [](const fs::path& path, const char* name, std::string_view value) {
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
  };
  // This first call is also the probe. If it fails, the test is skipped; once it has succeeded,
  // the other attributes must work too.
  if (!set(s / "file.txt", "security.varnox", "x"))
    GTEST_SKIP() << "this file system or user cannot set security attributes: " << std::strerror(errno);
  ASSERT_TRUE(set(s / "file.txt", "user.kept", "k"));
  ASSERT_TRUE(set(s / "dir", "security.varnox", "x"));
  ASSERT_TRUE(set(s / "dir", "user.kept", "k"));
  // Linux allows no user attribute on a link, so the link gets only the security one and must end
  // with none.
  ASSERT_TRUE(set(s / "link", "security.varnox", "x"));
  // A file capability: the attribute that would hand privileges to whoever runs the file.
  const std::string capability("\x01\x00\x00\x02\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  // The value contains NUL bytes, so its length is given explicitly and all 20 bytes are stored.
  // An ordinary user may not set this attribute, in which case "inner.txt" simply has nothing to
  // lose.
  const bool withCapability = set(s / "dir/inner.txt", "security.capability", capability);
  EXPECT_EQ(withCapability, asRoot);

  const MoveReport report = staging.moveInto(target.string(), {});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(attributeNames(target / "file.txt"), Names{"user.kept"});
  EXPECT_EQ(attributeNames(target / "dir"), Names{"user.kept"});
  EXPECT_EQ(attributeNames(target / "link"), Names{});
  // As root this shows that the capability was removed even inside a directory that moves as a
  // whole.
  EXPECT_EQ(attributeNames(target / "dir/inner.txt"), Names{});
  EXPECT_EQ(staging.remove(), 0);
}

TEST(StagingDirectory, UndoesWhatOnlyRootCanDoToAFile) {
  if (!asRoot)
    GTEST_SKIP() << "needs root to make device nodes, foreign owners and protection flags";
  test::TempDir dir;
  dir.write("outside/victim.txt", "victim");
  const fs::path target = dir / "target";
  dir.write("target/existing.txt", "old");
  fs::permissions(target, fs::perms(0750));
  const std::string targetMode = ownMode(target);
  const Tree outsideBefore = describeTree(dir / "outside", true);
  StagingDirectory staging(target.string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  // Device nodes are dropped like FIFOs, and both kinds, character and block, are tried.
  ASSERT_EQ(::mknod((s / "device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mknod((s / "block").c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0);
  dir.write(s / "immutable.txt", "i");
  // Written first and flagged afterwards, since an immutable file accepts no content. The flag
  // also forbids renaming, so the move must clear it first.
  ASSERT_TRUE(addInodeFlags(s / "immutable.txt", FS_IMMUTABLE_FL));
  dir.write(s / "existing.txt", "an immutable copy that is not moved");
  // This copy loses to the target's "existing.txt", yet its flag must still be cleared or it could
  // not be deleted.
  ASSERT_TRUE(addInodeFlags(s / "existing.txt", FS_IMMUTABLE_FL));
  dir.write(s / "append-dir/file.txt", "a");
  ASSERT_TRUE(addInodeFlags(s / "append-dir/file.txt", FS_APPEND_FL));
  // An append-only directory accepts new names but gives none up, so the file and its directory
  // both need their flags cleared.
  ASSERT_TRUE(addInodeFlags(s / "append-dir", FS_APPEND_FL));
  dir.write(s / "sealed-dir/file.txt", "s");
  ASSERT_TRUE(addInodeFlags(s / "sealed-dir", FS_IMMUTABLE_FL));
  dir.write(s / "foreign.txt", "f");
  ASSERT_EQ(::lchown((s / "foreign.txt").c_str(), 1234, 1234), 0);
  // Follows lchown because Linux clears setuid and setgid when a file changes owner; in the other
  // order the test would stage no such bits.
  fs::permissions(s / "foreign.txt", fs::perms(06755));
  fs::create_symlink("foreign.txt", s / "foreign-link");
  ASSERT_EQ(::lchown((s / "foreign-link").c_str(), 1234, 1234), 0);
  fs::create_directory(s / "foreign-dir");
  ASSERT_EQ(::lchown((s / "foreign-dir").c_str(), 1234, 1234), 0);
  // The archive's "." member: another owner, every bit, immutable.
  ASSERT_EQ(::lchown(s.c_str(), 1234, 1234), 0);
  fs::permissions(s, fs::perms(07777));
  // Comes last, because an immutable directory refuses new entries as well as changes of owner and
  // mode.
  ASSERT_TRUE(addInodeFlags(s, FS_IMMUTABLE_FL));

  const MoveReport report = staging.moveInto(target.string(), {});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(report.notReplaced, Names{"existing.txt"});
  EXPECT_EQ(sorted(report.dropped), sorted({"block", "device"}));
  // Each entry ends as root's and none is marked "flagged". "foreign.txt" goes from 06755 to 0755,
  // and the link's own owner is changed, not just that of its target.
  const Tree expected = {
      {"append-dir", "dir 0755 0:0"},
      {"append-dir/file.txt", "file 0644 a 0:0"},
      {"existing.txt", "file 0644 old 0:0"},
      {"foreign-dir", "dir 0755 0:0"},
      {"foreign-link", "link foreign.txt 0:0"},
      {"foreign.txt", "file 0755 f 0:0"},
      {"immutable.txt", "file 0644 i 0:0"},
      {"sealed-dir", "dir 0755 0:0"},
      {"sealed-dir/file.txt", "file 0644 s 0:0"},
  };
  EXPECT_EQ(describeTree(target), expected);
  EXPECT_EQ(ownMode(target), targetMode);
  EXPECT_EQ(describeTree(dir / "outside", true), outsideBefore);
  // What was not moved in is deleted during a successful move: "existing.txt", "block" and
  // "device" stayed out of the target, and yet nothing is left.
  EXPECT_EQ(staging.topLevelCount(), 0U);
  EXPECT_EQ(staging.remove(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s)));
}

TEST(StagingDirectory, RemovesWhatAnArchiveLockedAgainstItsRemoval) {
  test::TempDir dir;
  const fs::path target = dir / "target";
  dir.write("target/own.txt", "own");
  StagingDirectory staging(target.string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  dir.write(s / "sealed/deeper/file.txt", "f");
  dir.write(s / "locked/file.txt", "f");
  ASSERT_EQ(::mkfifo((s / "locked/fifo").c_str(), 0600), 0);
  // Leads to the user's own file, so removal must delete the link and leave alone what it points
  // to.
  fs::create_symlink(dir / "target/own.txt", s / "locked/to-own");
  // Permissions are taken from the inside out. Once "sealed" has mode 0, an ordinary user can no
  // longer reach "deeper".
  fs::permissions(s / "sealed/deeper", fs::perms(0));
  fs::permissions(s / "sealed", fs::perms(0));
  fs::permissions(s / "locked", fs::perms(0500));
  // Root is not held back by permission bits, so inode flags take their place as the obstacle.
  if (asRoot) {
    dir.write(s / "flagged/immutable.txt", "i");
    dir.write(s / "flagged/append.txt", "a");
    dir.write(s / "sealed-by-flag/file.txt", "s");
    ASSERT_TRUE(addInodeFlags(s / "flagged/immutable.txt", FS_IMMUTABLE_FL));
    ASSERT_TRUE(addInodeFlags(s / "flagged/append.txt", FS_APPEND_FL));
    ASSERT_TRUE(addInodeFlags(s / "flagged", FS_APPEND_FL));
    ASSERT_TRUE(addInodeFlags(s / "sealed-by-flag", FS_IMMUTABLE_FL));
    // Set last, after the entries are in place, since an immutable directory accepts no more of
    // them.
    ASSERT_TRUE(addInodeFlags(s, FS_IMMUTABLE_FL));
  }
  EXPECT_EQ(staging.remove(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s)));
  if (asRoot) {
    // With nothing inside, no walk through the contents happens to clear the flag, so removal must
    // also deal with the directory's own one.
    StagingDirectory empty(target.string());
    ASSERT_TRUE(addInodeFlags(empty.path(), FS_IMMUTABLE_FL));
    EXPECT_EQ(empty.remove(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(empty.path())));
  }
  // Exactly one entry may be left, which also rules out leftovers of both staging directories.
  EXPECT_EQ(describeTree(target), (Tree{{"own.txt", describe(target / "own.txt", false)}}));
  EXPECT_EQ(dir.read("target/own.txt"), "own");
}

TEST(StagingDirectory, ReplacesOnlyAFileOrLinkByAFileOrLinkWhenAsked) {
  enum Kind { File, Link, Directory };
  struct Case {
    Kind staged;
    Kind existing;
    bool replace;
    bool replaced;
  };
  // Replacement needs the option and two sides that are not directories. Two directories merge
  // whatever the option says, so the last row is neither replaced nor reported.
  const Case cases[] = {
      {File, File, false, false},     {File, File, true, true},           {Link, File, true, true},
      {File, Link, true, true},       {Link, Link, true, true},           {File, Directory, true, false},
      {Link, Directory, true, false}, {Directory, File, true, false},     {Directory, Link, true, false},
      {Link, File, false, false},     {Directory, Directory, true, false}};
  // A staged link has a relative text that stays inside the target, so it is not dropped. An
  // existing link leads outside, so following it during a replacement would show there. A
  // directory gets one file named after `text`, which keeps both sides of a merge apart.
  const auto make = [](test::TempDir& dir, const fs::path& path, Kind kind, const std::string& text) {
    if (kind == File)
      dir.write(path, text);
    else if (kind == Link)
      fs::create_symlink(text == "staged" ? "inside-name" : (dir / "outside").string(), path);
    else
      dir.write(path / text, text);
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(::testing::Message() << "staged " << row.staged << " existing " << row.existing << " replace "
                                      << row.replace);
    test::TempDir dir;
    dir.write("outside/kept.txt", "outside");
    const fs::path target = dir / "target";
    fs::create_directory(target);
    make(dir, target / "entry", row.existing, "existing");
    const Tree before = describeTree(target);
    const Tree outsideBefore = describeTree(dir / "outside", true);
    StagingDirectory staging(target.string());
    ASSERT_EQ(staging.error(), 0);
    make(dir, fs::path(staging.path()) / "entry", row.staged, "staged");
    // Described before the move, because afterwards the entry is no longer at this path.
    const std::string staged = describe(fs::path(staging.path()) / "entry", false);

    const MoveReport report = staging.moveInto(target.string(), {row.replace});
    EXPECT_EQ(report.error, 0);
    EXPECT_TRUE(report.dropped.empty());
    const bool merged = row.staged == Directory && row.existing == Directory;
    // An entry is reported exactly when it was neither replaced nor merged.
    EXPECT_EQ(report.notReplaced, row.replaced || merged ? Names{} : Names{"entry"});
    if (row.replaced) {
      EXPECT_EQ(describe(target / "entry", false), staged);
    } else if (!merged) {
      // A refused entry leaves the target just as it was, with no half-made replacement beside it.
      EXPECT_EQ(describeTree(target), before);
    } else {
      EXPECT_EQ(describeTree(target).size(), 3U) << "entry, entry/existing and entry/staged";
    }
    EXPECT_EQ(describeTree(dir / "outside", true), outsideBefore);
    EXPECT_EQ(staging.remove(), 0);
  }
}

TEST(StagingDirectory, NeverFollowsADirectoryOfTheTargetSwappedForALink) {
  test::TempDir dir;
  fs::create_directory(dir / "outside");
  const fs::path target = dir / "target";
  fs::create_directory(target);
  // Both links stand where the staged tree has a real directory. Merging into them would write to
  // "outside", once through an absolute and once through a relative text.
  fs::create_symlink(dir / "outside", target / "sub");
  fs::create_symlink("../outside", target / "relative");
  StagingDirectory staging(target.string());
  ASSERT_EQ(staging.error(), 0);
  dir.write(fs::path(staging.path()) / "sub/file.txt", "f");
  dir.write(fs::path(staging.path()) / "relative/file.txt", "f");
  // Replacement is switched on to show that even then a directory does not take the place of a
  // link.
  const MoveReport report = staging.moveInto(target.string(), {true});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(report.notReplaced, (Names{"relative", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_EQ(fs::read_symlink(target / "sub"), dir / "outside");
  EXPECT_EQ(staging.remove(), 0);
}

// Another process keeps swapping a directory of the target with a link to
// outside while the move descends into it: each step works by descriptor,
// so everything lands in the real directory or is reported, never outside.
TEST(StagingDirectory, StaysInTheTargetWhileADirectoryIsSwappedForALink) {
  test::TempDir dir;
  fs::create_directory(dir / "outside");
  const fs::path target = dir / "target";
  fs::create_directories(target / "sub");
  fs::create_symlink(dir / "outside", target / "swap");
  // Counts the rounds in which the files arrived. The check at the end needs at least one, or the
  // test would have seen nothing but refusals.
  int landedRounds = 0;
  for (int round = 0; round < 40; ++round) {
    StagingDirectory staging(target.string());
    ASSERT_EQ(staging.error(), 0);
    const fs::path s = staging.path();
    for (int d = 0; d < 8; ++d)
      for (int f = 0; f < 8; ++f)
        dir.write(s / "sub" / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), "x");
    // Shared by both threads, so it has to be atomic. No ASSERT may stand between the thread's
    // start and join(): an early return would destroy a running std::thread, which ends the
    // program.
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      while (!stop)
        (void)::renameat2(AT_FDCWD, (target / "sub").c_str(), AT_FDCWD, (target / "swap").c_str(), RENAME_EXCHANGE);
    });
    const MoveReport report = staging.moveInto(target.string(), {});
    stop = true;
    // The tree stands still only after the join, so every check of it has to come later.
    swapper.join();
    EXPECT_EQ(report.error, 0);
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << "round " << round;
    // The real directory is under one of the two names now.
    const fs::path real = fs::is_symlink(target / "sub") ? target / "swap" : target / "sub";
    // There are two valid outcomes. Either the move met the link and reported "sub" as a whole, or
    // it held the real directory and all 8 directories with 8 files each are there.
    if (report.notReplaced == Names{"sub"}) {
      EXPECT_EQ(staging.topLevelCount(), 0U);
    } else {
      EXPECT_TRUE(report.notReplaced.empty());
      for (int d = 0; d < 8; ++d)
        EXPECT_EQ(std::distance(fs::directory_iterator(real / ("d" + std::to_string(d))), fs::directory_iterator()), 8)
            << round;
      ++landedRounds;
    }
    EXPECT_EQ(staging.remove(), 0);
    // Empties the real directory so that the next round's files meet no clash.
    for (int d = 0; d < 8; ++d)
      fs::remove_all(real / ("d" + std::to_string(d)));
    // After an odd number of swaps the real directory is called "swap". One more exchange gives it
    // back the name "sub" for the next round.
    if (real != target / "sub") {
      ASSERT_EQ(::renameat2(AT_FDCWD, (target / "sub").c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE), 0);
    }
  }
  EXPECT_GT(landedRounds, 0);
}

// With few descriptors left, a deep directory cannot be made safe all
// through: then none of it is renamed in, and the error is reported.
TEST(StagingDirectory, RenamesADirectoryInOnlyWhenAllOfItWasMadeSafe) {
  test::TempDir dir;
  const fs::path target = dir / "target";
  fs::create_directory(target);
  const pid_t child = ::fork();
  // The child lowers its own descriptor limit and the parent keeps the old one. It leaves through
  // _exit, which runs no destructors, so the temporary directory stays for the parent to examine.
  if (child == 0) {
    StagingDirectory staging(target.string());
    int level = ::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY);
    // Goes down one level at a time, closing the parent after opening the child, so building 100
    // levels holds at most two of these descriptors.
    for (int depth = 0; depth < 100 && level >= 0; ++depth) {
      (void)::mkdirat(level, "deep", 0755);
      const int next = ::openat(level, "deep", O_RDONLY | O_DIRECTORY);
      ::close(level);
      level = next;
    }
    ::close(::openat(level, "setuid", O_WRONLY | O_CREAT, 04755));
    (void)::fchmodat(level, "setuid", 04755, 0);
    ::close(level);
    dir.write(fs::path(staging.path()) / "plain.txt", "p");
    // A limit of 40 is below the 100 levels, so a walk that holds one descriptor per level runs
    // out before it reaches the setuid file at the bottom.
    const rlimit few = {40, 40};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
      ::_exit(1);
    // EMFILE gives 4. The removal holds a few descriptors whatever the
    // depth, so it removes all of it.
    const int error = staging.moveInto(target.string(), {}).error;
    ::_exit(error * 10 + staging.remove());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The status packs two results: error 4 times 10 plus 0 from remove gives 40. A failed removal
  // would change the last digit.
  EXPECT_EQ(WEXITSTATUS(status), 40);
  for (const auto& entry : fs::directory_iterator(target))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".varnox-staging-")) << entry.path();
  // The failure of "deep" does not keep other entries out, and "plain.txt" still arrives.
  EXPECT_EQ(dir.read("target/plain.txt"), "p");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "deep")));
}

// Root ignores permissions, so the cases about them run as "nobody" in a
// child process. Returns the child's result, or -1.
int asOrdinaryUser(const test::TempDir& tree, const std::function<int()>& work) {
  // Without root the work runs in this process and its result is returned directly.
  if (!asRoot)
    return work();
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr)
    return -1;
  ::lchown(tree.path().c_str(), nobody->pw_uid, nobody->pw_gid);
  // Hands over the whole tree while still root, with lchown so that a link's target keeps its
  // owner.
  for (const auto& entry : fs::recursive_directory_iterator(tree.path()))
    ::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
  // The child works on a copy of the memory. Changes it makes to captured variables are lost, and
  // only the files and the exit status come back.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to go first, since a process that has given up root may no longer change it.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      ::_exit(255);
    ::_exit(work() & 0xff);
  }
  int status = 0;
  // A child ended by a signal counts as -1, like one that could not be started.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST(StagingDirectory, MovesDirectoriesWithoutPermissionsAsTheirOwner) {
  for (const bool withoutNoReplaceRename : {false, true}) {
    SCOPED_TRACE(withoutNoReplaceRename ? "without the no-replace rename" : "with the no-replace rename");
    const WithoutNoReplaceRename method(withoutNoReplaceRename);
    test::TempDir dir;
    const fs::path target = dir / "target";
    dir.write("target/shared/own.txt", "own");
    dir.write("target/frozen/own.txt", "own");
    // Without write permission the ordinary user cannot add a file here, even as the owner.
    fs::permissions(target / "frozen", fs::perms(0555));
    // 1: staging not made, 2: move not as expected, 3: removal failed.
    const int result = asOrdinaryUser(dir, [&] {
      StagingDirectory staging(target.string());
      if (staging.error() != 0)
        return 1;
      const fs::path s = staging.path();
      // Errors are collected and ignored so that no exception leaves the child; a directory that
      // was not made shows up in the checks after the move.
      std::error_code ignored;
      fs::create_directories(s / "locked/inner", ignored);
      fs::create_directories(s / "shared", ignored);
      fs::create_directories(s / "frozen", ignored);
      // Files are made before the permissions go, and those are then removed from the innermost
      // entry outwards.
      for (const char* file : {"locked/inner/file.txt", "locked/file.txt", "shared/new.txt", "frozen/new.txt"})
        ::close(::open((s / file).c_str(), O_WRONLY | O_CREAT, 0644));
      ::chmod((s / "locked/file.txt").c_str(), 0);
      ::chmod((s / "locked/inner").c_str(), 0);
      ::chmod((s / "locked").c_str(), 0555);
      ::chmod((s / "shared").c_str(), 0500);
      const MoveReport report = staging.moveInto(target.string(), {});
      // The read-only directory of the target refuses the new file (5).
      if (report.error != 5 || !report.notReplaced.empty() || !report.dropped.empty())
        return 2;
      // The refused file is still in the staging directory, and removal has to cope with it.
      return staging.remove() == 0 ? 0 : 3;
    });
    ASSERT_EQ(result, 0);
    // Moving a directory to another parent needs write permission on the directory itself, so its
    // owner must grant that for the move and then restore the staged mode.
    EXPECT_EQ(fs::status(target / "locked").permissions(), fs::perms(0555));
    EXPECT_EQ(fs::status(target / "locked/inner").permissions(), fs::perms(0));
    EXPECT_EQ(fs::status(target / "locked/file.txt").permissions(), fs::perms(0));
    EXPECT_EQ(fs::status(target / "shared").permissions(), fs::perms(0755)) << "the target's own mode";
    EXPECT_TRUE(fs::exists(target / "shared/new.txt"));
    // Only root can look through a directory of mode 0, so an ordinary user skips this check.
    if (asRoot) {
      EXPECT_TRUE(fs::exists(target / "locked/inner/file.txt"));
    }
    EXPECT_FALSE(fs::exists(target / "frozen/new.txt"));
    // The three are "locked", "shared" and "frozen".
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 3) << "no staging directory";
  }
}

// Two names of one file linked to outside: dropping the first lowers the
// link count, and the second must still count as linked to outside.
TEST(StagingDirectory, DropsEveryNameOfAFileLinkedToOutside) {
  const test::TempDir dir;
  dir.write("outside/secret.txt", "secret");
  fs::create_directory(dir / "target");
  StagingDirectory staging((dir / "target").string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  fs::create_directories(s / "sub");
  fs::create_hard_link(dir / "outside/secret.txt", s / "sub/leak1");
  fs::create_hard_link(dir / "outside/secret.txt", s / "sub/leak2");
  // The file now has 4 names, 3 of them staged. After one is dropped the count reads 3, equal to
  // the names first staged, so a decision made from the count at that moment would take the file
  // for one wholly inside.
  fs::create_hard_link(dir / "outside/secret.txt", s / "leak0");
  std::ofstream(s / "ok.txt") << "ok";
  const MoveReport report = staging.moveInto((dir / "target").string(), {});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(sorted(report.dropped), sorted({"leak0", "sub/leak1", "sub/leak2"}));
  EXPECT_EQ(describeTree(dir / "target"),
            (Tree{{"ok.txt", describe(dir / "target/ok.txt", false)}, {"sub", describe(dir / "target/sub", false)}}));
  // The three links and "ok.txt" are counted, but the directory "sub" is not.
  EXPECT_EQ(report.staged, 4u);
  EXPECT_EQ(report.moved, 1u);
  // Down from 4 to 1: the staged names are gone and the file outside is still there.
  EXPECT_EQ(fs::hard_link_count(dir / "outside/secret.txt"), 1u);
}

// The report counts files moved inside a directory renamed in whole, and
// those merged one by one into a directory the target has.
TEST(StagingDirectory, CountsWhatWasStagedAndWhatWasMovedIn) {
  const test::TempDir dir;
  dir.write("target/old/kept.txt", "kept");
  dir.write("target/clash.txt", "target's");
  StagingDirectory staging((dir / "target").string());
  ASSERT_EQ(staging.error(), 0);
  const fs::path s = staging.path();
  fs::create_directories(s / "new/deep");
  fs::create_directories(s / "old");
  // "new" does not exist in the target and can be renamed as a whole, while "old" does and is
  // merged file by file.
  for (const char* name : {"new/a", "new/deep/b", "old/c", "old/d", "clash.txt", "top.txt"})
    std::ofstream(s / name) << name;
  fs::create_symlink("a", s / "new/link");
  const MoveReport report = staging.moveInto((dir / "target").string(), {});
  EXPECT_EQ(report.error, 0);
  EXPECT_EQ(report.notReplaced, Names{"clash.txt"});
  // Six files and one link; "new", "new/deep" and "old" do not count. All but "clash.txt" arrive,
  // which gives 6 moved.
  EXPECT_EQ(report.staged, 7u);
  EXPECT_EQ(report.moved, 6u);
  EXPECT_TRUE(report.failedEntry.empty());
}

// A held target stays the directory opened, whatever its path names later;
// a directory made for an extraction goes again only while it is empty and
// still has its name.
TEST(TargetDirectory, StaysTheDirectoryOpenedAndRemovesOnlyWhatItMadeEmpty) {
  const test::TempDir dir;
  fs::create_directory(dir / "elsewhere");
  {
    TargetDirectory made((dir / "out").string(), true);
    ASSERT_EQ(made.error(), 0);
    EXPECT_TRUE(made.madeHere());
    // From here on the path given to `made` leads to "elsewhere". Code that used the path again
    // would stage and move there.
    fs::rename(dir / "out", dir / "out.real");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out");
    StagingDirectory staging(made);
    ASSERT_EQ(staging.error(), 0);
    EXPECT_TRUE(fs::is_directory(dir / "out.real" / fs::path(staging.path()).filename()));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // Reached through "out.real", with only the last part of staging.path() taken, because "out"
    // now names the link.
    std::ofstream(dir / "out.real" / fs::path(staging.path()).filename() / "file") << "staged";
    const MoveReport report = staging.moveInto(made, {});
    EXPECT_EQ(report.error, 0);
    EXPECT_EQ(report.moved, 1u);
    EXPECT_TRUE(fs::exists(dir / "out.real/file"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(staging.remove(), 0);
    // Deletes the link only. The rename after it gives the directory its name back, which removal
    // requires.
    fs::remove(dir / "out");
    fs::rename(dir / "out.real", dir / "out");
    EXPECT_FALSE(made.removeIfMadeAndEmpty()) << "a directory that holds a file was removed";
    fs::remove(dir / "out/file");
    EXPECT_TRUE(made.removeIfMadeAndEmpty());
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  {
    TargetDirectory made((dir / "full").string(), true);
    ASSERT_EQ(made.error(), 0);
    std::ofstream(dir / "full/file") << "x";
    EXPECT_FALSE(made.removeIfMadeAndEmpty());
    EXPECT_TRUE(fs::exists(dir / "full/file"));
  }
  {
    TargetDirectory made((dir / "swapped").string(), true);
    ASSERT_EQ(made.error(), 0);
    // The name now belongs to a different directory, also empty. Removal must compare the
    // directory itself and not just its name.
    fs::rename(dir / "swapped", dir / "swapped.made");
    fs::create_directory(dir / "swapped");
    EXPECT_FALSE(made.removeIfMadeAndEmpty()) << "another directory of the name was removed";
    EXPECT_TRUE(fs::exists(dir / "swapped"));
  }
  {
    // Asking for creation is no error when the directory exists, but since it was not made here it
    // is never removed, empty or not.
    TargetDirectory existing((dir / "elsewhere").string(), true);
    ASSERT_EQ(existing.error(), 0);
    EXPECT_FALSE(existing.madeHere());
    EXPECT_FALSE(existing.removeIfMadeAndEmpty());
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
  }
  dir.write("file", "x");
  // A file in the way gives 35. In the next line the parent is missing and the result is 2, so
  // only the last level of a path is created.
  EXPECT_EQ(TargetDirectory((dir / "file").string(), true).error(), 35);
  EXPECT_EQ(TargetDirectory((dir / "missing/deeper").string(), true).error(), 2);
}

TEST(StagingDirectory, IsLockedForItsLifeSoOnlyAbandonedOnesAreRemoved) {
  const test::TempDir dir;
  fs::create_directory(dir / "target");
  dir.write("victim/precious.txt", "precious");
  // Passes for abandoned because it has the full form of the name and nobody holds a lock on it.
  dir.write("target/.varnox-staging-Gone01/deep/file", "left");
  // The link inside leads to a directory that must survive, so the removal has to delete the link
  // without entering it.
  fs::create_directory_symlink(dir / "victim", dir / "target/.varnox-staging-Gone01/deep/link");
  // Each of these four differs from a real staging directory in one way: a link instead of a
  // directory, a suffix of five characters, dots in the suffix, and no leading dot.
  fs::create_directory_symlink(dir / "victim", dir / "target/.varnox-staging-Link01");
  dir.write("target/.varnox-staging-short/file", "keep");
  dir.write("target/.varnox-staging-x.y.z1/file", "keep");
  dir.write("target/varnox-staging-Plain1/file", "keep");
  const TargetDirectory target((dir / "target").string());
  // Its lock is what sets it apart from the abandoned one, as its name has the same form.
  const StagingDirectory live(target);
  ASSERT_EQ(live.error(), 0);
  std::ofstream(fs::path(live.path()) / "in-use") << "";
  EXPECT_EQ(removeAbandonedStaging(target), Names{".varnox-staging-Gone01"});
  EXPECT_TRUE(fs::exists(fs::path(live.path()) / "in-use"));
  EXPECT_FALSE(fs::exists(dir / "target/.varnox-staging-Gone01"));
  for (const char* kept :
       {".varnox-staging-Link01", ".varnox-staging-short", ".varnox-staging-x.y.z1", "varnox-staging-Plain1"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "target" / kept))) << kept;
  EXPECT_EQ(describeTree(dir / "victim"), (Tree{{"precious.txt", describe(dir / "victim/precious.txt", false)}}));
  // A child of another process holding a lock on one: it stays while held.
  dir.write("target/.varnox-staging-Held01/file", "held");
  // flock belongs to the opened description and not to the process, so this second open conflicts
  // with removeAbandonedStaging just as another process would.
  const int held = ::open((dir / "target/.varnox-staging-Held01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The empty result also shows that the call passes over a locked directory instead of waiting
  // for it.
  EXPECT_EQ(removeAbandonedStaging(target), Names{});
  ::close(held);
  // Closing the only descriptor released the lock, so the same directory now counts as abandoned.
  EXPECT_EQ(removeAbandonedStaging(target), Names{".varnox-staging-Held01"});
}

} // namespace
} // namespace varnox::platform
