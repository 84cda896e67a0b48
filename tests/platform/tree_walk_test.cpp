// SPDX-License-Identifier: MIT
// The removal walk over real trees: any depth with a handful of descriptors,
// wide directories read in many pieces, and an entry that cannot go, which
// is reported while everything else goes and the walk ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "platform/directory_tree.h"
#include "platform/posix_tree_walk.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

using test::namesIn;

// Makes `depth` nested directories named `name` below `top` by descriptor
// (deeper than a path can name), with `files` files at the bottom and one
// file and an empty sibling directory on every tenth level.
void makeDeepTree(const fs::path& top, int depth, const std::string& name, int files) {
  int level = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(level, 0);
  for (int at = 0; at < depth; ++at) {
    ASSERT_EQ(::mkdirat(level, name.c_str(), 0700), 0) << at;
    if (at % 10 == 0) {
      ::close(::openat(level, "side.txt", O_WRONLY | O_CREAT, 0600));
      ASSERT_EQ(::mkdirat(level, "side", 0755), 0);
    }
    const int next = ::openat(level, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(level);
    level = next;
    ASSERT_GE(level, 0);
  }
  for (int file = 0; file < files; ++file)
    ::close(::openat(level, ("file" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT, 0600));
  ::close(level);
}

// Runs `work` in a child process with at most `descriptors` open files;
// its result, or -1 when the child did not end normally.
int withFewDescriptors(rlim_t descriptors, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit few = {descriptors, descriptors};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
      ::_exit(200);
    ::_exit(work() & 0xff);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST(RemovalWalk, RemovesAnyDepthWithAFewDescriptorsAndKeepsWhatItIsToKeep) {
  test::TempDir dir;
  dir.write("scan/keep/inner.txt", "kept");
  dir.write("scan/keep.txt", "kept too");
  makeDeepTree(dir / "scan", 1000, "d", 500);
  const std::string scan = (dir / "scan").string();
  // Twelve descriptors: the three standard streams, the open directory and
  // the walk's few; a descriptor per level would need a thousand.
  EXPECT_EQ(withFewDescriptors(12, [&] { return OpenDirectory(scan).removeEntriesExcept({"keep", "keep.txt"}); }), 0);
  EXPECT_EQ(namesIn(dir / "scan"), (Names{"keep", "keep.txt"}));
  EXPECT_EQ(dir.read("scan/keep/inner.txt"), "kept");
}

TEST(RemovalWalk, EmptiesAWideDirectoryOfFullSubdirectories) {
  test::TempDir dir;
  // Long names: the directory is read in many pieces, and the walk goes
  // down from the middle of each.
  const std::string stem(120, 'w');
  for (int sub = 0; sub < 300; ++sub)
    dir.write("scan/" + stem + std::to_string(sub) + "/inner/file.txt", "x");
  EXPECT_EQ(OpenDirectory((dir / "scan").string()).removeEntriesExcept({}), 0);
  EXPECT_TRUE(namesIn(dir / "scan").empty());
}

TEST(RemovalWalk, ReportsADeepEntryThatCannotGoAndRemovesTheRest) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting needs root";
  test::TempDir dir;
  fs::create_directory(dir / "scan");
  makeDeepTree(dir / "scan", 200, "d", 10);
  dir.write("scan/other/file.txt", "x");
  fs::path mountPoint = dir / "scan";
  for (int level = 0; level < 150; ++level)
    mountPoint /= "d";
  // A mount point cannot be removed (EBUSY); the walk does not go into
  // another file system, so what the mount holds stays too.
  fs::create_directory(mountPoint / "mounted");
  if (::mount("tmpfs", (mountPoint / "mounted").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
  dir.write(mountPoint / "mounted" / "inside.txt", "i");
  const int result = OpenDirectory((dir / "scan").string()).removeEntriesExcept({});
  const bool untouched = fs::exists(mountPoint / "mounted" / "inside.txt");
  const Names atMount = namesIn(mountPoint);
  const Names atTop = namesIn(dir / "scan");
  ::umount2((mountPoint / "mounted").c_str(), MNT_DETACH);
  EXPECT_EQ(result, 16);
  EXPECT_TRUE(untouched);
  // Only the way down to the mount point stays.
  EXPECT_EQ(atMount, Names{"mounted"});
  EXPECT_EQ(atTop, Names{"d"});
}

// Frames that run `hook` the first time the walk asks for room at `depth`,
// that is while it reads the directory one level above: the moment a
// directory it is in is moved away.
class HookedFrames {
public:
  HookedFrames(std::size_t depth, std::function<void()> hook) : depth_(depth), hook_(std::move(hook)) {}
  posix::WalkFrame* at(std::size_t depth) {
    if (depth == depth_ && hook_) {
      hook_();
      hook_ = nullptr;
    }
    while (frames_.size() <= depth)
      frames_.emplace_back();
    return &frames_[depth];
  }

private:
  std::size_t depth_;
  std::function<void()> hook_;
  std::deque<posix::WalkFrame> frames_;
};

TEST(RemovalWalk, NeverClimbsOutOfTheTreeWhenADirectoryItIsInIsMovedAway) {
  test::TempDir dir;
  dir.write("scan/a/b/c/file.txt", "x");
  dir.write("outside/victim.txt", "victim");
  dir.write("outside/sub/victim.txt", "victim");
  const int top = ::open((dir / "scan").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  // While the walk is in c, b (and c with it) is moved next to the victim:
  // the way back up by ".." now leads out of the tree.
  HookedFrames frames(4, [&] { fs::rename(dir / "scan/a/b", dir / "outside/b"); });
  const int error = posix::removeWithin(top, frames, [](const char*) { return false; });
  ::close(top);
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(namesIn(dir / "outside"), (Names{"b", "sub", "victim.txt"}));
  EXPECT_EQ(dir.read("outside/victim.txt"), "victim");
  EXPECT_EQ(dir.read("outside/sub/victim.txt"), "victim");
  // What was moved away was emptied as the tree's own; a stays in place.
  EXPECT_TRUE(fs::is_empty(dir / "outside/b"));
  EXPECT_EQ(namesIn(dir / "scan"), Names{"a"});
}

} // namespace
} // namespace varnox::platform
