// SPDX-License-Identifier: MIT
// The space watch on a real small file system: a child that writes until it
// is stopped has its whole tree ended before the file system is full, and
// the runner says so; a child that stays within the reserve runs to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/command_line.h"
#include "exec/command_runner.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

std::uint64_t freeBytes(const fs::path& directory) {
  struct statvfs info {};
  if (::statvfs(directory.c_str(), &info) != 0)
    return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// A tmpfs of its own, unmounted at the end.
class SmallFileSystem {
public:
  explicit SmallFileSystem(const fs::path& where) : path_(where) {
    fs::create_directory(where);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=4m") == 0;
    error_ = errno;
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (mounted_)
      ::umount2(path_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] int error() const { return error_; }

private:
  fs::path path_;
  bool mounted_ = false;
  int error_ = 0;
};

// What the runner reported in the forked process that ran it.
struct Report {
  int status = -1;
  bool stopped = false;
};

TEST(SpaceWatch, AChildThatFillsTheFileSystemIsStoppedWithItsTreeBeforeItIsFull) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  test::TempDir dir;
  const fs::path small = dir / "small";
  const SmallFileSystem fileSystem(small);
  if (!fileSystem.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(fileSystem.error());
  struct Case {
    const char* name;
    int pieces;            // of 64 KiB each
    std::uint64_t reserve; // bytes
    bool stopped;
    int status;
  };
  const Case cases[] = {
      // 12.5 MiB into 4 MiB: without the watch the writer would fail with 3.
      {"writes more than there is", 200, 2u << 20, true, 128 + SIGKILL},
      {"stays within the reserve", 8, 1u << 20, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(small / "f");
    const fs::path pids = dir / "pids";
    fs::remove(pids);
    // A background job besides the writer, which the stop must end too.
    const std::string script =
        dir.write("w.sh",
                  "sleep 100 &\necho $! > " + pids.string() + "\ni=0\nwhile [ $i -lt " + std::to_string(c.pieces) +
                      " ]; do head -c 65536 /dev/zero || exit 3; i=$((i+1)); done > " + (small / "f").string() + "\n")
            .string();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      // The runner as the program runs: the subreaper of what it starts.
      ::close(channel[0]);
      platform::prepareProcess();
      SpaceWatch watch{.directory = small.string(), .reserveBytes = c.reserve};
      ChildLimits limits;
      limits.space = &watch;
      Report report;
      report.status = runCommandLine("", "", CommandLine::fromText("/bin/sh " + script), limits);
      report.stopped = watch.stopped;
      (void)!::write(channel[1], &report, sizeof report);
      ::_exit(0);
    }
    ::close(channel[1]);
    Report report;
    const ssize_t got = ::read(channel[0], &report, sizeof report);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(runner, &status, 0), runner);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
    EXPECT_EQ(report.stopped, c.stopped);
    EXPECT_EQ(report.status, c.status);
    std::ifstream in(pids);
    pid_t background = 0;
    in >> background;
    ASSERT_GT(background, 0);
    EXPECT_TRUE(gone(background)) << "the background job outlived the child";
    if (!gone(background))
      ::kill(background, SIGKILL);
    // What the writer wrote stays; the file system was not filled.
    EXPECT_GT(freeBytes(small), 0U);
    if (c.stopped) {
      EXPECT_GT(fs::file_size(small / "f"), 0U);
    }
  }
}

} // namespace
} // namespace varnox
