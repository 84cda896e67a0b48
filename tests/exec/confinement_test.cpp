// SPDX-License-Identifier: MIT
// Confined children, with real children and real directories: a confined
// child writes only beneath its writable directories and its private
// temporary directory (plus /dev/null and the terminal), whatever path,
// link or operation it tries; the temporary directory is private, fresh and
// gone afterwards; only the child is confined. Cases that need Landlock are
// skipped, with the reason, on a kernel without it.
#include "exec/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/process_guards.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentGuard;

const std::string probe = VARNOX_PROBE_PATH;

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

// What a confined child is told when it writes outside: a read-only view
// refuses before Landlock does.
std::string deniedText() {
  return platform::confinementState().find("read-only mounts") != std::string::npos ? "Read-only file system"
                                                                                    : "Permission denied";
}

std::string noNewPrivileges(const std::string& status) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with("NoNewPrivs:"))
      return line;
  return "(none)";
}

// A work directory the child may write to, one beside it that it may not,
// and the base of its temporary directories, all in a fresh directory.
class ChildLimitsTest : public ::testing::Test {
protected:
  ChildLimitsTest() {
    for (const fs::path& directory : {work, outside, temporaryBase})
      fs::create_directory(directory);
    dir.write("outside/keep.txt", "kept\n");
    dir.write("work/mine.txt", "mine\n");
  }
  // Each test is a run of its own: it gets a new temporary directory.
  ~ChildLimitsTest() override { endTemporaryDirectory(); }

  // Runs `line` from `cwd` with the probe's settings `changes`, confined to
  // `work` (and its temporary directory) when `confine` is set.
  int run(const CommandLine& line, const fs::path& cwd, bool confine, const EnvironmentGuard::Changes& changes = {}) {
    EnvironmentGuard::Changes all = changes;
    all.emplace_back("TMPDIR", temporaryBase.string());
    const EnvironmentGuard environment(all);
    fs::current_path(cwd);
    ChildLimits limits;
    limits.confine = confine;
    if (confine)
      limits.writable = {work.string()};
    return runCommandLine("", "", line, limits);
  }

  // Runs the shell script `text` as `/bin/sh FILE`.
  int runScript(std::string_view text, const fs::path& cwd, bool confine) {
    const fs::path script = dir.write("script.sh", text);
    return run(CommandLine::fromText("/bin/sh " + script.string()), cwd, confine);
  }

  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path outside = dir / "outside";
  const fs::path temporaryBase = dir / "tmp";
  test::CurrentDirectoryGuard cwdGuard;
  test::ProgramPathGuard programPathGuard{"varnox"};
};

// The cases that need the kernel's confinement.
class ConfinedChild : public ChildLimitsTest {
protected:
  void SetUp() override {
    const std::string state = platform::confinementState();
    if (!state.starts_with("Landlock ABI "))
      GTEST_SKIP() << "no confinement on this kernel: " << state;
  }
};

struct CreateCase {
  std::string name;
  std::string cwd; // below the test's directory
  bool confine;
  std::string create;    // PROBE_CREATE
  std::string tmpCreate; // PROBE_TMP_CREATE
  int status;
  std::string err;
  std::vector<std::string> present; // below the test's directory
  std::vector<std::string> absent;
};

TEST_F(ConfinedChild, CreatesOnlyBeneathItsWritableDirectoriesAndItsTemporaryDirectory) {
  fs::create_directory_symlink(outside, work / "link");
  const std::string denied = deniedText();
  const CreateCase cases[] = {
      {"inside", "work", true, "a.txt|sub/|sub/b.txt", "", 0, "", {"work/a.txt", "work/sub/b.txt"}, {}},
      {"in its temporary directory", "outside", true, "", "t.txt|d/e.txt", 0, "", {}, {}},
      {"outside", "outside", true, "a.txt", "", 125, "cannot create file a.txt: " + denied, {}, {"outside/a.txt"}},
      {"a directory outside", "outside", true, "d/", "", 125, denied, {}, {"outside/d"}},
      {"above the writable directory", "work", true, "../up.txt", "", 125, denied, {}, {"up.txt"}},
      {"through a link inside that leads outside",
       "work",
       true,
       "link/via.txt",
       "",
       125,
       denied,
       {},
       {"outside/via.txt"}},
      {"unconfined, outside", "outside", false, "free.txt", "", 0, "", {"outside/free.txt"}, {}},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const int status = run(CommandLine::fromText(probe), dir / c.cwd, c.confine,
                           {{"PROBE_CREATE", c.create}, {"PROBE_TMP_CREATE", c.tmpCreate}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    for (const std::string& path : c.present)
      EXPECT_TRUE(fs::exists(dir / path)) << path;
    for (const std::string& path : c.absent)
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / path))) << path;
  }
}

TEST_F(ConfinedChild, ChangesNothingOutsideByAnyWriteOperation) {
  // From the work directory: each line tries one operation on the directory
  // beside it, through the shell and the real tools; the last one writes
  // beside the test's own directory, where everyone may write.
  const fs::path elsewhere = dir.path().parent_path() / (dir.path().filename().string() + "-elsewhere");
  const std::string attempts[] = {
      ": > ../outside/keep.txt",           // truncation on open
      "echo more >> ../outside/keep.txt",  // appending
      "truncate -s 0 ../outside/keep.txt", // truncate(2)
      "rm -f ../outside/keep.txt",         // removal
      "mv ../outside/keep.txt taken.txt",  // renaming out of it
      "mv mine.txt ../outside/",           // renaming into it
      "ln mine.txt ../outside/hard.txt",   // a hard link into it
      "ln -s /etc/passwd ../outside/sym",  // a symbolic link in it
      "mkdir ../outside/new",              // a directory in it
      "mkfifo ../outside/fifo",            // a named pipe in it
      "cp mine.txt ../outside/copy.txt",   // a copy into it
      "mv ../outside ../renamed",          // renaming the directory itself
      "echo x > " + elsewhere.string(),
  };
  for (const std::string& attempt : attempts) {
    testing::internal::CaptureStderr();
    const int status = runScript(attempt + "\n", work, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0) << attempt;
    EXPECT_NE(err, "") << attempt;
  }
  EXPECT_EQ(entriesOf(outside), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(dir.read("outside/keep.txt"), "kept\n");
  EXPECT_EQ(dir.read("work/mine.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(elsewhere));
  fs::remove(elsewhere);

  // The same operations inside succeed.
  const std::string inside = "set -e\n"
                             "mkdir d\n"
                             "echo x > d/f\n"
                             "echo more >> d/f\n"
                             "mv d/f g\n"
                             "ln g h\n"
                             "ln -s g s\n"
                             "mkfifo p\n"
                             "cp g d/copy\n"
                             "truncate -s 0 h\n"
                             ": > g\n"
                             "rm -r h s p d\n"
                             "mv g renamed\n";
  EXPECT_EQ(runScript(inside, work, true), 0);
  EXPECT_TRUE(fs::exists(work / "renamed"));
}

TEST_F(ConfinedChild, DevNullStaysWritable) {
  EXPECT_EQ(
      runScript("echo x > /dev/null && : > /dev/null && echo y 2>/dev/null >/dev/null </dev/null\n", outside, true), 0);
}

// Runs `line` in a new session whose controlling terminal, and standard
// streams, are a new pseudo-terminal; returns the status and what the
// terminal showed.
std::pair<int, std::string> runOnTerminal(const CommandLine& line, const ChildLimits& limits) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    return {-2, "no pseudo-terminal"};
  const std::string terminal = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(terminal.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
      ::_exit(126);
    for (int fd = 0; fd < 3; ++fd)
      ::dup2(slave, fd);
    ::_exit(runCommandLine("", "", line, limits) & 0xff);
  }
  std::string shown;
  int status = 0;
  bool ended = false;
  while (true) {
    pollfd poller{master, POLLIN, 0};
    char buffer[4096];
    ssize_t count = 0;
    if (::poll(&poller, 1, ended ? 0 : 50) > 0 && (count = ::read(master, buffer, sizeof buffer)) > 0) {
      shown.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (ended)
      break;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  ::close(master);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), shown};
}

TEST_F(ConfinedChild, TheTerminalStaysWritableAndItsModesSettable) {
  // Reopened after the confinement starts, by /dev/tty and by the name of
  // the standard streams' terminal: written, and its modes set, as a
  // password prompt does.
  const fs::path script = dir.write("terminal.sh", "stty -echo < /dev/tty && stty echo < /dev/tty && "
                                                   "echo one > /dev/tty && t=$(tty) && "
                                                   "stty -echo < \"$t\" && stty echo < \"$t\" && echo two > \"$t\"\n");
  ChildLimits limits;
  limits.confine = true;
  limits.writable = {work.string()};
  const auto [status, shown] = runOnTerminal(CommandLine::fromText("/bin/sh " + script.string()), limits);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("one\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("two\r\n"), std::string::npos) << shown;
}

TEST_F(ConfinedChild, OnlyTheChildIsConfinedAndGetsNoNewPrivileges) {
  const fs::path script = dir.write("privileges.sh", "grep NoNewPrivs /proc/self/status\n");
  const CommandLine line = CommandLine::fromText("/bin/sh " + script.string());
  for (const bool confine : {true, false}) {
    testing::internal::CaptureStdout();
    const int status = run(line, work, confine);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, confine ? "NoNewPrivs:\t1\n" : "NoNewPrivs:\t0\n");
  }
  std::ifstream own("/proc/self/status");
  std::stringstream status;
  status << own.rdbuf();
  EXPECT_EQ(noNewPrivileges(status.str()), "NoNewPrivs:\t0");
  // This process still writes where its children may not.
  dir.write("outside/after.txt", "free\n");
  EXPECT_TRUE(fs::exists(outside / "after.txt"));
}

TEST_F(ConfinedChild, KeepsWhatEveryChildGets) {
  const std::pair<EnvironmentGuard::Changes, int> cases[] = {
      {{{"PROBE_EXIT", "7"}}, 7},
      {{{"PROBE_SIGNAL", std::to_string(SIGTERM)}}, 128 + SIGTERM},
  };
  for (const auto& [changes, expected] : cases)
    EXPECT_EQ(run(CommandLine::fromText(probe), work, true, changes), expected);
  testing::internal::CaptureStderr();
  const int missing = run(CommandLine::fromText((dir / "missing").string()), work, true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(err, "varnox: " + (dir / "missing").string() + " -- No such file or directory (2)\n");
  // A shell template redirects where the child may write, and nowhere else.
  EXPECT_EQ(run(CommandLine::fromText(probe + " >in-work.txt"), work, true), 0);
  EXPECT_TRUE(fs::exists(work / "in-work.txt"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(CommandLine::fromText(probe + " >not-here.txt"), outside, true), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(deniedText()), std::string::npos);
  EXPECT_FALSE(fs::exists(outside / "not-here.txt"));
}

TEST_F(ConfinedChild, WritesThroughTheDescriptorsItInherits) {
  // As it writes to its standard streams wherever they lead: what was open
  // before the child started is not confined. The log lies outside.
  const fs::path log = outside / "probe.log";
  const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(descriptor, 0);
  const std::pair<std::string, int> cases[] = {{"fd:" + std::to_string(descriptor), 0}, {log.string(), 125}};
  for (const auto& [target, expected] : cases) {
    testing::internal::CaptureStderr();
    const int status = run(CommandLine::fromText(probe + " logged"), work, true, {{"PROBE_LOG", target}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, expected) << target << ": " << err;
  }
  ::close(descriptor);
  const std::string logged = dir.read("outside/probe.log");
  EXPECT_NE(logged.find("arg logged\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("record", 1), std::string::npos) << "one record only: " << logged;
}

// The private temporary directory does not depend on the kernel.
using ChildTemporaryDirectory = ChildLimitsTest;

TEST_F(ChildTemporaryDirectory, IsPrivateAndEmptyForEveryChildAndGoneAtTheEnd) {
  // The child reports its directory, then leaves a tree in it that is hard
  // to remove: a directory without permissions and a link leading outside.
  const std::string report = "printf '%s\\n' \"$TMPDIR\"\n"
                             "stat -c '%a %u %F' \"$TMPDIR\"\n"
                             "ls -A \"$TMPDIR\" | wc -l\n"
                             "mkdir -p \"$TMPDIR/a/b\" && echo x > \"$TMPDIR/a/b/f\" && chmod 0 \"$TMPDIR/a\"\n"
                             "ln -s " +
                             (outside / "keep.txt").string() + " \"$TMPDIR/link\"\n";
  std::vector<std::string> seen;
  for (const bool confine : {true, true, false}) {
    testing::internal::CaptureStdout();
    const int status = runScript(report, work, confine);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string path;
    std::string mode;
    std::string count;
    std::getline(lines, path);
    std::getline(lines, mode);
    std::getline(lines, count);
    if (!confine) {
      EXPECT_EQ(path, temporaryBase.string()) << "an unconfined child keeps our TMPDIR";
      break;
    }
    if (seen.size() == 1) {
      EXPECT_EQ(path, seen[0]) << "one directory serves the run";
      EXPECT_EQ(entriesOf(temporaryBase), std::vector<std::string>{fs::path(path).filename().string()});
      endTemporaryDirectory();
      EXPECT_EQ(entriesOf(temporaryBase), std::vector<std::string>{}) << "left behind: " << path;
    }
    EXPECT_EQ(fs::path(path).parent_path(), temporaryBase);
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("varnox-")) << path;
    EXPECT_EQ(mode, "700 " + std::to_string(::getuid()) + " directory");
    EXPECT_EQ(count, "0") << "what the child before left is gone";
    seen.push_back(path);
  }
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(dir.read("outside/keep.txt"), "kept\n");
}

// A child that replaces its directory, or opens it to others, leaves the
// next child a new private one; nothing is written through a planted link.
TEST_F(ChildTemporaryDirectory, ThatAChildChangedIsNotHandedOn) {
  const std::string report = "printf '%s\\n' \"$TMPDIR\"\n"
                             "stat -c '%a %F' \"$TMPDIR\"\n"
                             "touch \"$TMPDIR/written\"\n";
  const std::pair<const char*, std::string> changes[] = {
      {"replaced by a link", "rmdir \"$TMPDIR\" && ln -s " + outside.string() + " \"$TMPDIR\"\n"},
      {"opened to others", "chmod 0777 \"$TMPDIR\"\n"},
  };
  for (const auto& [what, change] : changes) {
    // Unconfined, so that it may replace the directory itself.
    const fs::path script = dir.write("change.sh", "printf '%s\\n' \"$TMPDIR\"\n" + change);
    const EnvironmentGuard environment(EnvironmentGuard::Changes{{"TMPDIR", temporaryBase.string()}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(runCommandLine("", "", CommandLine::fromText("/bin/sh " + script.string()),
                             {.confine = false, .writable = {}, .privateTemporary = true}),
              0)
        << what;
    const std::string before = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    ASSERT_EQ(runScript(report, work, true), 0) << what;
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::string path;
    std::string mode;
    std::getline(lines, path);
    std::getline(lines, mode);
    EXPECT_NE(path + "\n", before) << what;
    EXPECT_EQ(mode, "700 directory") << what;
    EXPECT_FALSE(fs::exists(outside / "written")) << what;
    endTemporaryDirectory();
  }
  EXPECT_EQ(entriesOf(outside), std::vector<std::string>{"keep.txt"});
}

TEST_F(ChildTemporaryDirectory, ThatCannotBeMadeStartsNothing) {
  const fs::path started = dir / "started";
  const fs::path missing = dir / "no/such/base";
  const std::pair<std::string, std::string> cases[] = {
      {missing.string(), "varnox: " + missing.string() + " -- No such file or directory (2)\n"},
      {(dir / "outside/keep.txt").string(),
       "varnox: " + (dir / "outside/keep.txt").string() + " -- Path not found (3)\n"},
  };
  for (const auto& [base, expected] : cases) {
    const EnvironmentGuard environment({{"TMPDIR", base}, {"PROBE_STARTED", started.string()}});
    ChildLimits limits;
    limits.confine = true;
    testing::internal::CaptureStderr();
    const int status = runCommandLine("", "", CommandLine::fromText(probe), limits);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -1) << base;
    EXPECT_EQ(err, expected);
  }
  EXPECT_FALSE(fs::exists(started));
}

TEST_F(ChildTemporaryDirectory, ARelativeBaseMeansTheSystemsTemporaryDirectory) {
  const fs::path script = dir.write("where.sh", "printf '%s' \"$TMPDIR\"\n");
  const EnvironmentGuard environment(EnvironmentGuard::Changes{{"TMPDIR", "relative/base"}});
  ChildLimits limits;
  limits.confine = true;
  testing::internal::CaptureStdout();
  const int status = runCommandLine("", "", CommandLine::fromText("/bin/sh " + script.string()), limits);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out.starts_with("/tmp/varnox-")) << out;
  endTemporaryDirectory();
  EXPECT_FALSE(fs::exists(out));
}

} // namespace
} // namespace varnox
