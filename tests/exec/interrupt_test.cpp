// SPDX-License-Identifier: MIT
// The interrupt signal while an archiver runs, against the real program: the
// program ends with status 1 and its break line, and no archiver outlives it,
// without a terminal (the archiver in a process group of its own) and in the
// foreground of a pseudo-terminal (the archiver in the program's group).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varnox {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const fs::path varnoxBinary = VARNOX_BINARY_PATH;
const std::string probe = VARNOX_PROBE_PATH;
constexpr std::string_view breakLine = "Break signal received.  Aborted.";

// The pids the probes wrote to their PROBE_STARTED file once `count` of them
// run; fewer when they do not within 30 s.
std::vector<pid_t> waitForProbes(const fs::path& started, std::size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (true) {
    std::ifstream file(started);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<pid_t> pids;
    std::string line;
    // Only whole lines: a probe may have created the file but not written yet.
    while (text.str().ends_with('\n') && std::getline(text, line))
      pids.push_back(static_cast<pid_t>(std::stol(line)));
    if (pids.size() >= count || Clock::now() >= deadline)
      return pids;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// The state letter and the parent of a process, from /proc; 0 when gone.
struct ProcessState {
  char state = 0;
  pid_t parent = 0;
};

ProcessState processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos)
    return {};
  std::istringstream rest(line.substr(close + 1));
  ProcessState result;
  rest >> result.state >> result.parent;
  return result;
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// A grandchild that has ended may stay a zombie until whoever inherits it
// reaps it (on some systems, nobody): it no longer runs or writes.
bool endedOrZombie(pid_t pid) { return gone(pid) || processState(pid).state == 'Z'; }

std::string configWith(std::string_view view) {
  return "SYSTEM SECTION\nLANGUAGEFILE lng\nEND SYSTEM SECTION\nARCHIVER P\nIDENT 0,\nVIEW " + std::string(view) +
         "\nEND ARCHIVER\n";
}

// The archivers of the cases: the probe itself, or a shell template's
// pipeline of two probes (the redirection makes it run through /bin/sh).
struct Archiver {
  const char* name;
  std::string view;
  std::size_t probes;
};

const Archiver direct{"the probe", probe + " v %a", 1};
const Archiver pipeline{"a pipeline", probe + " v %a | " + probe + " w >/dev/null", 2};

// One case's directory: configuration, language file and archive, and the
// probe settings that keep the archiver running until it is stopped.
struct Workspace {
  test::TempDir dir;
  fs::path started = dir / "started";
  fs::path log = dir / "probe.log";
  test::EnvChanges env;

  Workspace(const Archiver& archiver, bool ignoresInterrupt) {
    dir.write("varnox.cfg", configWith(archiver.view));
    dir.write("lng", "CMD_VIEW v\n");
    dir.write("a.p", "archive\n");
    env = {{"PROBE_SLEEP_MS", "20000"}, {"PROBE_STARTED", started.string()}, {"PROBE_LOG", log.string()}};
    if (ignoresInterrupt)
      env.emplace_back("PROBE_IGNORE_INT", "1");
  }
};

// Everything the archiver was made of has ended: the program's own child
// (the probe, or the shell) is gone, a shell's members gone or zombies.
void expectNothingLeft(const std::vector<pid_t>& probes, pid_t shell) {
  if (shell != 0) {
    EXPECT_TRUE(gone(shell)) << "the shell " << shell << " outlived the program";
    for (const pid_t pid : probes)
      EXPECT_TRUE(endedOrZombie(pid)) << "pipeline member " << pid << " outlived the program";
  } else {
    for (const pid_t pid : probes)
      EXPECT_TRUE(gone(pid)) << "the archiver " << pid << " outlived the program";
  }
}

TEST(Interrupt, BreakSignalWithoutTerminalEndsTheArchiverAndItsGroupFirst) {
  struct Case {
    const Archiver& archiver;
    bool ignoresInterrupt; // forced after the grace
    bool toGroup;          // to the program's group, as a terminal's Ctrl-C
  };
  const Case cases[] = {
      {direct, false, false},  {direct, true, false}, {pipeline, false, false},
      {pipeline, true, false}, {direct, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archiver.name) + (c.ignoresInterrupt ? ", ignoring SIGINT" : "") +
                 (c.toGroup ? ", to the program's group" : ", to the program alone"));
    Workspace work(c.archiver, c.ignoresInterrupt);
    const test::InheritedProbeTargets probeTargets(work.env);
    test::ChildProcess varnox({"varnox", "--c", "varnox.cfg", "v", "a.p"}, varnoxBinary,
                              {.cwd = work.dir.path(), .envChanges = work.env});
    const std::vector<pid_t> probes = waitForProbes(work.started, c.archiver.probes);
    ASSERT_EQ(probes.size(), c.archiver.probes) << "the archiver never started";
    const pid_t shell = c.archiver.probes > 1 ? processState(probes[0]).parent : 0;
    for (const pid_t pid : probes) {
      const pid_t group = ::getpgid(pid);
      EXPECT_NE(group, ::getpgid(varnox.pid())) << "without a terminal the archiver has a group of its own";
      EXPECT_EQ(group, shell != 0 ? shell : pid);
    }
    varnox.sendSignal(SIGINT, c.toGroup);
    const test::ChildResult result = varnox.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.ends_with("\n" + std::string(breakLine) + "\n")) << result.err;
    expectNothingLeft(probes, shell);
    EXPECT_EQ(fs::file_size(work.log), 0U) << "an archiver ran to its end";
  }
}

// Killed outright (with its own process group, as a time limit does, which
// misses the archiver's group), the program leaves no archiver running.
TEST(Interrupt, AnArchiverDoesNotOutliveTheProgramKilledWithItsGroup) {
  for (const bool ignoresInterrupt : {false, true}) {
    SCOPED_TRACE(ignoresInterrupt ? "the archiver ignoring SIGINT" : "the archiver as it is");
    Workspace work(direct, ignoresInterrupt);
    const test::InheritedProbeTargets probeTargets(work.env);
    test::ChildProcess varnox({"varnox", "--c", "varnox.cfg", "v", "a.p"}, varnoxBinary,
                              {.cwd = work.dir.path(), .envChanges = work.env});
    const std::vector<pid_t> probes = waitForProbes(work.started, 1);
    ASSERT_EQ(probes.size(), 1U) << "the archiver never started";
    varnox.sendSignal(SIGKILL, true);
    (void)varnox.finish();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!endedOrZombie(probes[0]) && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    EXPECT_TRUE(endedOrZombie(probes[0])) << "the archiver " << probes[0] << " outlived the program";
    EXPECT_EQ(fs::file_size(work.log), 0U) << "the archiver ran to its end";
  }
}

// The program as the session leader of a new pseudo-terminal, in its
// foreground, with the terminal as its three streams.
class TerminalRun {
public:
  TerminalRun(const std::vector<std::string>& args, const fs::path& cwd, const test::EnvChanges& changes) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return;
    }
    const std::string terminal = ::ptsname(master_);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      bool changed = false;
      for (const auto& change : changes)
        changed = changed || text.starts_with(change.first + "=");
      if (!changed)
        env.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
      if (value)
        env.push_back(name + "=" + *value);
    std::vector<std::string> argv = args;
    std::vector<char*> argPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    const std::string directory = cwd.string();
    const std::string program = varnoxBinary.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the forked child.
      ::setsid();
      const int slave = ::open(terminal.c_str(), O_RDWR);
      if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::chdir(directory.c_str()) != 0)
        ::_exit(126);
      for (int fd = 0; fd < 3; ++fd)
        ::dup2(slave, fd);
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(program.c_str(), argPointers.data(), envPointers.data());
      ::_exit(127);
    }
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL); // the program leads its group
      (void)waitStatus(0);
    }
    if (master_ >= 0)
      ::close(master_);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Types Ctrl-C: the terminal sends SIGINT to its foreground group.
  void typeInterrupt() const { EXPECT_EQ(::write(master_, "\x03", 1), 1); }

  // Collects what the terminal shows until the program has ended; its status,
  // or -1 past 60 s (the program is then killed).
  int finish(std::string& shown) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (true) {
      drain(shown, 20);
      const int status = waitStatus(WNOHANG);
      if (status != -2) {
        drain(shown, 0);
        return status;
      }
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the program did not end within 60 s and was killed";
        ::kill(-pid_, SIGKILL);
        (void)waitStatus(0);
        return -1;
      }
    }
  }

private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
      result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  void drain(std::string& into, int waitMs) const {
    pollfd poller{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&poller, 1, waitMs) > 0 && (poller.revents & POLLIN) != 0) {
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0)
        return;
      into.append(buffer, static_cast<std::size_t>(count));
      waitMs = 0;
    }
  }

  // The exit status, 128 + N for signal N, or -2 while it runs (WNOHANG).
  int waitStatus(int flags) {
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
    }
    if (done == 0)
      return -2;
    pid_ = -1;
    if (done < 0)
      return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  int master_ = -1;
  pid_t pid_ = -1;
};

TEST(Interrupt, BreakSignalInTerminalForegroundEndsTheArchiverThatSharesTheGroup) {
  struct Case {
    const char* name;
    bool typed; // Ctrl-C on the terminal, else SIGINT to the program alone
    bool ignoresInterrupt;
  };
  const Case cases[] = {
      {"Ctrl-C", true, false},
      {"Ctrl-C, the archiver ignoring SIGINT", true, true},
      {"SIGINT to the program alone", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work(direct, c.ignoresInterrupt);
    const test::InheritedProbeTargets probeTargets(work.env);
    TerminalRun varnox({"varnox", "--c", "varnox.cfg", "v", "a.p"}, work.dir.path(), work.env);
    ASSERT_GT(varnox.pid(), 0);
    const std::vector<pid_t> probes = waitForProbes(work.started, 1);
    ASSERT_EQ(probes.size(), 1U) << "the archiver never started";
    EXPECT_EQ(::getpgid(probes[0]), varnox.pid()) << "in the foreground the archiver shares the program's group";
    if (c.typed)
      varnox.typeInterrupt();
    else
      EXPECT_EQ(::kill(varnox.pid(), SIGINT), 0);
    std::string shown;
    EXPECT_EQ(varnox.finish(shown), 1);
    // The terminal shows a line feed as carriage return and line feed.
    EXPECT_NE(shown.find(std::string(breakLine) + "\r\n"), std::string::npos) << shown;
    expectNothingLeft(probes, 0);
    EXPECT_EQ(fs::file_size(work.log), 0U) << "the archiver ran to its end";
  }
}

// In the foreground the archiver shares the program's group, which the
// program cannot kill without itself: what the archiver leaves running
// there is ended all the same before the program ends.
TEST(Interrupt, ABackgroundJobLeftInTheTerminalsGroupIsEndedWithTheArchiver) {
  test::TempDir dir;
  const fs::path pidFile = dir / "background";
  dir.write("leave.sh", "sleep 100 &\necho $! > " + pidFile.string() + ".tmp && mv " + pidFile.string() + ".tmp " +
                            pidFile.string() + "\n");
  dir.write("varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE lng\nCONFINEMENT OFF\nEND SYSTEM SECTION\nARCHIVER P\n"
                          "IDENT 0,\nVIEW /bin/sh " +
                              (dir / "leave.sh").string() + " %a\nEND ARCHIVER\n");
  dir.write("lng", "CMD_VIEW v\n");
  dir.write("a.p", "archive\n");
  TerminalRun varnox({"varnox", "--c", "varnox.cfg", "v", "a.p"}, dir.path(), {});
  ASSERT_GT(varnox.pid(), 0);
  std::string shown;
  EXPECT_EQ(varnox.finish(shown), 0) << shown;
  std::ifstream in(pidFile);
  pid_t background = 0;
  in >> background;
  ASSERT_GT(background, 0) << shown;
  EXPECT_TRUE(gone(background)) << "the background job outlived the program";
  if (!gone(background))
    ::kill(background, SIGKILL);
}

} // namespace
} // namespace varnox
