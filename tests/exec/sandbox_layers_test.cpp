// SPDX-License-Identifier: MIT
// What a confined child cannot do beyond writing, with real children, real
// tools and real files: change a file's mode, owner, times, attributes, ACL
// or flags outside its writable directories, signal an outside process,
// connect to an outside unix socket by path or by abstract name; and no
// process of a child that changes files outlives it, nor its parent killed
// with SIGKILL. Each change is tried from a child of each kind a command
// runs (a listing's, an extraction's, an addition's), and the same change
// inside the child's own directory must still work.
#include "exec/command_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "exec/process_guards.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentGuard;

bool onPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The pids of the processes whose command line is exactly `words`.
std::vector<pid_t> processesRunning(const std::vector<std::string>& words) {
  std::string wanted;
  for (const std::string& word : words)
    wanted += word + '\0';
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line == wanted)
      found.push_back(std::stoi(name));
  }
  return found;
}

// Whether any process's command line is exactly `words`.
bool processRuns(const std::vector<std::string>& words) { return !processesRunning(words).empty(); }

// Ends every process that runs `words` (what a failed case left behind).
void killAll(const std::vector<std::string>& words) {
  for (const pid_t pid : processesRunning(words))
    ::kill(pid, SIGKILL);
}

// Polls the process table until no process runs `words`, for at most a
// generous bound; true once none does.
bool processEnds(const std::vector<std::string>& words) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (!processRuns(words))
      return true;
    ::usleep(10 * 1000);
  }
  return false;
}

// A `sleep` of a number of seconds no other test uses, to find it by.
std::vector<std::string> uniqueSleep(int which) {
  return {"sleep", std::to_string(90000 + (::getpid() % 5000) * 10 + which)};
}

// What the test sees of a file, to tell whether a child changed it.
struct FileState {
  struct stat info {};
  std::string attribute;
  std::string acl;
  long flags = 0;
  bool operator==(const FileState& other) const {
    return info.st_mode == other.info.st_mode && info.st_uid == other.info.st_uid && info.st_gid == other.info.st_gid &&
           info.st_mtim.tv_sec == other.info.st_mtim.tv_sec && attribute == other.attribute && acl == other.acl &&
           flags == other.flags;
  }
};

std::string attributeOf(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

FileState stateOf(const fs::path& path) {
  FileState state;
  EXPECT_EQ(::stat(path.c_str(), &state.info), 0) << path;
  state.attribute = attributeOf(path, "user.x");
  state.acl = attributeOf(path, "system.posix_acl_access");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
      state.flags = flags;
    ::close(fd);
  }
  return state;
}

// A listener on a unix socket the test owns; says whether anyone connected.
class Listener {
public:
  explicit Listener(const std::string& address) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path, address.data(), address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&where), length), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool connected() const {
    const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
      return false;
    ::close(accepted);
    return true;
  }

private:
  int fd_ = -1;
};

// A child of the kind a command runs: where it works, and which directories
// it may write besides its temporary directory.
struct ChildKind {
  std::string name;
  bool writesWork; // an extraction's or an addition's: `work` is writable
  bool inWork;     // it runs in `work` (an extraction) or beside it
};

const ChildKind kinds[] = {
    {"listing", false, false},
    {"extraction", true, true},
    {"addition", true, false},
};

class SandboxLayers : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string state = platform::confinementState();
    if (!state.starts_with("Landlock ABI "))
      GTEST_SKIP() << "no confinement on this kernel: " << state;
    for (const fs::path& directory : {work, outside, temporaryBase, elsewhere})
      fs::create_directory(directory);
  }
  ~SandboxLayers() override { endTemporaryDirectory(); }

  // Runs the shell script `text` confined as a child of `kind`; $1 is the
  // target, $2 the directory the child may change files in (its temporary
  // directory for a listing).
  int runAs(const ChildKind& kind, const std::string& text, const std::string& target) {
    const std::string own = kind.writesWork ? work.string() : "TMPDIR";
    const fs::path script = dir.write("script.sh", "[ \"$2\" = TMPDIR ] && set -- \"$1\" \"$TMPDIR\"\n" + text);
    const EnvironmentGuard environment({{"TMPDIR", temporaryBase.string()}});
    fs::current_path(kind.inWork ? work : elsewhere);
    ChildLimits limits;
    limits.confine = true;
    if (kind.writesWork)
      limits.writable = {work.string()};
    return runCommandLine("", "", CommandLine::fromText("/bin/sh " + script.string() + " " + target + " " + own),
                          limits);
  }

  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path outside = dir / "outside";
  const fs::path elsewhere = dir / "elsewhere";
  const fs::path temporaryBase = dir / "tmp";
  test::CurrentDirectoryGuard cwdGuard;
  test::ProgramPathGuard programPathGuard{"varnox"};
};

// One change to a file: the tool it needs and the script that makes it on
// $1 (and, for a flag that would outlast the child, takes it back).
struct FileChange {
  std::string name;
  std::string tool;
  std::string script;
};

class FileChanges : public SandboxLayers, public ::testing::WithParamInterface<FileChange> {};

TEST_P(FileChanges, FailOutsideAndWorkInside) {
  const FileChange& change = GetParam();
  if (!onPath(change.tool))
    GTEST_SKIP() << change.tool << " is not installed";
  const fs::path victim = dir.write("outside/victim.txt", "keep\n");
  ::chmod(victim.c_str(), 0644);
  if (change.tool == "chattr") {
    const std::string probe = "chattr +i " + victim.string() + " 2>/dev/null && chattr -i " + victim.string();
    if (std::system(probe.c_str()) != 0)
      GTEST_SKIP() << "the file system here keeps no immutable flag";
  }
  if (change.tool == "setfattr" &&
      std::system(("setfattr -n user.t -v 1 " + victim.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system here keeps no user attributes";
  ::removexattr(victim.c_str(), "user.t");
  const FileState before = stateOf(victim);
  for (const ChildKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    testing::internal::CaptureStderr();
    EXPECT_NE(runAs(kind, change.script, victim.string()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stateOf(victim) == before) << "the child changed " << victim;
    // The same change on a file of the child's own.
    const std::string inside =
        "f=\"$2/own.txt\"; echo x >\"$f\" && set -- \"$f\" && . " + (dir / "change.sh").string() + " && rm -f \"$f\"";
    dir.write("change.sh", change.script);
    EXPECT_EQ(runAs(kind, inside, victim.string()), 0) << change.name << " failed inside";
  }
}

INSTANTIATE_TEST_SUITE_P(Confined, FileChanges,
                         ::testing::Values(FileChange{"chmod", "chmod", "chmod 4777 \"$1\"\n"},
                                           FileChange{"chown", "chown", "chown 1:1 \"$1\"\n"},
                                           FileChange{"touch", "touch", "touch -d 2001-02-03 \"$1\"\n"},
                                           FileChange{"setfattr", "setfattr", "setfattr -n user.x -v 1 \"$1\"\n"},
                                           FileChange{"setfacl", "setfacl", "setfacl -m u:1:rwx \"$1\"\n"},
                                           FileChange{"chattr", "chattr", "chattr +i \"$1\" && chattr -i \"$1\"\n"}),
                         [](const ::testing::TestParamInfo<FileChange>& row) { return row.param.name; });

TEST_F(SandboxLayers, SignalsReachNoOutsideProcessButTheChildsOwn) {
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (const ChildKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    testing::internal::CaptureStderr();
    EXPECT_NE(runAs(kind, "kill -KILL \"$1\"\n", std::to_string(sleeper)), 0);
    testing::internal::GetCapturedStderr();
    int status = 0;
    EXPECT_EQ(::waitpid(sleeper, &status, WNOHANG), 0) << "the outside process was killed";
    EXPECT_EQ(runAs(kind, "sleep 1000 & kill -KILL $!\n", "-"), 0);
  }
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST_F(SandboxLayers, ConnectsToNoOutsideUnixSocketButToItsOwn) {
  if (!fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "python3 is not installed";
  if (platform::confinementState().find("path sockets") == std::string::npos)
    GTEST_SKIP() << "this kernel's Landlock cannot refuse connections by path";
  const std::string path = (outside / "s.sock").string();
  const std::string abstractName = "varnox-test-" + std::to_string(::getpid());
  const Listener byPath(path);
  const Listener byName(std::string(1, '\0') + abstractName);
  const std::string connect = "/usr/bin/python3 -c 'import socket,sys\n"
                              "s = socket.socket(socket.AF_UNIX)\n"
                              "a = sys.argv[1]\n"
                              "s.connect(\"\\0\" + a[1:] if a.startswith(\"@\") else a)' \"$1\"\n";
  // A listener of the child's own, by path beneath its directory and by
  // name, and the child connects to it.
  const std::string own = "/usr/bin/python3 -c 'import socket,sys,os\n"
                          "for a in (os.path.join(sys.argv[1], \"own.sock\"), \"\\0varnox-own-\" + str(os.getpid())):\n"
                          "  l = socket.socket(socket.AF_UNIX); l.bind(a); l.listen(1)\n"
                          "  c = socket.socket(socket.AF_UNIX); c.connect(a)\n"
                          "  if not a.startswith(\"\\0\"): os.unlink(a)' \"$2\"\n";
  for (const ChildKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (const std::string& address : {path, "@" + abstractName}) {
      testing::internal::CaptureStderr();
      EXPECT_NE(runAs(kind, connect, address), 0) << address;
      testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(byPath.connected());
    EXPECT_FALSE(byName.connected());
    EXPECT_EQ(runAs(kind, own, "-"), 0);
  }
}

// A child that changes files (an extraction's) ends with its whole tree.
class ChildTree : public SandboxLayers {
protected:
  void SetUp() override {
    SandboxLayers::SetUp();
    if (!IsSkipped() && platform::confinementState().find("PID namespace") == std::string::npos)
      GTEST_SKIP() << "this kernel gives a child no PID namespace";
  }
};

TEST_F(ChildTree, LeavesNoBackgroundProcessBehind) {
  const std::vector<std::string> background = uniqueSleep(1);
  const std::vector<std::string> daemon = uniqueSleep(2);
  const std::string script = background[0] + " " + background[1] + " & setsid " + daemon[0] + " " + daemon[1] +
                             " </dev/null >/dev/null 2>&1 &\nexit 0\n";
  EXPECT_EQ(runAs(kinds[1], script, "-"), 0);
  // The wait for the child returns only once its namespace is empty.
  EXPECT_FALSE(processRuns(background));
  EXPECT_FALSE(processRuns(daemon));
}

TEST_F(ChildTree, EndsWhenItsParentIsKilled) {
  const fs::path fifo = work / "ready";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> background = uniqueSleep(3);
  const std::vector<std::string> foreground = uniqueSleep(4);
  const std::string script = background[0] + " " + background[1] + " &\necho ready >" + fifo.string() + "\n" +
                             foreground[0] + " " + foreground[1] + "\n";
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::setpgid(0, 0);
    runAs(kinds[1], script, "-");
    ::_exit(0);
  }
  std::ifstream ready(fifo);
  std::string line;
  std::getline(ready, line);
  EXPECT_EQ(line, "ready");
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(processEnds(background)) << "the child's background process outlived its parent";
  EXPECT_TRUE(processEnds(foreground)) << "the child outlived its parent";
}

// As an ordinary user: the layers hold through a user namespace of the
// child's own (or the kernel refuses one, and Landlock alone stays).
TEST_F(SandboxLayers, HoldAsAnOrdinaryUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  const uid_t nobody = 65534;
  for (const fs::path& directory : {dir.path(), work, outside, temporaryBase, elsewhere}) {
    ASSERT_EQ(::chown(directory.c_str(), nobody, nobody), 0);
    ::chmod(directory.c_str(), 0755);
  }
  const fs::path victim = dir.write("outside/victim.txt", "keep\n");
  ASSERT_EQ(::chown(victim.c_str(), nobody, nobody), 0);
  ::chmod(victim.c_str(), 0644);
  const std::vector<std::string> background = uniqueSleep(5);
  const pid_t user = ::fork();
  ASSERT_GE(user, 0);
  if (user == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
      ::_exit(90);
    // As the user's own program started anew would be.
    ::prctl(PR_SET_DUMPABLE, 1);
    // The file is the user's own: only the confinement stops the change.
    const int outsideChange = runAs(kinds[1], "chmod 4777 \"$1\"\n", victim.string());
    const int insideChange = runAs(kinds[1], "echo x >\"$2/own\" && chmod 4777 \"$2/own\"\n", "-");
    const int tree = runAs(kinds[1], background[0] + " " + background[1] + " &\nexit 0\n", "-");
    ::_exit(outsideChange != 0 && insideChange == 0 && tree == 0 ? 0 : 91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(user, &status, 0), user);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(stateOf(victim).info.st_mode & 07777, 0644U);
  const std::string state = platform::confinementState();
  // With the namespaces the kernel grants an ordinary user, nothing of the
  // child outlives it.
  if (state.find("PID namespace") != std::string::npos) {
    EXPECT_FALSE(processRuns(background));
  }
  killAll(background);
}

} // namespace
} // namespace varnox
