// SPDX-License-Identifier: MIT
// The alternate tester's clean-up while its directory is changed under it,
// against the real program. A directory inside the temporary directory is
// swapped for a symbolic link to a directory outside that holds files of the
// same names, at two moments the test controls: while the tester runs (it
// reads a FIFO, and ends when the test closes it), and in the middle of the
// clean-up (the test stops the program at its first removal inside
// tree/deep, swaps, and lets it go on). Nothing outside may be removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>

#include "hostile/hostile_guard.h"
#include "platform/handle.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 2000;
constexpr auto patience = std::chrono::seconds(30);

// True once the child has ended (it is not reaped here).
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Stops the program at the first entry removed from a directory: the
// removal is reported by inotify, and the program is stopped with SIGSTOP
// and seen stopped before stop() returns.
class StopAtFirstRemoval {
public:
  explicit StopAtFirstRemoval(const fs::path& directory) : inotify_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_TRUE(inotify_.valid()) << "inotify: " << std::strerror(errno);
    EXPECT_GE(::inotify_add_watch(inotify_.get(), directory.c_str(), IN_DELETE), 0)
        << "inotify: " << std::strerror(errno);
  }

  // False when nothing was removed within the test's patience.
  bool stop(pid_t pid) const {
    pollfd ready{inotify_.get(), POLLIN, 0};
    const int timeout = static_cast<int>(std::chrono::milliseconds(patience).count());
    if (::poll(&ready, 1, timeout) != 1)
      return false;
    if (::kill(pid, SIGSTOP) != 0)
      return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED) == 0 && info.si_code == CLD_STOPPED;
  }

private:
  platform::Handle inotify_;
};

// One run of "varnox t one.prb" from work/, with the probe as archiver; the
// tester reads the FIFO `gate` to its end, so it runs until the test closes
// the FIFO's writing end.
class CleanUpRace : public ::testing::Test {
protected:
  CleanUpRace() {
    dir.write("work/case.cfg", "SYSTEM SECTION\nLANGUAGEFILE case.lng\n"
                               "ALTERNATETESTERTEMPORARYDIRECTORY " +
                                   scan.string() + "\nALTERNATETESTERCOMMAND /bin/cat " + gate.string() +
                                   "\nEND SYSTEM SECTION\nARCHIVER PROBE\nIDENT 0,\n"
                                   "EXTRACT /usr/bin/env PROBE_CREATE=tree/deep/f1|tree/b.txt|c.txt " +
                                   VARNOX_PROBE_PATH + " x %a\nTEST " + VARNOX_PROBE_PATH + " t %a\nEND ARCHIVER\n");
    dir.write("work/case.lng", "CMD_TEST t\nARCDETECTED \"[found %s as %s]\"\n"
                               "TESTINGWITHALTTESTER \"[testing %s]\\n\"\nFILEPASSEDALTTEST \"[passed %s]\\n\"\n"
                               "WARN_ALTTESTERERROR \"[warning]\\n\"\n");
    dir.write("work/one.prb", "archive");
    EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0) << std::strerror(errno);
    // The victim holds every name the directory does, and more.
    for (const char* name : {"b.txt", "c.txt", "precious.txt"})
      dir.write("outside/victim/" + std::string(name), "victim");
    fs::create_directory(victim / "deep");
    for (int i = 0; i < fileCount; ++i) {
      writeFile(victim / ("f" + std::to_string(i)), {"victim"});
      writeFile(victim / "deep" / ("f" + std::to_string(i)), {"victim"});
    }
    outsideBefore = treeListing(dir / "outside");
  }

  // Opens the gate's writing end once the tester has opened it for reading:
  // by then the extraction is done and the tester runs inside the
  // directory. -1 when the program ended first or took too long.
  int openGate(const ChildProcess& varnox) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
      const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO || hasEnded(varnox.pid()) || std::chrono::steady_clock::now() >= deadline)
        return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Starts the run; once the tester runs, fills tree/deep with fileCount
  // files as the extraction could have, calls `whileTesting`, ends the
  // tester and calls `duringCleanUp` with the program's pid.
  template <typename WhileTesting, typename DuringCleanUp>
  ChildResult run(WhileTesting whileTesting, DuringCleanUp duringCleanUp) {
    ChildProcess varnox({"varnox", "--c", "case.cfg", "t", "one.prb"}, VARNOX_BINARY_PATH,
                        {.cwd = dir / "work", .timeout = patience});
    platform::Handle gateEnd(openGate(varnox));
    EXPECT_TRUE(gateEnd.valid()) << "the tester never started";
    if (gateEnd.valid()) {
      for (int i = 0; i < fileCount; ++i)
        writeFile(scan / "tree/deep" / ("f" + std::to_string(i)), {"extracted"});
      whileTesting();
      gateEnd.reset();
      duringCleanUp(varnox.pid());
    }
    return varnox.finish();
  }

  void expectOutsideUntouched() {
    EXPECT_EQ(treeListing(dir / "outside"), outsideBefore) << "the clean-up removed something outside";
    EXPECT_EQ(dir.read("outside/victim/precious.txt"), "victim");
  }

  std::string passed() const {
    const std::string archive = (dir / "work/one.prb").string();
    return "[found " + archive + " as PROBE]\n\n[testing " + archive + "]\n\n[passed " + archive + "]\n";
  }

  TempDir dir;
  const fs::path scan = dir / "scan";
  const fs::path gate = dir / "gate";
  const fs::path victim = dir / "outside/victim";
  std::vector<std::string> outsideBefore;
};

TEST_F(CleanUpRace, ADirectoryReplacedByALinkWhileTheTesterRunsIsUnlinkedNotFollowed) {
  const ChildResult result = run(
      [&] {
        std::error_code error;
        fs::rename(scan / "tree/deep", scan / "tree/deep.real", error);
        EXPECT_FALSE(error) << error.message();
        fs::create_directory_symlink(victim, scan / "tree/deep", error);
        EXPECT_FALSE(error) << error.message();
        fs::create_directory_symlink(dir / "outside", scan / "outside-link", error);
        EXPECT_FALSE(error) << error.message();
      },
      [](pid_t) {});
  EXPECT_EQ(result.err, banner + passed());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan))) << "the directory was not emptied and removed";
  expectOutsideUntouched();
}

// The program is stopped while it empties tree/deep, and `entry` (tree/deep
// itself, or tree above it) is replaced by a link to the victim, which holds
// the same names at the same depth. A clean-up that went by path would go on
// in the victim. Going by descriptor, it empties the directories it holds
// open, climbs back only into the very directory it came from, and finds
// the link there as one more entry to remove: the link goes, never
// followed, the renamed directory goes too, and the victim keeps all it has.
TEST_F(CleanUpRace, ADirectoryReplacedByALinkInTheMiddleOfTheCleanUpIsNeverFollowed) {
  for (const std::string entry : {"tree/deep", "tree"}) {
    SCOPED_TRACE(entry);
    std::ptrdiff_t remaining = -1;
    std::optional<StopAtFirstRemoval> stopper;
    const ChildResult result =
        run([&] { stopper.emplace(scan / "tree/deep"); },
            [&](pid_t pid) {
              ASSERT_TRUE(stopper->stop(pid)) << "the clean-up never began";
              remaining = std::distance(fs::directory_iterator(scan / "tree/deep"), fs::directory_iterator());
              std::error_code error;
              fs::rename(scan / entry, scan / (entry + ".aside"), error);
              EXPECT_FALSE(error) << error.message();
              fs::create_directory_symlink(victim, scan / entry, error);
              EXPECT_FALSE(error) << error.message();
              ::kill(pid, SIGCONT);
            });
    // Stopped before it was done with the directory, so the swap came in
    // the middle of the clean-up.
    EXPECT_GT(remaining, 0) << "the clean-up had emptied tree/deep before it was stopped";
    EXPECT_EQ(result.err, banner + passed());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(scan))) << "the directory was not emptied and removed";
    expectOutsideUntouched();
    fs::remove_all(scan); // links in it are removed, not followed
  }
}

// The program is stopped while it empties tree/deep, and tree is moved out
// of the tester's directory, next to the victim. The clean-up goes on in
// what it holds open, which is still the extraction's, and goes back to the
// tester's directory by the descriptor it holds, never by "..": a climb by
// name would land beside the victim.
TEST_F(CleanUpRace, ADirectoryMovedOutInTheMiddleOfTheCleanUpIsNotClimbedOutOf) {
  std::optional<StopAtFirstRemoval> stopper;
  const fs::path elsewhere = dir / "outside/elsewhere";
  const ChildResult result = run([&] { stopper.emplace(scan / "tree/deep"); },
                                 [&](pid_t pid) {
                                   ASSERT_TRUE(stopper->stop(pid)) << "the clean-up never began";
                                   std::error_code error;
                                   fs::rename(scan / "tree", elsewhere, error);
                                   EXPECT_FALSE(error) << error.message();
                                   ::kill(pid, SIGCONT);
                                 });
  EXPECT_EQ(result.err, banner + passed());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan))) << "the directory was not emptied and removed";
  // What the extraction made was emptied where it went; nothing beside it.
  EXPECT_TRUE(fs::is_directory(elsewhere));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(elsewhere);
  expectOutsideUntouched();
}

} // namespace
} // namespace varnox::test
